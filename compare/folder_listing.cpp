#include "folder_listing.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comparison_list.h"
#include "helper_threads.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "subfolders.h"

namespace veltrane {

namespace {

// Writes the rows of one listing, reusing its text buffers from row to row.
class TRowWriter {
 public:
  explicit TRowWriter(TComparisonList& list)
      : list_(list), dateSeparator_(DateSeparator()), timeSeparator_(TimeSeparator()) {}

  // A row whose left side shows `source` in `sourceFolder` (caption, folder, size, time), or is
  // empty where there is no source; and where there is a target, the mark and the right side
  // showing `target` in `targetFolder` (time, size, folder, name).
  void Add(std::string_view sourceFolder, const TSearchRec* source, std::string_view mark,
           std::string_view targetFolder, const TSearchRec* target) {
    std::string_view cells[8];
    std::size_t count = 3;
    if (source != nullptr) {
      SizeText(source->Size, sourceSize_);
      TimeText(source->Time, dateSeparator_, timeSeparator_, sourceTime_);
      cells[0] = sourceFolder;
      cells[1] = sourceSize_;
      cells[2] = sourceTime_;
    }
    if (target != nullptr) {
      // A paired file mostly has the source's time and size, whose texts are made already.
      const bool sameTime = source != nullptr && source->Time == target->Time;
      const bool sameSize = source != nullptr && source->Size == target->Size;
      if (!sameTime) {
        TimeText(target->Time, dateSeparator_, timeSeparator_, targetTime_);
      }
      if (!sameSize) {
        SizeText(target->Size, targetSize_);
      }
      cells[3] = mark;
      cells[4] = sameTime ? sourceTime_ : targetTime_;
      cells[5] = sameSize ? sourceSize_ : targetSize_;
      cells[6] = targetFolder;
      cells[7] = target->Name;
      count = 8;
    }
    list_.AddFilledRow(source != nullptr ? std::string_view(source->Name) : std::string_view(),
                       std::span<const std::string_view>(cells, count));
  }

