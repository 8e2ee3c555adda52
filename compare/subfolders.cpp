#include "subfolders.h"

#include <string>
#include <vector>

#include "folder_reading.h"
#include "helper_threads.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"

namespace veltrane {

namespace {

// Folders read ahead of the one being collected.
constexpr std::size_t kFoldersAhead = 64;

}  // namespace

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
        ReadSubfolders(path, id, isRoot && rootPseudo, children);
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
