// Turning the files of folder pairs into rows of the comparison list: the pairing and spelling
// rules, on what folder_reading.h reads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_reading.h"
#include "subfolders.h"

namespace veltrane {

class TComparisonList;
class TNameList;

// Lists the files directly inside the two roots in both directions: every source file in name
// order, paired with the target file of the same name where there is one, then every file that
// only the target root holds, in name order. Names are shared when CompareNames calls them equal.
// Roots that cannot be read contribute nothing.
void CompareTopFolders(TComparisonList& list, std::string_view sourceRoot,
                       std::string_view targetRoot);

// Lists the files of `listed`, in scan order, against `counterpart` (which may not exist), in one
// direction. SourceLed rows are paired (with a mark) or source-only; TargetLed rows show the
// counterpart's file on the left where there is one and never carry a mark.
// Costs one scan and one lookup per listed file.
void ListFolderPair(TComparisonList& list, std::string_view listed, std::string_view counterpart,
                    TListingMode mode);

// Counterparts that a file system ignoring case holds under another spelling than the listed
// folder's relative path (a source Docs against an exFAT DOCS).
struct TCounterpartSpellings {
  // The counterpart side's collected folders, sorted, where they are known: a counterpart spelled
  // as one of them is listed on its own, so the listed folder gets no counterpart.
  const TNameList* CounterpartFolders = nullptr;
  // Filled: every counterpart that was listed under its spelling on disk, in listing order.
  std::vector<std::string> Spelled;
};

// Appends every subfolder of `sourceRoot` to `folders` exactly as CollectSubfolders does, and lists
// each one source-led against the folder of the same relative path under `counterpartPrefix` (the
// target root joined with "") exactly as ListFolderPair does, in that order; `listed` is called
// after each folder's rows are written. Every folder is read once for both, on helper threads, a
// bounded number of folders ahead; every row is written on the calling thread. `spellings` as
// for ListFolderPairs. With `counterpartSubfolders`, each counterpart that exists is scanned for
// its subfolders as well, through the handle its lookups opened, and they are put there under
// the number of the listed folder's position in `folders`, for the collection of the counterpart
// side (CollectSubfolders' `known`).
void CollectAndListSourceFolders(TComparisonList& list, std::string_view sourceRoot,
                                 std::string_view counterpartPrefix, TNameList& folders,
                                 const std::function<void()>& listed,
                                 TCounterpartSpellings* spellings = nullptr,
                                 TSubfolderReadings* counterpartSubfolders = nullptr);

// ListFolderPair for every folder of `folders` in order, each against the counterpart made of
// `counterpartPrefix` and the part of the folder's path from position `cut` on; `listed` is called
// after each folder's rows are written. The rows are exactly those of calling ListFolderPair
// folder by folder; the scans and lookups of the folders ahead run on helper threads meanwhile
// (a bounded number of folders ahead), while every row is written on the calling thread.
// With `spellings`, a counterpart held under another spelling is listed under that spelling, unless
// it would answer to another listed folder too (one spelled as it, or one of the same name but
// for case) or to one of CounterpartFolders: the listed folder then has no counterpart, so no
// folder is paired with two and no file is listed twice.
void ListFolderPairs(TComparisonList& list, const TNameList& folders, std::size_t cut,
                     std::string_view counterpartPrefix, TListingMode mode,
                     const std::function<void()>& listed,
                     TCounterpartSpellings* spellings = nullptr);

// The rules, on readings. They read nothing and start no threads.

// Where the counterpart folds case, several listed names can find one of its files (A.txt and
// a.txt both find an exFAT a.txt). That file pairs with at most one of them: the name spelled as
// the counterpart holds it, and with none where no name is; the others stay one-sided, so they
// get no mark and are never copied. Looks at the first `count` files.
void UnpairSharedMatches(std::vector<TPairedFile>& files, std::size_t count);

// Whether a counterpart held under another spelling is the listed folder's: it is, unless its
// spelling on disk is one of the counterpart side's folders listed on their own
// (`counterpartFolders`, sorted, where given), or a folder name on the way spelled otherwise has
// another folder of its folded form beside it on the listed side.
class TSpellingRule {
 public:
  explicit TSpellingRule(const TNameList* counterpartFolders)
      : counterpartFolders_(counterpartFolders) {}

  // Where the counterpart is held under another spelling that answers only to this folder,
  // spells folder.Counterpart so; returns false where the folder gets no counterpart: its
  // spelling answers to another folder too, or cannot be told.
  bool Settle(TFolderReading& folder) const;

 private:
  bool AnswersOnlyTo(const TFolderReading& folder) const;

  const TNameList* counterpartFolders_;
};

// Settles the pairing of a reading whose counterpart may fold case (nothing to do otherwise): with
// `spelling`, the counterpart's spelling first, and where it gets no counterpart no file pairs and
// no identity is kept; then each counterpart file paired with one listed name at most. True where
// the counterpart is now spelled as on disk rather than as built.
bool SettlePairing(TFolderReading& folder, const TSpellingRule* spelling);

// Writes the rows of a settled reading: source-led rows paired (with a mark) or source-only,
// target-led rows with the counterpart's file on the left where there is one and never a mark.
// Notes the two folders' identities where they were read.
void WriteFolderPair(TComparisonList& list, const TFolderReading& folder, TListingMode mode);

}  // namespace veltrane