 private:
  TComparisonList& list_;
  char dateSeparator_;
  char timeSeparator_;
  std::string sourceSize_;
  std::string sourceTime_;
  std::string targetSize_;
  std::string targetTime_;
};

// What a listing reads from the file system for one folder: each file of the listed folder in
// scan order, with the counterpart's file of the same name where there is one. Kept apart from
// the rows so the reading can run ahead on a helper thread. The vector only grows, so the name
// buffers of its entries are reused from folder to folder.
struct TPairedFile {
  TSearchRec Listed;
  TSearchRec Match;
  bool Found = false;       // Match holds the counterpart's file
  bool ListedFound = true;  // Listed holds a file (a looked-up name may have gone)
};

struct TFolderFiles {
  std::string Listed;
  std::string Counterpart;
  std::vector<TPairedFile> Files;
  std::size_t Count = 0;
  // The two folders' identities, read only where some file pairs (only such rows are copied).
  TFileId ListedId;
  TFileId CounterpartId;
  bool SpelledOtherwise = false;  // Counterpart is spelled as on disk, not as built
  // Where asked for, the counterpart's subfolders, read where it was found (CounterpartScanned).
  std::vector<TWalkFolder> CounterpartSubfolders;
  bool CounterpartScanned = false;
};

// Tells the list which folders the paired rows' files are in, for the copies that may follow.
void NoteFolders(TComparisonList& list, std::string_view listed, TFileId listedId,
                 std::string_view counterpart, TFileId counterpartId) {
  if (listedId.Known() || counterpartId.Known()) {
    list.NoteFolderIdentity(listed, listedId);
    list.NoteFolderIdentity(counterpart, counterpartId);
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

// A lookup that takes this long waited for a server.
constexpr auto kRoundTrip = std::chrono::microseconds(200);

// Looks up the counterpart of every listed file of `folder` in `counterpart` (the lookup in
// folder.Counterpart); true where one was found.
bool FindCounterparts(TFolderFiles& folder, TFolderLookup& counterpart) {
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
  const THelperWork work = std::chrono::steady_clock::now() - began >= kRoundTrip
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

// Looks up every name of `names` in `folder` and, where `pairWith` is given, the name found in
// `pairWith` too, handing each result to `write` on the calling thread in the names' order;
// `write` may move from it.
void LookUpNames(const TNameList& names, std::string_view folder, const std::string_view* pairWith,
                 const std::function<void(TPairedFile&)>& write) {
  const bool folds = TFolderLookup(folder).FoldsCase() ||
                     (pairWith != nullptr && TFolderLookup(*pairWith).FoldsCase());
  const std::size_t perChunk = NamesPerChunk(names.Count(), folds);
  const std::size_t chunks = (names.Count() + perChunk - 1) / perChunk;
  std::vector<TFolderFiles> slots(std::clamp<std::size_t>(chunks, 1, kChunksAhead));
  RunPipeline(
      chunks, slots.size(),
      [&](std::size_t k) {
        TFolderFiles& slot = slots[k % slots.size()];
        slot.Count = 0;
        // A folder's names in one chunk: room for them all at once, not by doubling.
        slot.Files.reserve(std::min(perChunk, names.Count() - k * perChunk));
        TFolderLookup files(folder);
        std::optional<TFolderLookup> pairs;
        if (pairWith != nullptr) {
          pairs.emplace(*pairWith);
        }
        for (std::size_t n = k * perChunk; n < std::min(names.Count(), (k + 1) * perChunk); ++n) {
          if (slot.Count == slot.Files.size()) {
            slot.Files.emplace_back();
          }
          TPairedFile& file = slot.Files[slot.Count++];
          file.ListedFound = files.Find(names[n], file.Listed);
          file.Found = file.ListedFound && pairs && pairs->FindCounterpart(file.Listed, file.Match);
        }
      },
      [&](std::size_t k) {
        TFolderFiles& slot = slots[k % slots.size()];
        for (std::size_t i = 0; i < slot.Count; ++i) {
          write(slot.Files[i]);
        }
      });
}

// The names of the files directly in `folder`, in scan order.
TNameList FileNames(std::string_view folder) {
  TNameList list;
  ScanFileNames(folder, list);
  return list;
}

// Where the counterpart folds case, several listed names can find one of its files (A.txt and
// a.txt both find an exFAT a.txt). That file pairs with at most one of them: the name spelled as
// the counterpart holds it, and with none where no name is; the others stay one-sided, so they
// get no mark and are never copied.
void UnpairSharedMatches(std::vector<TPairedFile>& files, std::size_t count) {
  std::unordered_map<std::string_view, std::size_t> finders;
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i].Found && files[i].Match.Name != files[i].Listed.Name) {
      finders.emplace(files[i].Match.Name, 0);
    }
  }
  if (finders.empty()) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i].Found) {
      if (const auto at = finders.find(files[i].Match.Name); at != finders.end()) {
        ++at->second;
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    TPairedFile& file = files[i];
    if (file.Found && file.Match.Name != file.Listed.Name && finders[file.Match.Name] > 1) {
      file.Found = false;
    }
  }
}

// A source-led row: the listed file, paired with the counterpart's where there is one.
void WriteSourceLed(TRowWriter& writer, std::string_view listedFolder,
                    std::string_view counterpartFolder, const TPairedFile& file) {
  writer.Add(listedFolder, &file.Listed,
             file.Found ? MarkFor(file.Listed.Time, file.Match.Time) : "", counterpartFolder,
             file.Found ? &file.Match : nullptr);
}

}  // namespace

