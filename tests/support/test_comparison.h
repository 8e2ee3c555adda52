// A comparison list with the two folder lists that a run fills beside it.
#pragma once

#include <string>

#include "comparison_run.h"
#include "name_list.h"
#include "row_store.h"

namespace veltrane::test {

struct TTestComparison {
  TRowStore List;
  TNameList SourceFolders;
  TNameList TargetFolders;

  void Run(const std::string& source, const std::string& target,
           const TRunProgress& progress = {}) {
    RunComparison(List, SourceFolders, TargetFolders, source, target, progress);
  }
};

}  // namespace veltrane::test
