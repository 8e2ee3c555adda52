#include "folder_listing.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comparison_list.h"
#include "join_path.h"
#include "name_list.h"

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

// Tells the list which folders the paired rows' files are in, for the copies that may follow.
void NoteFolders(TComparisonList& list, std::string_view listed, TFileId listedId,
                 std::string_view counterpart, TFileId counterpartId) {
  if (listedId.Known() || counterpartId.Known()) {
    list.NoteFolderIdentity(listed, listedId);
    list.NoteFolderIdentity(counterpart, counterpartId);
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

void CompareTopFolders(TComparisonList& list, std::string_view sourceRoot,
                       std::string_view targetRoot) {
  TNameList sourceNames;
  TNameList targetNames;
  ReadRootFileNames(sourceRoot, targetRoot, sourceNames, targetNames);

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
  if (!FolderFoldsCase(targetRoot)) {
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

bool TSpellingRule::AnswersOnlyTo(const TFolderReading& folder) const {
  if (counterpartFolders_ != nullptr && counterpartFolders_->Find(folder.Spelling.Spelled)) {
    return false;
  }
  // Each folder name spelled otherwise must be the only one of its folded form in its folder.
  return std::ranges::all_of(folder.Spelling.FoldedAlike,
                             [](std::size_t alike) { return alike <= 1; });
}

bool TSpellingRule::Settle(TFolderReading& folder) const {
  switch (folder.Spelling.Spelling) {
    case TSpelling::AsGiven:
      return true;
    case TSpelling::Unknown:
      return false;
    case TSpelling::Otherwise:
      break;
  }
  if (!AnswersOnlyTo(folder)) {
    return false;
  }
  folder.Counterpart = folder.Spelling.Spelled;
  return true;
}

bool SettlePairing(TFolderReading& folder, const TSpellingRule* spelling) {
  if (!folder.CounterpartFolds) {
    return false;
  }
  if (spelling != nullptr && !spelling->Settle(folder)) {
    for (std::size_t i = 0; i < folder.Count; ++i) {
      folder.Files[i].Found = false;
    }
    folder.ListedId = {};
    folder.CounterpartId = {};
    return false;
  }
  UnpairSharedMatches(folder.Files, folder.Count);
  return spelling != nullptr && folder.Spelling.Spelling == TSpelling::Otherwise;
}

void WriteFolderPair(TComparisonList& list, const TFolderReading& folder, TListingMode mode) {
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

void ListFolderPair(TComparisonList& list, std::string_view listed, std::string_view counterpart,
                    TListingMode mode) {
  TFolderReading folder;
  folder.Listed.assign(listed);
  folder.Counterpart.assign(counterpart);
  ReadFolderPair(folder, mode);
  SettlePairing(folder, nullptr);
  WriteFolderPair(list, folder, mode);
}

namespace {

// Settles a reading by the rules (the spelling rule where `spellings` is given) and writes its
// rows; a counterpart listed under its spelling on disk is noted in `spellings`.
void ListReading(TComparisonList& list, TFolderReading& folder, TListingMode mode,
                 TCounterpartSpellings* spellings) {
  if (spellings == nullptr) {
    SettlePairing(folder, nullptr);
  } else if (const TSpellingRule rule(spellings->CounterpartFolders);
             SettlePairing(folder, &rule)) {
    spellings->Spelled.push_back(folder.Counterpart);
  }
  WriteFolderPair(list, folder, mode);
}

}  // namespace

void CollectAndListSourceFolders(TComparisonList& list, std::string_view sourceRoot,
                                 std::string_view counterpartPrefix, TNameList& folders,
                                 const std::function<void()>& listed,
                                 TCounterpartSpellings* spellings,
                                 TSubfolderReadings* counterpartSubfolders) {
  const TSpellingCut cut{JoinPath(sourceRoot, "").size(), counterpartPrefix.size()};
  ReadSourceTreeAhead(sourceRoot, counterpartPrefix, spellings != nullptr ? &cut : nullptr,
                      counterpartSubfolders, [&](TFolderReading& folder, std::string& path) {
                        ListReading(list, folder, TListingMode::SourceLed, spellings);
                        folders.Add(std::move(path));
                        if (listed) {
                          listed();
                        }
                      });
}

void ListFolderPairs(TComparisonList& list, const TNameList& folders, std::size_t cut,
                     std::string_view counterpartPrefix, TListingMode mode,
                     const std::function<void()>& listed, TCounterpartSpellings* spellings) {
  const TSpellingCut spellingCut{cut, counterpartPrefix.size()};
  ReadFolderPairsAhead(folders, cut, counterpartPrefix, mode,
                       spellings != nullptr ? &spellingCut : nullptr, [&](TFolderReading& folder) {
                         ListReading(list, folder, mode, spellings);
                         if (listed) {
                           listed();
                         }
                       });
}

}  // namespace veltrane