void CompareTopFolders(TComparisonList& list, std::string_view sourceRoot,
                       std::string_view targetRoot) {
  // Each root is read and sorted while the other is.
  TNameList sourceNames;
  TNameList targetNames;
  RunBeside(
      [&] {
        sourceNames = FileNames(sourceRoot);
        sourceNames.SortWithKeys();
      },
      [&] {
        targetNames = FileNames(targetRoot);
        targetNames.SortWithKeys();
      });

  TRowWriter writer(list);
  bool paired = false;
  // Target files that a source name of another spelling found: listed on that row already.
  std::unordered_set<std::string> pairedAsSpelled;
  // Source names that stand in for a long name (TSearchRec::LongName, on Windows) and pair by
  // that long name, not with the target file that happens to be spelt like them.
  TNameList standIns;
  const auto noteStandIn = [&](const TPairedFile& file) {
    if (!file.Listed.LongName.empty() && !(file.Found && file.Match.Name == file.Listed.Name)) {
      standIns.Add(file.Listed.Name);
    }
  };
  if (!TFolderLookup(targetRoot).FoldsCase()) {
    LookUpNames(sourceNames, sourceRoot, &targetRoot, [&](TPairedFile& file) {
      if (file.ListedFound) {  // else gone since the scan
        WriteSourceLed(writer, sourceRoot, targetRoot, file);
        paired = paired || file.Found;
      }
    });
  } else {
    // Which source names share a target file is known only once every name is looked up.
    std::vector<TPairedFile> files;
    files.reserve(sourceNames.Count());
    LookUpNames(sourceNames, sourceRoot, &targetRoot, [&](TPairedFile& file) {
      if (file.ListedFound) {
        files.push_back(std::move(file));  // the slot's entry is filled afresh before its reuse
      }
    });
    UnpairSharedMatches(files, files.size());
    for (const TPairedFile& file : files) {
      WriteSourceLed(writer, sourceRoot, targetRoot, file);
      paired = paired || file.Found;
      if (file.Found && file.Match.Name != file.Listed.Name) {
        pairedAsSpelled.insert(file.Match.Name);
      }
      noteStandIn(file);
    }
  }
  if (paired) {
    NoteFolders(list, sourceRoot, FolderIdentity(std::string(sourceRoot)), targetRoot,
                FolderIdentity(std::string(targetRoot)));
  }

  std::vector<std::size_t> shared = targetNames.PositionsFoundIn(sourceNames);
  if (standIns.Count() != 0) {
    standIns.Sort();
    std::erase_if(shared, [&](std::size_t q) { return standIns.Find(targetNames[q]); });
  }
  targetNames.DeletePositions(shared);
  LookUpNames(targetNames, targetRoot, nullptr, [&](TPairedFile& file) {
    if (file.ListedFound && !pairedAsSpelled.contains(file.Listed.Name)) {
      writer.Add("", nullptr, "", targetRoot, &file.Listed);
    }
  });
}

namespace {

// What a listing of many folders needs to tell whether a counterpart held under another spelling
// is the listed folder's.
class TSpellingCheck {
 public:
  TSpellingCheck(std::size_t listedCut, std::size_t counterpartCut,
                 const TNameList* counterpartFolders)
      : listedCut_(listedCut),
        counterpartCut_(counterpartCut),
        counterpartFolders_(counterpartFolders) {}

  // Where the folder's counterpart is held under another spelling, spells it so; where that
  // spelling also answers to another folder, or cannot be told, leaves the folder none (false).
  bool Spell(TFolderFiles& folder) const {
    std::string spelled;
    switch (SpellFolder(std::string_view(folder.Counterpart).substr(0, counterpartCut_),
                        std::string_view(folder.Counterpart).substr(counterpartCut_), spelled)) {
      case TSpelling::AsGiven:
        return true;
      case TSpelling::Unknown:
        return false;
      case TSpelling::Otherwise:
        break;
    }
    if (!AnswersOnlyTo(folder.Listed, spelled)) {
      return false;
    }
    folder.Counterpart = std::move(spelled);
    folder.SpelledOtherwise = true;
    return true;
  }

 private:
  bool AnswersOnlyTo(std::string_view listed, std::string_view spelled) const {
    if (counterpartFolders_ != nullptr) {
      const std::lock_guard lock(mutex_);  // the helpers check folders side by side
      if (counterpartFolders_->Find(spelled)) {
        return false;
      }
    }
    // Each folder name spelled otherwise must be the only one of its folded form in its folder.
    std::size_t at = listedCut_;
    std::size_t spelledAt = counterpartCut_;
    while (at < listed.size() && spelledAt < spelled.size()) {
      const std::size_t end = std::min(listed.find(kSeparator, at), listed.size());
      const std::size_t spelledEnd = std::min(spelled.find(kSeparator, spelledAt), spelled.size());
      const std::string_view name = listed.substr(at, end - at);
      if (name != spelled.substr(spelledAt, spelledEnd - spelledAt) &&
          FoldedAlike(listed.substr(0, at), name) > 1) {
        return false;
      }
      at = end + 1;
      spelledAt = spelledEnd + 1;
    }
    return true;
  }

