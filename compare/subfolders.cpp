#include "subfolders.h"

#include <string>
#include <vector>

#include "join_path.h"
#include "name_list.h"
#include "platform.h"

namespace veltrane {

namespace {

struct TFrame {
  TFileId Id;
  bool Pseudo = false;  // on a pseudo file system (only ever the root): nothing below is collected
  std::vector<std::pair<std::string, TFileId>> Children;
  std::size_t Next = 0;
};

// Each folder's scan is read to its end and closed before the walk descends, so the number of
// open handles does not grow with the depth either.
void ScanChildren(const std::string& folder, TFrame& frame) {
  TFolderScan scan(folder, kFolderMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    if ((rec.Attr & faDirectory) != 0 && rec.Name != "." && rec.Name != "..") {
      frame.Children.emplace_back(JoinPath(folder, rec.Name), rec.Id);
    }
  }
}

// The kernel's pseudo file systems hold no user files, and the links of /sys reach the same
// folders by ever new paths: a walk into them would not end. Only where the device changes from
// the parent's can the file system change, so only there is it asked.
bool IsPseudo(const TFrame& parent, const std::string& path, const TFileId& id) {
  if (id.Known() && parent.Id.Known() && id.Device == parent.Id.Device) {
    return parent.Pseudo;
  }
  return OnPseudoFileSystem(path);
}

bool IsAncestor(const std::vector<TFrame>& stack, const TFileId& id) {
  if (!id.Known()) {
    return false;
  }
  for (const TFrame& frame : stack) {
    if (frame.Id == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

void CollectSubfolders(std::string_view folder, TNameList& list,
                       const std::function<void(std::size_t collected)>& collected) {
  const std::string root(folder);
  std::size_t appended = 0;
  std::vector<TFrame> stack(1);
  stack.back().Id = FolderIdentity(root);
  stack.back().Pseudo = OnPseudoFileSystem(root);
  ScanChildren(root, stack.back());
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next == top.Children.size()) {
      stack.pop_back();
      continue;
    }
    auto& [path, id] = top.Children[top.Next++];
    if (IsAncestor(stack, id)) {
      continue;  // a link back up the tree: entering it would never end
    }
    if (IsPseudo(top, path, id)) {
      continue;
    }
    TFrame child;
    child.Id = id;
    ScanChildren(path, child);
    list.Add(std::move(path));
    stack.push_back(std::move(child));
    if (collected) {
      collected(++appended);
    }
  }
}

}  // namespace veltrane
