#include "folder_reading.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "join_path.h"
#include "name_list.h"
#include "subfolders.h"

namespace veltrane {

namespace {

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

// AppendSubfolder for every entry that `scan`, a scan of `folder` with the folder mask, yields.
void AppendSubfolders(TFolderScan& scan, const std::string& folder, const TFileId& folderId,
                      bool folderPseudo, std::vector<TWalkFolder>& children) {
  TSearchRec rec;
  while (scan.Next(rec)) {
    AppendSubfolder(folder, folderId, folderPseudo, rec, children);
  }
}

// Names looked up a chunk at a time, the chunks ahead on helper threads.
constexpr std::size_t kNamesPerChunk = 256;
constexpr std::size_t kChunksAhead = 16;

// How many names one lookup object takes. A lookup in a folder that folds case reads the folder's
// names once, at its first need: there the names go in at most kChunksAhead chunks, so that they
// are read that many times at most, not once per chunk of kNamesPerChunk.
std::size_t NamesPerChunk(std::size_t names, bool folds) {
  if (!folds) {
    return kNamesPerChunk;
  }
  return std::max(kNamesPerChunk, (names + kChunksAhead - 1) / kChunksAhead);
}

// A subfolder with this many files or more has their counterparts looked up in chunks on helpers
// of its own: one after the other, the lookups would wait for each round trip of a network mount
// in turn. Not where the lookups share one reading of their folder.
constexpr std::size_t kChunkedFolderFiles =
    kLookupsShareAReading ? static_cast<std::size_t>(-1) : 2 * kNamesPerChunk;

// Folders read ahead of the one being consumed: enough to keep the helpers busy through a run of
// small folders, few enough that the buffered entries stay small.
constexpr std::size_t kFoldersAhead = 64;

// Looks up the counterpart of every listed file of `folder` in `counterpart` (the lookup in
// folder.Counterpart); true where one was found.
bool FindCounterparts(TFolderReading& folder, TFolderLookup& counterpart) {
  bool paired = false;
  if (folder.Count < kChunkedFolderFiles || !counterpart.Identity().Known()) {
    for (std::size_t i = 0; i < folder.Count; ++i) {
      TPairedFile& file = folder.Files[i];
      file.Found = counterpart.FindCounterpart(file.Listed, file.Match);
      paired = paired || file.Found;
    }
    return paired;
  }
  // The first file is looked up here: how long it takes tells a server's round trip from the
  // kernel's cache.
  const auto began = std::chrono::steady_clock::now();
  folder.Files[0].Found =
      counterpart.FindCounterpart(folder.Files[0].Listed, folder.Files[0].Match);
  const THelperWork work = std::chrono::steady_clock::now() - began >= kServerRoundTrip
                               ? THelperWork::RoundTrips
                               : THelperWork::Lookups;
  const std::size_t perChunk = NamesPerChunk(folder.Count - 1, counterpart.FoldsCase());
  const std::size_t chunks = (folder.Count - 1 + perChunk - 1) / perChunk;
  // Each chunk writes only its own files' results, so no chunk waits for another's.
  RunPipeline(
      chunks, chunks,
      [&](std::size_t k) {
        TFolderLookup lookup(folder.Counterpart);
        for (std::size_t i = 1 + k * perChunk; i < std::min(folder.Count, 1 + (k + 1) * perChunk);
             ++i) {
          TPairedFile& file = folder.Files[i];
          file.Found = lookup.FindCounterpart(file.Listed, file.Match);
        }
      },
      [](std::size_t) {}, work);
  for (std::size_t i = 0; i < folder.Count && !paired; ++i) {
    paired = folder.Files[i].Found;
  }
  return paired;
}

// How many folders in `parent` have `name`'s folded form, hidden ones left out as the walk
// leaves them out.
std::size_t FoldedAlike(std::string_view parent, std::string_view name) {
  std::string key;
  FoldedNameKey(name, key);
  std::string folded;
  std::size_t alike = 0;
  TFolderScan scan(parent, kFolderMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    if (rec.Name != "." && rec.Name != "..") {
      FoldedNameKey(rec.Name, folded);
      alike += folded == key ? 1 : 0;
    }
  }
  return alike;
}

// Reads how the counterpart, on a side that may fold case, is spelled on disk.
void ReadSpelling(TFolderReading& folder, const TSpellingCut& cut) {
  TSpellingReading& reading = folder.Spelling;
  reading.FoldedAlike.clear();
  reading.Spelled.clear();
  const std::string_view counterpart(folder.Counterpart);
  reading.Spelling = SpellFolder(counterpart.substr(0, cut.Counterpart),
                                 counterpart.substr(cut.Counterpart), reading.Spelled);
  if (reading.Spelling != TSpelling::Otherwise) {
    return;
  }
  const std::string_view listed(folder.Listed);
  const std::string_view spelled(reading.Spelled);
  std::size_t at = cut.Listed;
  std::size_t spelledAt = cut.Counterpart;
  while (at < listed.size() && spelledAt < spelled.size()) {
    const std::size_t end = std::min(listed.find(kSeparator, at), listed.size());
    const std::size_t spelledEnd = std::min(spelled.find(kSeparator, spelledAt), spelled.size());
    const std::string_view name = listed.substr(at, end - at);
    if (name != spelled.substr(spelledAt, spelledEnd - spelledAt)) {
      reading.FoldedAlike.push_back(FoldedAlike(listed.substr(0, at), name));
    }
    at = end + 1;
    spelledAt = spelledEnd + 1;
  }
}

// Clears what a reading of a folder pair says about the pair itself, ahead of its new reading.
void StartPair(TFolderReading& folder) {
  folder.ListedId = {};
  folder.CounterpartId = {};
  folder.CounterpartFolds = false;
  folder.Spelling.Spelling = TSpelling::AsGiven;
  folder.CounterpartSubfolders.clear();
  folder.CounterpartScanned = false;
}

// The part of a pair's reading after the listed folder's files are in: their counterparts, with
// `scanSubfolders` the counterpart's subfolders, the identities where something pairs, and the
// spelling where the counterpart may fold case. `listedId` is the listed folder's identity where
// the caller knows it already.
void ReadCounterparts(TFolderReading& folder, TFolderLookup& counterpart, TListingMode mode,
                      const TSpellingCut* spelling, const TFileId* listedId,
                      bool scanSubfolders = false) {
  const bool paired = FindCounterparts(folder, counterpart);
  // The counterpart side's collection would read this folder too: here it is open already (on
  // Windows, read already by the lookups). Only a folder found is read, where its identity is
  // known.
  if (scanSubfolders && counterpart.Identity().Known()) {
    TFolderScan subfolders(counterpart, kFolderMask);
    AppendSubfolders(subfolders, folder.Counterpart, counterpart.Identity(), false,
                     folder.CounterpartSubfolders);
    folder.CounterpartScanned = true;
  }
  folder.CounterpartFolds = counterpart.FoldsCase();
  if (folder.CounterpartFolds && spelling != nullptr) {
    ReadSpelling(folder, *spelling);
  }
  // Target-led rows carry no mark, so nothing of theirs is ever copied.
  if (paired && mode == TListingMode::SourceLed) {
    folder.ListedId = listedId != nullptr ? *listedId : FolderIdentity(folder.Listed);
    folder.CounterpartId = counterpart.Identity();  // the folder the files were found in
  }
}

// The record in `folder.Files` that a scan fills next, at folder.Count: the records past the count
// are kept from earlier readings for their buffers, so the vector grows only past them.
TSearchRec& NextListed(TFolderReading& folder) {
  if (folder.Count == folder.Files.size()) {
    folder.Files.emplace_back();
  }
  return folder.Files[folder.Count].Listed;
}

// The names of the files directly in `folder`, in scan order.
TNameList FileNames(std::string_view folder) {
  TNameList list;
  ScanFileNames(folder, list);
  return list;
}

}  // namespace

void ReadFolderPair(TFolderReading& folder, TListingMode mode, const TSpellingCut* spelling) {
  StartPair(folder);
  folder.Count = 0;
  TFolderScan scan(folder.Listed, kFileMask);
  TFolderLookup counterpart(folder.Counterpart);
  while (scan.Next(NextListed(folder))) {
    ++folder.Count;
  }
  ReadCounterparts(folder, counterpart, mode, spelling, nullptr);
}

void ReadFolderPairsAhead(const TNameList& folders, std::size_t cut,
                          std::string_view counterpartPrefix, TListingMode mode,
                          const TSpellingCut* spelling,
                          const std::function<void(TFolderReading&)>& consume) {
  std::vector<TFolderReading> slots(
      std::min(kFoldersAhead, std::max<std::size_t>(folders.Count(), 1)));
  RunPipeline(
      folders.Count(), slots.size(),
      [&](std::size_t n) {
        TFolderReading& folder = slots[n % slots.size()];
        folder.Listed.assign(folders[n]);
        folder.Counterpart.assign(counterpartPrefix).append(folders[n], cut);
        ReadFolderPair(folder, mode, spelling);
      },
      [&](std::size_t n) { consume(slots[n % slots.size()]); });
}

void ReadSourceTreeAhead(std::string_view sourceRoot, std::string_view counterpartPrefix,
                         const TSpellingCut* spelling, TSubfolderReadings* counterpartSubfolders,
                         const std::function<void(TFolderReading&, std::string& path)>& consume) {
  const std::string root(sourceRoot);
  const std::string prefix = JoinPath(root, "");
  const bool rootPseudo = OnPseudoFileSystem(root);
  // The counterpart folders are read for their subfolders too, through the lookups' handle.
  const bool scanCounterparts = counterpartSubfolders != nullptr;
  std::vector<TFolderReading> slots(kFoldersAhead);
  std::size_t visited = 0;
  WalkTreeAhead(
      root, FolderIdentity(root), slots.size(),
      [&](const std::string& path, const TFileId& id, bool isRoot, std::size_t slot,
          std::vector<TWalkFolder>& children) {
        TFolderReading& folder = slots[slot];
        folder.Count = 0;
        // The top level's files are read apart, in name order; here the root only gives its
        // subfolders.
        TFolderScan scan(path, isRoot ? kFolderMask : kFileMask | kFolderMask);
        while (true) {
          TSearchRec& rec = NextListed(folder);
          if (!scan.Next(rec)) {
            break;
          }
          if ((rec.Attr & faDirectory) != 0) {
            AppendSubfolder(path, id, isRoot && rootPseudo, rec, children);
          } else {
            ++folder.Count;
          }
        }
      },
      [&](std::string& path, std::size_t slot) {
        TFolderReading& folder = slots[slot];
        // A counterpart spelled otherwise is not the folder at the path it was read at.
        if (folder.CounterpartScanned && folder.Spelling.Spelling != TSpelling::Otherwise) {
          counterpartSubfolders->Put(visited, folder.Counterpart, folder.CounterpartSubfolders);
        }
        ++visited;
        consume(folder, path);
      },
      // The helper that would collect the counterpart side beside this walk reads here instead.
      scanCounterparts ? TWalkHelpers::FromStartAndOneMore : TWalkHelpers::FromStart,
      // The counterparts are looked up once the subfolders are known, so that other helpers go
      // on below meanwhile.
      [&](const std::string& path, const TFileId& id, std::size_t slot) {
        TFolderReading& folder = slots[slot];
        StartPair(folder);
        folder.Listed.assign(path);
        folder.Counterpart.assign(counterpartPrefix).append(path, prefix.size());
        TFolderLookup counterpart(folder.Counterpart, scanCounterparts ? TLookupOpen::ForScanToo
                                                                       : TLookupOpen::ForLookups);
        // `id` is what the walk found at this path as it read the folder.
        ReadCounterparts(folder, counterpart, TListingMode::SourceLed, spelling, &id,
                         scanCounterparts);
      });
}

void ReadRootFileNames(std::string_view sourceRoot, std::string_view targetRoot,
                       TNameList& sourceNames, TNameList& targetNames) {
  // Each root is read and sorted while the other is.
  RunBeside(
      [&] {
        sourceNames = FileNames(sourceRoot);
        sourceNames.SortWithKeys();
      },
      [&] {
        targetNames = FileNames(targetRoot);
        targetNames.SortWithKeys();
      });
}

bool FolderFoldsCase(std::string_view folder) {
  return TFolderLookup(folder).FoldsCase();
}

void LookUpNames(const TNameList& names, std::string_view folder, const std::string_view* pairWith,
                 const std::function<void(TPairedFile&)>& write) {
  const bool folds = FolderFoldsCase(folder) || (pairWith != nullptr && FolderFoldsCase(*pairWith));
  const std::size_t perChunk = NamesPerChunk(names.Count(), folds);
  const std::size_t chunks = (names.Count() + perChunk - 1) / perChunk;
  // One chunk's results each; the vector only grows, so the name buffers are reused.
  std::vector<std::vector<TPairedFile>> slots(std::clamp<std::size_t>(chunks, 1, kChunksAhead));
  std::vector<std::size_t> counts(slots.size());
  RunPipeline(
      chunks, slots.size(),
      [&](std::size_t k) {
        std::vector<TPairedFile>& slot = slots[k % slots.size()];
        std::size_t& count = counts[k % slots.size()];
        count = 0;
        // A folder's names in one chunk: room for them all at once, not by doubling.
        slot.reserve(std::min(perChunk, names.Count() - k * perChunk));
        TFolderLookup files(folder);
        std::optional<TFolderLookup> pairs;
        if (pairWith != nullptr) {
          pairs.emplace(*pairWith);
        }
        for (std::size_t n = k * perChunk; n < std::min(names.Count(), (k + 1) * perChunk); ++n) {
          if (count == slot.size()) {
            slot.emplace_back();
          }
          TPairedFile& file = slot[count++];
          file.ListedFound = files.Find(names[n], file.Listed);
          file.Found = file.ListedFound && pairs && pairs->FindCounterpart(file.Listed, file.Match);
        }
      },
      [&](std::size_t k) {
        std::vector<TPairedFile>& slot = slots[k % slots.size()];
        for (std::size_t i = 0; i < counts[k % slots.size()]; ++i) {
          write(slot[i]);
        }
      });
}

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

void ReadRootSubfolders(std::string_view root, std::vector<TWalkFolder>& subfolders) {
  const std::string path(root);
  ReadSubfolders(path, FolderIdentity(path), OnPseudoFileSystem(path), subfolders);
}

void ReadSubfolders(const std::string& folder, const TFileId& folderId, bool folderPseudo,
                    std::vector<TWalkFolder>& children) {
  TFolderScan scan(folder, kFolderMask);
  AppendSubfolders(scan, folder, folderId, folderPseudo, children);
}

}  // namespace veltrane