  // How many folders in `parent` have `name`'s folded form, hidden ones left out as the walk
  // leaves them out.
  static std::size_t FoldedAlike(std::string_view parent, std::string_view name) {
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

  std::size_t listedCut_;
  std::size_t counterpartCut_;
  const TNameList* counterpartFolders_;
  mutable std::mutex mutex_;
};

// For a counterpart that may fold case, once its files are looked up: the counterpart spelled as
// on disk, or none where that spelling answers to another folder too; then each of its files
// paired with one listed name at most.
void SettleSpelling(TFolderFiles& folder, const TSpellingCheck* spelling, bool& paired) {
  if (spelling != nullptr && !spelling->Spell(folder)) {
    for (std::size_t i = 0; i < folder.Count; ++i) {
      folder.Files[i].Found = false;
    }
    paired = false;
    return;
  }
  UnpairSharedMatches(folder.Files, folder.Count);
}

void ReadFolderPair(TFolderFiles& folder, TListingMode mode,
                    const TSpellingCheck* spelling = nullptr) {
  folder.Count = 0;
  folder.ListedId = {};
  folder.CounterpartId = {};
  folder.SpelledOtherwise = false;
  TFolderScan scan(folder.Listed, kFileMask);
  TFolderLookup counterpart(folder.Counterpart);
  while (true) {
    if (folder.Count == folder.Files.size()) {
      folder.Files.emplace_back();
    }
    if (!scan.Next(folder.Files[folder.Count].Listed)) {
      break;
    }
    ++folder.Count;
  }
  bool paired = FindCounterparts(folder, counterpart);
  if (counterpart.FoldsCase()) {
    SettleSpelling(folder, spelling, paired);
  }
  // Target-led rows carry no mark, so nothing of theirs is ever copied.
  if (paired && mode == TListingMode::SourceLed) {
    folder.ListedId = FolderIdentity(folder.Listed);
    folder.CounterpartId = counterpart.Identity();  // the folder the files were found in
  }
}

void WriteFolderPair(TComparisonList& list, const TFolderFiles& folder, TListingMode mode) {
  NoteFolders(list, folder.Listed, folder.ListedId, folder.Counterpart, folder.CounterpartId);
  TRowWriter writer(list);
  for (std::size_t i = 0; i < folder.Count; ++i) {
    const TPairedFile& file = folder.Files[i];
    if (mode == TListingMode::SourceLed) {
      WriteSourceLed(writer, folder.Listed, folder.Counterpart, file);
    } else {
      // A target-led row never carries a mark.
      writer.Add(folder.Counterpart, file.Found ? &file.Match : nullptr, "", folder.Listed,
                 &file.Listed);
    }
  }
}

// Folders read ahead of the one whose rows are being written: enough to keep the helpers busy
// through a run of small folders, few enough that the buffered entries stay small.
constexpr std::size_t kFoldersAhead = 64;

}  // namespace

void ListFolderPair(TComparisonList& list, std::string_view listed, std::string_view counterpart,
                    TListingMode mode) {
  TFolderFiles folder;
  folder.Listed.assign(listed);
  folder.Counterpart.assign(counterpart);
  ReadFolderPair(folder, mode);
  WriteFolderPair(list, folder, mode);
}

void CollectAndListSourceFolders(TComparisonList& list, std::string_view sourceRoot,
                                 std::string_view counterpartPrefix, TNameList& folders,
                                 const std::function<void()>& listed,
                                 TCounterpartSpellings* spellings,
                                 TSubfolderReadings* counterpartSubfolders) {
  const std::string root(sourceRoot);
  const std::string prefix = JoinPath(root, "");
  std::optional<TSpellingCheck> spelling;
  if (spellings != nullptr) {
    spelling.emplace(prefix.size(), counterpartPrefix.size(), spellings->CounterpartFolders);
  }
  const bool rootPseudo = OnPseudoFileSystem(root);
  std::vector<TFolderFiles> slots(kFoldersAhead);
  WalkTreeAhead(
      root, FolderIdentity(root), slots.size(),
      [&](const std::string& path, const TFileId& id, bool isRoot, std::size_t slot,
          std::vector<TWalkFolder>& children) {
        TFolderFiles& folder = slots[slot];
        folder.Count = 0;
        // The top level's files are listed apart, in name order; here the root only gives its
        // subfolders.
        TFolderScan scan(path, isRoot ? kFolderMask : kFileMask | kFolderMask);
        while (true) {
          if (folder.Count == folder.Files.size()) {
            folder.Files.emplace_back();
          }
          TSearchRec& rec = folder.Files[folder.Count].Listed;
          if (!scan.Next(rec)) {
            break;
          }
          if ((rec.Attr & faDirectory) != 0) {
            AppendSubfolder(path, id, isRoot && rootPseudo, rec, children);
          } else {
            ++folder.Count;
          }
        }
        if (isRoot) {
          return;
        }
        folder.Listed.assign(path);
        folder.Counterpart.assign(counterpartPrefix).append(path, prefix.size());
        folder.ListedId = {};
        folder.CounterpartId = {};
        folder.SpelledOtherwise = false;
        TFolderLookup counterpart(folder.Counterpart, counterpartSubfolders != nullptr
                                                          ? TLookupOpen::ForScanToo
                                                          : TLookupOpen::ForLookups);
        bool paired = FindCounterparts(folder, counterpart);
        // The counterpart side's collection would read this folder too: here it is open already
        // (on Windows, read already by the lookups). Only a folder found is read, where its
        // identity is known.
        folder.CounterpartSubfolders.clear();
        folder.CounterpartScanned = false;
        if (counterpartSubfolders != nullptr) {
          const TFileId counterpartId = counterpart.Identity();
          if (counterpartId.Known()) {
            TFolderScan subfolders(counterpart, kFolderMask);
            AppendSubfolders(subfolders, folder.Counterpart, counterpartId, false,
                             folder.CounterpartSubfolders);
            folder.CounterpartScanned = true;
          }
        }
        if (counterpart.FoldsCase()) {
          SettleSpelling(folder, spelling ? &*spelling : nullptr, paired);
        }
        if (paired) {
          folder.ListedId = id;  // what the walk found at this path as it read the folder
          folder.CounterpartId = counterpart.Identity();  // the folder the files were found in
        }
      },
      [&](std::string& path, std::size_t slot) {
        TFolderFiles& folder = slots[slot];
        if (folder.SpelledOtherwise) {
          spellings->Spelled.push_back(folder.Counterpart);
        }
        // A counterpart spelled otherwise is no longer the path it was read at.
        if (folder.CounterpartScanned && !folder.SpelledOtherwise) {
          counterpartSubfolders->Put(folders.Count(), folder.Counterpart,
                                     folder.CounterpartSubfolders);
        }
        WriteFolderPair(list, folder, TListingMode::SourceLed);
        folders.Add(std::move(path));
        if (listed) {
          listed();
        }
      },
      // The helper that would collect the counterpart side beside this walk reads here instead.
      counterpartSubfolders != nullptr ? TWalkHelpers::FromStartAndOneMore
                                       : TWalkHelpers::FromStart);
}

void ListFolderPairs(TComparisonList& list, const TNameList& folders, std::size_t cut,
                     std::string_view counterpartPrefix, TListingMode mode,
                     const std::function<void()>& listed, TCounterpartSpellings* spellings) {
  std::optional<TSpellingCheck> spelling;
  if (spellings != nullptr) {
    spelling.emplace(cut, counterpartPrefix.size(), spellings->CounterpartFolders);
  }
  std::vector<TFolderFiles> slots(
      std::min(kFoldersAhead, std::max<std::size_t>(folders.Count(), 1)));
  RunPipeline(
      folders.Count(), slots.size(),
      [&](std::size_t n) {
        TFolderFiles& folder = slots[n % slots.size()];
        folder.Listed.assign(folders[n]);
        folder.Counterpart.assign(counterpartPrefix).append(folders[n], cut);
        ReadFolderPair(folder, mode, spelling ? &*spelling : nullptr);
      },
      [&](std::size_t n) {
        const TFolderFiles& folder = slots[n % slots.size()];
        if (folder.SpelledOtherwise) {
          spellings->Spelled.push_back(folder.Counterpart);
        }
        WriteFolderPair(list, folder, mode);
        if (listed) {
          listed();
        }
      });
}

}  // namespace veltrane
