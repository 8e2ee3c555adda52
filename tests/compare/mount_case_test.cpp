// How a FUSE mount, whose type does not say whether it matches names without regard to case, is
// found out: exfat-fuse folds, a passthrough of a Linux folder (as sshfs serves one) keeps case,
// and a mount counts as folding until one of its folders can tell. A mount that keeps case lists
// exactly as the local disk does, also where every request waits for a round trip and a big
// folder's stats and lookups are therefore taken many at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exfat_volume.h"
#include "listing_helpers.h"
#include "named_cases.h"
#include "passthrough_mount.h"
#include "platform.h"
#include "row_text.h"
#include "test_comparison.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TExfatVolume;
using test::TPassthroughMount;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 3, 1, 9, 0, 0);
const std::int64_t kLater = test::LocalTime(2026, 3, 2, 9, 0, 0);

enum class TMount { Exfat, CaseKeeping };

struct TFoldingCase {
  const char* Name;
  TMount Mount;
  std::vector<std::string> Files;  // in the folder asked, relative to it
  bool Folds;
};

// Tests that mount FUSE file systems; they skip only where there is no /dev/fuse.
template <class TBase>
class TOnMounts : public TBase {
 protected:
  void SetUp() override {
    if (const std::string reason = TPassthroughMount::Unavailable(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
  }
};

class MountFolding : public TOnMounts<testing::TestWithParam<TFoldingCase>> {};
class MountFoldingTold : public TOnMounts<testing::Test> {};

// The folder is filled before a passthrough is mounted over it (the mount is read-only).
TEST_P(MountFolding, IsTheMountsOwnAnswer) {
  const TFoldingCase& c = GetParam();
  std::unique_ptr<TExfatVolume> volume;
  std::unique_ptr<TTestTree> tree;
  if (c.Mount == TMount::Exfat) {
    volume = std::make_unique<TExfatVolume>();
    tree = std::make_unique<TTestTree>(volume->Root());
  } else {
    tree = std::make_unique<TTestTree>();
  }
  tree->Folder("F");
  for (const std::string& file : c.Files) {
    tree->File("F/" + file, file);
  }
  std::unique_ptr<TPassthroughMount> passthrough;
  std::string folder = tree->Path("F");
  if (c.Mount == TMount::CaseKeeping) {
    passthrough = std::make_unique<TPassthroughMount>(tree->Root());
    folder = passthrough->Root() + "/F";
  }
  EXPECT_EQ(TFolderLookup(folder).FoldsCase(), c.Folds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountFolding,
    testing::Values(
        TFoldingCase{"ExfatFuseFindsTheOtherCase", TMount::Exfat, {"Report.txt"}, true},
        TFoldingCase{"ExfatFuseAskedWithLettersOnlyInAName", TMount::Exfat, {"1-2", "x"}, true},
        TFoldingCase{
            "ACaseKeepingMountFindsNothingThere", TMount::CaseKeeping, {"Report.txt"}, false},
        TFoldingCase{
            "BothSpellingsListedAreTwoFilesThere", TMount::CaseKeeping, {"ab", "AB"}, false},
        TFoldingCase{
            "NamesWithoutLettersCannotTellSoItFolds", TMount::CaseKeeping, {"1-2", "3_4"}, true},
        TFoldingCase{"AnEmptyFolderCannotTellSoItFolds", TMount::CaseKeeping, {}, true}),
    testing::PrintToStringParamName());

TEST_F(MountFoldingTold, AFolderThatCanTellSettlesTheMountAfterOneThatCouldNot) {
  TTestTree local;
  local.Folder("empty");
  local.File("named/Report.txt", "r");
  const TPassthroughMount mount(local.Root());
  EXPECT_TRUE(TFolderLookup(mount.Root() + "/empty").FoldsCase());
  EXPECT_FALSE(TFolderLookup(mount.Root() + "/named").FoldsCase());
  EXPECT_FALSE(TFolderLookup(mount.Root() + "/empty").FoldsCase());
}

// The rows of comparing S with T of `local` on the local disk, spelled with the mount's paths,
// and the rows of comparing them through `mount`, which shows `local`.
std::pair<std::vector<std::string>, std::vector<std::string>> RowsOnDiskAndThroughMount(
    const TTestTree& local, const TPassthroughMount& mount) {
  test::TTestComparison onDisk;
  onDisk.Run(local.Path("S"), local.Path("T"));
  test::TTestComparison throughMount;
  throughMount.Run(mount.Root() + "/S", mount.Root() + "/T");
  std::vector<std::string> expected = test::AllRows(onDisk.List);
  for (std::string& row : expected) {
    for (std::size_t at; (at = row.find(local.Root())) != std::string::npos;) {
      row.replace(at, local.Root().size(), mount.Root());
    }
  }
  return {std::move(expected), test::AllRows(throughMount.List)};
}

// How many files this process holds open: a run that leaves a folder open (which keeps a
// removable disk from being unmounted) leaves one more.
std::size_t OpenHandles() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Names that differ only in case, in files and folders, on both sides: through a mount that keeps
// case every one pairs with its own counterpart, as on the local disk.
TEST_F(MountFoldingTold, ACaseKeepingMountListsAsTheLocalDiskDoes) {
  TTestTree local;
  for (const char* name : {"a.txt", "A.txt", "Sub/x.txt", "sub/x.txt", "SUB/X.TXT", "only.txt"}) {
    local.File(std::string("S/") + name, name, kLater);
  }
  for (const char* name : {"a.txt", "A.TXT", "Sub/x.txt", "sub/X.txt", "Only.txt"}) {
    local.File(std::string("T/") + name, name, kOld);
  }
  const TPassthroughMount mount(local.Root());
  const auto [expected, listed] = RowsOnDiskAndThroughMount(local, mount);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected);
}

// The same files through a mount that answers each request a millisecond late: the scans, which
// then take their stats ahead on threads, and the lookups, which go in chunks on more helpers,
// give the rows the local disk gives, in the same order.
TEST_F(MountFoldingTold, ASlowMountListsABigFolderAsTheLocalDiskDoes) {
  TTestTree local;
  for (int i = 0; i < 700; ++i) {
    const std::string name = "Big/f" + std::to_string(i) + ".txt";
    local.File("S/" + name, "s", i % 2 == 0 ? kLater : kOld);
    if (i % 5 != 0) {
      local.File("T/" + name, "t", kOld);
    }
    if (i % 7 == 0) {
      local.File("T/Big/t" + std::to_string(i) + ".txt", "t", kLater);
    }
  }
  local.Folder("S/Big/Sub");
  local.File("T/Big/Sub/x.txt", "x", kLater);
  const TPassthroughMount mount(local.Root(), 1);
  const auto [expected, listed] = RowsOnDiskAndThroughMount(local, mount);
  ASSERT_GE(expected.size(), 700u);
  EXPECT_EQ(listed, expected);
}

// A nested tree of small folders through a mount that answers each request a millisecond late:
// each folder's subfolders go to other readers before its files' counterparts are looked up, its
// stats are taken ahead, and readers join while all of them wait; the rows are still those of the
// local disk, in its order, and no folder stays open.
TEST_F(MountFoldingTold, ASlowMountListsANestedTreeOfSmallFoldersAsTheLocalDiskDoes) {
  TTestTree local;
  int made = 0;
  const auto fill = [&](const std::string& folder, int depth, const auto& self) -> void {
    for (int i = 0; i < 10; ++i) {
      const std::string name = folder + "/f" + std::to_string(i) + ".txt";
      const bool later = ++made % 3 == 0;
      local.File("S/" + name, "s", later ? kLater : kOld);
      if (made % 4 != 0) {
        local.File("T/" + name, "t", later ? kOld : kLater);
      }
    }
    local.File("T/" + folder + "/only-here.txt", "t", kLater);
    if (depth < 3) {
      for (const char* sub : {"a", "b", "c"}) {
        self(folder + "/" + sub, depth + 1, self);
      }
    }
  };
  fill("top", 0, fill);
  local.File("T/top/b/target-only/x.txt", "x", kLater);
  const TPassthroughMount mount(local.Root(), 1);
  const std::size_t before = OpenHandles();
  const auto [expected, listed] = RowsOnDiskAndThroughMount(local, mount);
  EXPECT_EQ(OpenHandles(), before);
  ASSERT_GE(expected.size(), 400u);
  EXPECT_EQ(listed, expected);
}

// A nested tree through a mount, where each folder is reached from the folders on the way that
// were opened last: siblings, cousins and folders far apart, counterparts missing at each depth
// and a folder that faces a file list as on the local disk, and no folder stays open after the
// run (a removable disk could not be unmounted).
TEST_F(MountFoldingTold, ANestedTreeListsAsTheLocalDiskDoesAndLeavesNoFolderOpen) {
  TTestTree local;
  for (const char* path :
       {"a/b/c/d/e/1.txt", "a/b/c/d/2.txt", "a/b/x/3.txt", "a/y/4.txt", "a/y/z/5.txt",
        "a/bb/c/15.txt", "q/r/s/6.txt", "q/7.txt", "deep/1/2/3/4/5/6/7/8.txt"}) {
    local.File(std::string("S/") + path, path, kLater);
    local.File(std::string("T/") + path, path, kOld);
  }
  for (const char* path : {"a/b/c/only/9.txt", "a/b/gone/10.txt", "q/r/s/t/11.txt", "f/12.txt"}) {
    local.File(std::string("S/") + path, path, kLater);
  }
  for (const char* path : {"a/b/c/d/e/t.txt", "a/w/13.txt", "q/r/u/14.txt"}) {
    local.File(std::string("T/") + path, path, kLater);
  }
  local.File("T/f", "a file where the source has a folder", kOld);
  const TPassthroughMount mount(local.Root());
  const std::size_t before = OpenHandles();
  const auto [expected, listed] = RowsOnDiskAndThroughMount(local, mount);
  EXPECT_EQ(OpenHandles(), before);
  ASSERT_GE(expected.size(), 15u);
  EXPECT_EQ(listed, expected);
}

// Folders opened one after another on one thread below a mounted root, each from the folders on
// the way that the one before opened: whatever the two share, each scan reads its own folder.
TEST_F(MountFoldingTold, FoldersOpenedOneAfterAnotherEachReadTheirOwnFolder) {
  std::string deep = "deep";
  for (int level = 0; level < 40; ++level) {
    deep += "/" + std::to_string(level);
  }
  TTestTree local;
  for (const std::string& path :
       {std::string("a/b/c/d/e/1"), std::string("a/b/c/d/2"), std::string("a/bb/c/3"),
        std::string("a/b/4"), std::string("q/r/s/5"), deep + "/6", deep + "/../7"}) {
    local.File("R/" + path, path);
  }
  const TPassthroughMount mount(local.Root());
  const std::string root = mount.Root() + "/R";
  const TRootHandles handles({root});
  for (const std::string& folder :
       {std::string("a/b/c/d/e"), std::string("a/b/c/d"), std::string("a/bb/c"), std::string("a/b"),
        std::string("a/missing/x"), std::string("a/b/c/d/e"), std::string("q/r/s"), deep,
        std::string("a/bb"), deep.substr(0, deep.rfind('/')), std::string("a/b/c/d/"),
        std::string("a")}) {
    EXPECT_EQ(test::ScanNames(root + "/" + folder, kFileMask | kFolderMask),
              test::ScanNames(local.Path("R/" + folder), kFileMask | kFolderMask))
        << folder;
  }
}

}  // namespace
}  // namespace veltrane
