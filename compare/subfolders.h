// Collecting every subfolder below a root.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helper_threads.h"

namespace veltrane {

class TFolderScan;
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

// Where the subfolders of `path` are known without reading it, fills `subfolders` (empty on entry)
// and returns true. May be called on several threads at once.
using TKnownSubfolders =
    std::function<bool(const std::string& path, std::vector<TWalkFolder>& subfolders)>;

// Appends to `list` the path of every folder below `folder`, at all depths, in pre-order (each
// folder before its own subfolders; siblings in the file system's enumeration order). Hidden and
// system folders are skipped with everything inside them; the root itself is scanned whatever its
// attributes. Every path begins with JoinPath(folder, ""). A folder that is the same directory as
// one of its own ancestors (a link loop) is neither collected nor entered, nor is a folder on one
// of the kernel's pseudo file systems (see OnPseudoFileSystem; a root on one is scanned, but none
// of its subfolders is collected). Unreadable folders look empty. Works without recursion, so the
// depth of a tree costs no stack. The folders are read ahead on helper threads; the list is
// filled on the calling thread. `collected`, when given, is called on the calling thread after
// each folder is appended, with the number of folders this call has appended so far. `helpers`
// says when the helpers start (see WalkTreeAhead). A folder whose subfolders `known` gives, the
// root included, is not read.
void CollectSubfolders(std::string_view folder, TNameList& list,
                       const std::function<void(std::size_t collected)>& collected = {},
                       TWalkHelpers helpers = TWalkHelpers::FromStart,
                       const TKnownSubfolders& known = {});

// Appends to `subfolders` those of `root` that CollectSubfolders(root, ...) walks into first, read
// as that walk reads its root.
void ReadRootSubfolders(std::string_view root, std::vector<TWalkFolder>& subfolders);

// Appends `rec`, an entry of a scan of `folder` (whose identity is `folderId`), to `children` when
// it is a subfolder that CollectSubfolders walks: a folder, neither hidden nor system, not "." or
// "..", and not on a pseudo file system. `folderPseudo` says whether `folder` is on one (only ever
// a root: no other such folder is walked).
void AppendSubfolder(const std::string& folder, const TFileId& folderId, bool folderPseudo,
                     const TSearchRec& rec, std::vector<TWalkFolder>& children);

// AppendSubfolder for every entry that `scan`, a scan of `folder` with the folder mask, yields.
void AppendSubfolders(TFolderScan& scan, const std::string& folder, const TFileId& folderId,
                      bool folderPseudo, std::vector<TWalkFolder>& children);

}  // namespace veltrane
