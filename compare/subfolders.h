// Collecting every subfolder below a root.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace veltrane {

class TNameList;

// Appends to `list` the path of every folder below `folder`, at all depths, in pre-order (each
// folder before its own subfolders; siblings in the file system's enumeration order). Hidden and
// system folders are skipped with everything inside them; the root itself is scanned whatever its
// attributes. Every path begins with JoinPath(folder, ""). A folder that is the same directory as
// one of its own ancestors (a link loop) is neither collected nor entered, nor is a folder on one
// of the kernel's pseudo file systems (see OnPseudoFileSystem; a root on one is scanned, but none
// of its subfolders is collected). Unreadable folders look empty. Works without recursion, so the
// depth of a tree costs no stack. `collected`, when given, is called on the calling thread after
// each folder is appended, with the number of folders this call has appended so far.
void CollectSubfolders(std::string_view folder, TNameList& list,
                       const std::function<void(std::size_t collected)>& collected = {});

}  // namespace veltrane
