// Collecting every subfolder below a root.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helper_threads.h"

namespace veltrane {

class TNameList;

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

// Appends `rec`, an entry of a scan of `folder` (whose identity is `folderId`), to `children` when
// it is a subfolder that CollectSubfolders walks: a folder, neither hidden nor system, not "." or
// "..", and not on a pseudo file system. `folderPseudo` says whether `folder` is on one (only ever
// a root: no other such folder is walked).
void AppendSubfolder(const std::string& folder, const TFileId& folderId, bool folderPseudo,
                     const TSearchRec& rec, std::vector<TWalkFolder>& children);

}  // namespace veltrane
