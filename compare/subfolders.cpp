#include "subfolders.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "helper_threads.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"

namespace veltrane {

namespace {

// Folders read ahead of the one being collected.
constexpr std::size_t kFoldersAhead = 64;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

template <class T>
void PutRaw(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T GetRaw(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

void TSubfolderReadings::Put(std::size_t number, std::string_view folder,
                             const std::vector<TWalkFolder>& subfolders) {
  if (number >= starts_.size()) {
    starts_.resize(number + 1, kNone);
  }
  starts_[number] = kNone;
  for (const TWalkFolder& subfolder : subfolders) {
    if (!std::string_view(subfolder.Path).starts_with(folder)) {
      return;
    }
  }
  starts_[number] = bytes_.size();
  PutRaw(bytes_, static_cast<std::uint32_t>(subfolders.size()));
  for (const TWalkFolder& subfolder : subfolders) {
    const std::string_view rest = std::string_view(subfolder.Path).substr(folder.size());
    PutRaw(bytes_, static_cast<std::uint32_t>(rest.size()));
    bytes_.append(rest);
    PutRaw(bytes_, subfolder.Id.Device);
    PutRaw(bytes_, subfolder.Id.Inode);
  }
}

bool TSubfolderReadings::Get(std::size_t number, std::string_view folder,
                             std::vector<TWalkFolder>& subfolders) const {
  if (number >= starts_.size() || starts_[number] == kNone) {
    return false;
  }
  const char* at = bytes_.data() + starts_[number];
  const auto count = GetRaw<std::uint32_t>(at);
  subfolders.resize(count);
  for (TWalkFolder& subfolder : subfolders) {
    const auto length = GetRaw<std::uint32_t>(at);
    subfolder.Path.assign(folder).append(at, length);
    at += length;
    subfolder.Id.Device = GetRaw<std::uint64_t>(at);
    subfolder.Id.Inode = GetRaw<std::uint64_t>(at);
  }
  return true;
}

void AppendSubfolder(const std::string& folder, const TFileId& folderId, bool folderPseudo,
                     const TSearchRec& rec, std::vector<TWalkFolder>& children) {
  if ((rec.Attr & faDirectory) == 0 || (rec.Attr & (faHidden | faSysFile)) != 0 ||
      rec.Name == "." || rec.Name == "..") {
    return;
  }
  std::string path = JoinPath(folder, rec.Name);
  TFileId id = rec.Id;
  if (id.Device == 0 && id.Inode != 0) {
    id.Device = folderId.Device;  // the scan says: on the volume of the folder it read
  }
  // The kernel's pseudo file systems hold no user files, and the links of /sys reach the same
  // folders by ever new paths: a walk into them would not end. Only where the device changes from
  // the parent's can the file system change, so only there is it asked.
  if (id.Known() && folderId.Known() && id.Device == folderId.Device ? folderPseudo
                                                                     : OnPseudoFileSystem(path)) {
    return;
  }
  children.push_back({std::move(path), id});
}

void AppendSubfolders(TFolderScan& scan, const std::string& folder, const TFileId& folderId,
                      bool folderPseudo, std::vector<TWalkFolder>& children) {
  TSearchRec rec;
  while (scan.Next(rec)) {
    AppendSubfolder(folder, folderId, folderPseudo, rec, children);
  }
}

void ReadRootSubfolders(std::string_view root, std::vector<TWalkFolder>& subfolders) {
  const std::string path(root);
  const TFileId id = FolderIdentity(path);
  const bool pseudo = OnPseudoFileSystem(path);
  TFolderScan scan(path, kFolderMask);
  AppendSubfolders(scan, path, id, pseudo, subfolders);
}

void CollectSubfolders(std::string_view folder, TNameList& list,
                       const std::function<void(std::size_t collected)>& collected,
                       TWalkHelpers helpers, const TKnownSubfolders& known) {
  const std::string root(folder);
  std::size_t appended = 0;
  const bool rootPseudo = OnPseudoFileSystem(root);
  // Each folder's scan is read to its end and closed before its subfolders are read, so the
  // number of open handles does not grow with the depth either.
  WalkTreeAhead(
      root, FolderIdentity(root), kFoldersAhead,
      [&](const std::string& path, const TFileId& id, bool isRoot, std::size_t,
          std::vector<TWalkFolder>& children) {
        if (known && known(path, children)) {
          return;
        }
        TFolderScan scan(path, kFolderMask);
        AppendSubfolders(scan, path, id, isRoot && rootPseudo, children);
      },
      [&](std::string& path, std::size_t) {
        list.Add(std::move(path));
        if (collected) {
          collected(++appended);
        }
      },
      helpers);
}

}  // namespace veltrane
