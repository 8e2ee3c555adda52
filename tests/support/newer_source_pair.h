// A pair of trees whose every source file is newer than its target copy, for syncs that are cut
// short or made to fail: afterwards each target file must hold its old text or the whole new copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_tree.h"

namespace veltrane::test {

struct TNewerSourcePair {
  int Small;  // small files at the top of S and T, each source a second newer than the last
  int Big;    // files of BigSize bytes in S/Sub and T/Sub
  std::size_t BigSize;
  std::int64_t Old;
  std::int64_t New;

  static std::string SmallName(int n) { return "small-" + std::to_string(n) + ".txt"; }
  static std::string BigName(int n) { return "Sub/big-" + std::to_string(n) + ".bin"; }
  std::string BigContents(int n) const { return std::string(BigSize, static_cast<char>('a' + n)); }

  void Make(TTestTree& tree) const {
    for (int n = 0; n < Small; ++n) {
      tree.File("S/" + SmallName(n), "new text of " + SmallName(n), New + n);
      tree.File("T/" + SmallName(n), "old text of " + SmallName(n), Old);
    }
    for (int n = 0; n < Big; ++n) {
      tree.File("S/" + BigName(n), BigContents(n), New);
      tree.File("T/" + BigName(n), "old text of " + BigName(n), Old);
    }
  }

  // The target files that hold neither their old text nor the whole new copy, each with the
  // number of bytes it holds.
  std::vector<std::string> Torn(const TTestTree& tree) const {
    std::vector<std::string> torn;
    const auto check = [&](const std::string& name, const std::string& copy) {
      const std::string text = tree.Read("T/" + name);
      if (text != "old text of " + name && text != copy) {
        torn.push_back(name + " holds " + std::to_string(text.size()) + " bytes");
      }
    };
    for (int n = 0; n < Small; ++n) {
      check(SmallName(n), "new text of " + SmallName(n));
    }
    for (int n = 0; n < Big; ++n) {
      check(BigName(n), BigContents(n));
    }
    return torn;
  }
};

}  // namespace veltrane::test
