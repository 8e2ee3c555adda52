// Reading folder pairs for a comparison: every scan and lookup that the listing of files makes, and
// the helper threads that run them ahead. What is read comes out as plain values (TFolderReading),
// which the listing rules (folder_listing.h) turn into rows on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "directory_entry.h"
#include "helper_threads.h"
#include "platform.h"

namespace veltrane {

class TNameList;

// The subfolders of folders read already, each folder's as AppendSubfolder gave them, kept under a
// number of the caller's (small and mostly dense: a vector holds one entry per number up to the
// largest). A path is kept as what follows its folder's path, packed in one buffer with the rest.
class TSubfolderReadings {
 public:
  // Keeps `subfolders`, found in `folder`, under `number`, replacing what it held; keeps nothing
  // where a path does not start with the folder's.
  void Put(std::size_t number, std::string_view folder, const std::vector<TWalkFolder>& subfolders);

  // Fills `subfolders` with what was kept under `number` and returns true, each path joined again
  // to `folder`, which must be the folder they were kept with; false where nothing was. Calls
  // may run side by side, none beside Put.
  bool Get(std::size_t number, std::string_view folder, std::vector<TWalkFolder>& subfolders) const;

 private:
  std::vector<std::size_t> starts_;  // by number: where its subfolders begin in bytes_, or kNone
  std::string bytes_;                // per folder a count, then each path's rest, device, inode
};

// Which side leads a folder pair's listing: the listed folder is a source subfolder (SourceLed) or
// a target subfolder without a source counterpart (TargetLed).
enum class TListingMode { SourceLed, TargetLed };

// A file of the listed folder, with the counterpart's file of the same name where one was found.
struct TPairedFile {
  TSearchRec Listed;
  TSearchRec Match;
  bool Found = false;       // Match holds the counterpart's file
  bool ListedFound = true;  // Listed holds a file (a looked-up name may have gone)
};

// How the file systems that hold a counterpart spell it, where its side may fold case.
struct TSpellingReading {
  TSpelling Spelling = TSpelling::AsGiven;
  // Where Otherwise: the counterpart's path as spelled on disk, and for each folder name on the
  // way that is spelled otherwise than the listed folder's, in path order, how many folders of the
  // listed folder's ancestor at that depth have the name's folded form (hidden ones left out, as
  // the walk leaves them out).
  std::string Spelled;
  std::vector<std::size_t> FoldedAlike;
};

// One folder pair as read. The vector only grows, so the name buffers of its entries are reused
// from folder to folder; the first Count entries are this reading's.
struct TFolderReading {
  std::string Listed;
  std::string Counterpart;  // as built from the listed folder's relative path
  std::vector<TPairedFile> Files;
  std::size_t Count = 0;
  // The two folders' identities, read only for a source-led pair where some file was found (only
  // such rows are copied).
  TFileId ListedId;
  TFileId CounterpartId;
  // The counterpart's side may find a name under another spelling (see TFolderLookup::FoldsCase);
  // Spelling is read then, where the reading was asked for it.
  bool CounterpartFolds = false;
  TSpellingReading Spelling;
  // Where the reading was asked for them: the counterpart's subfolders, read where it was found
  // (CounterpartScanned).
  std::vector<TWalkFolder> CounterpartSubfolders;
  bool CounterpartScanned = false;
};

// Where the spelling of counterparts is read: the lengths of the listed and the counterpart
// roots' prefixes (JoinPath(root, "")), which SpellFolder and the folded names start after.
struct TSpellingCut {
  std::size_t Listed = 0;
  std::size_t Counterpart = 0;
};

// Reads the pair `folder.Listed` against `folder.Counterpart` (either may not exist): the listed
// folder's files in scan order, each one's counterpart, and with `spelling`, how a folding
// counterpart is spelled. A folder's files are looked up in parallel chunks where there are many.
void ReadFolderPair(TFolderReading& folder, TListingMode mode,
                    const TSpellingCut* spelling = nullptr);

// ReadFolderPair for every folder of `folders` in order, each against `counterpartPrefix` joined
// with the part of the folder's path from position `cut` on. The pairs ahead are read on helper
// threads, a bounded number of folders ahead; `consume` gets each reading on the calling thread,
// in the folders' order, and may change it.
void ReadFolderPairsAhead(const TNameList& folders, std::size_t cut,
                          std::string_view counterpartPrefix, TListingMode mode,
                          const TSpellingCut* spelling,
                          const std::function<void(TFolderReading&)>& consume);

// Walks the subfolders of `sourceRoot` as CollectSubfolders does and reads each one, source-led,
// against the folder of the same relative path under `counterpartPrefix`, each from the walk's
// one scan of it. The folders ahead are read on helper threads; `consume` gets each reading, with
// the folder's path (which it may move away), on the calling thread in the walk's order. With
// `counterpartSubfolders`, each counterpart that exists and is spelled as built is scanned for
// its subfolders too, through the handle its lookups opened, and they are put there under the
// number of the folder in the walk's order (0 for the first).
void ReadSourceTreeAhead(std::string_view sourceRoot, std::string_view counterpartPrefix,
                         const TSpellingCut* spelling, TSubfolderReadings* counterpartSubfolders,
                         const std::function<void(TFolderReading&, std::string& path)>& consume);

// The names of the files directly in each root, each list sorted, read side by side.
void ReadRootFileNames(std::string_view sourceRoot, std::string_view targetRoot,
                       TNameList& sourceNames, TNameList& targetNames);

// Whether a lookup in `folder` may find a name under another spelling.
bool FolderFoldsCase(std::string_view folder);

// Looks up every name of `names` in `folder` and, where `pairWith` is given, the name found there
// in `pairWith` too, handing each result to `write` on the calling thread in the names' order;
// `write` may move from it. The names are looked up in chunks ahead on helper threads.
void LookUpNames(const TNameList& names, std::string_view folder, const std::string_view* pairWith,
                 const std::function<void(TPairedFile&)>& write);

// Appends to `subfolders` those of `root` that CollectSubfolders(root, ...) walks into first, read
// as that walk reads its root.
void ReadRootSubfolders(std::string_view root, std::vector<TWalkFolder>& subfolders);

// Appends to `children` the subfolders of `folder` (whose identity is `folderId`) that
// CollectSubfolders walks, from one scan of it (see AppendSubfolder).
void ReadSubfolders(const std::string& folder, const TFileId& folderId, bool folderPseudo,
                    std::vector<TWalkFolder>& children);

}  // namespace veltrane
