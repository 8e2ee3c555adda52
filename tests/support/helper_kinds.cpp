#include "helper_kinds.h"

#include <string>
#include <vector>

#include "helper_threads.h"

namespace veltrane::test {

void CheckOnEveryKindOfHelper(const std::function<void()>& check) {
  RunPipeline(
      16, 4, [&](std::size_t) { check(); }, [](std::size_t) {});
  // "root" with two subfolders, each with two: the walk never touches the disk.
  WalkTreeAhead(
      "root", {}, 4,
      [&](const std::string& path, const TFileId&, bool, std::size_t,
          std::vector<TWalkFolder>& children) {
        check();
        if (path.size() < 8) {
          children.push_back({path + "/a", {}});
          children.push_back({path + "/b", {}});
        }
      },
      [](std::string&, std::size_t) {});
  RunBeside([] {}, check);
}

}  // namespace veltrane::test
