/*
 * Checks CollectSubfolders on folder trees made on disk: which folders it lists and in what order,
 * and which it leaves out. A test builds a tree, runs Collect on a root and compares the paths
 * with literal ones or with PreOrder, a second walk written with std::filesystem. Tests of links,
 * depth and permissions are built off Windows only. Those of pseudo file systems are built on
 * Linux only and take the folders they link to or query from SmallPseudoFolders.
 */
#include "subfolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fstream>
#include <functional>
#include <set>

#include "directory_entry.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "row_text.h"
#include "test_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace {

using test::TTestTree;

std::vector<std::string> Collect(const std::string& root) {
  TNameList list;
  CollectSubfolders(root, list);
  return {list.begin(), list.end()};
}

// What a recursive walk in the file system's order yields, computed independently of the code
// under test, for the folders that `keep` accepts.
void PreOrder(const std::string& folder, const std::function<bool(const std::string&)>& keep,
              std::vector<std::string>& out) {
  // A folder is pushed before its own subfolders, and these before its next sibling: a holding q,
  // then b, gives a, a/q, b. A name that `keep` rejects is not entered either, so what lies below
  // it is missing too. is_directory follows links and nothing here stops a loop, so the tree must
  // hold no link to an ancestor.
  for (const std::string& name : test::EnumerationOrder(folder)) {
    const std::string path = JoinPath(folder, name);
    if (std::filesystem::is_directory(path) && keep(name)) {
      out.push_back(path);
      PreOrder(path, keep, out);
    }
  }
}

TEST(CollectSubfolders, ListsEveryFolderInPreOrderOfTheFileSystemsOrder) {
  TTestTree tree;
  for (const char* folder : {"b/x/deep", "b/y", "a", "c/z", "c/a/q", "m"}) {
    tree.Folder(folder);
  }
  tree.File("b/file.txt");
  std::vector<std::string> expected;
  PreOrder(
      tree.Root(), [](const std::string&) { return true; }, expected);
  // The six calls make ten folders, as parents are made too: b, b/x, b/x/deep, b/y, a, c, c/z,
  // c/a, c/a/q and m. The count keeps two empty walks from passing as equal, and shows that
  // file.txt was not taken for a folder.
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(Collect(tree.Root()), expected);
}

TEST(CollectSubfolders, SkipsHiddenAndSystemFoldersWithAllInsideThem) {
  TTestTree tree;
  tree.Folder("shown/inner");
  tree.Folder("hidden/inner");
  tree.Folder("system/inner");
  // The predicate below accepts this name, so .dotted and .dotted/inner are expected: a leading
  // dot alone does not hide a folder.
  tree.Folder(".dotted/inner");
  tree.SetAttributes("hidden", faHidden);
  tree.SetAttributes("system", faSysFile);
  std::vector<std::string> expected;
  PreOrder(
      tree.Root(), [](const std::string& name) { return name != "hidden" && name != "system"; },
      expected);
  EXPECT_EQ(Collect(tree.Root()), expected);
}

TEST(CollectSubfolders, PathsStartWithTheRootsPrefix) {
  TTestTree tree;
  tree.Folder("Sub");
  const std::string withSeparator = JoinPath(tree.Root(), "");
  // Both spellings of the root must give the same path: the separator is neither doubled when
  // present nor missing when absent.
  EXPECT_EQ(Collect(withSeparator), std::vector<std::string>{withSeparator + "Sub"});
  EXPECT_EQ(Collect(tree.Root()), std::vector<std::string>{withSeparator + "Sub"});
}

TEST(CollectSubfolders, AppendsToWhatTheListHoldsAndAddsNothingForALeafRoot) {
  TTestTree tree;
  tree.File("only-a-file.txt");
  TNameList list;
  list.Add("kept");
  CollectSubfolders(tree.Root(), list);
  // A root that does not exist adds nothing and raises nothing, so the single entry checked below
  // covers both calls.
  CollectSubfolders(tree.Path("missing"), list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], "kept");
}

TEST(CollectSubfolders, AHiddenRootIsStillWalked) {
  TTestTree tree;
  tree.Folder("root/sub");
  tree.SetAttributes("root", faHidden);
  // The attribute counts for folders met on the way down, not for the one the walk starts from.
  EXPECT_EQ(Collect(tree.Path("root")), std::vector<std::string>{tree.Path("root/sub")});
}

#ifndef _WIN32
TEST(CollectSubfolders, ALinkToAnAncestorIsNeitherCollectedNorEntered) {
  TTestTree tree;
  tree.Folder("a/b");
  tree.Folder("other");
  tree.Symlink("a/b/up", tree.Path("a"));
  tree.Symlink("a/b/top", tree.Root());
  tree.Symlink("a/side", tree.Path("other"));  // not a loop: followed like any folder
  const std::vector<std::string> found = Collect(tree.Root());
  // Compared as a set, since the order depends on the file system. The folder behind a/side is
  // listed under both its paths.
  std::set<std::string> names(found.begin(), found.end());
  EXPECT_EQ(names, (std::set<std::string>{tree.Path("a"), tree.Path("a/b"), tree.Path("other"),
                                          tree.Path("a/side")}));
}

// As deep as the path length allows: one-letter folders down to just under PATH_MAX.
TEST(CollectSubfolders, TheDeepestTreeThePathLengthAllowsIsWalked) {
  TTestTree tree;
  // Each level adds the two characters "/d", and 8 are kept spare. With a PATH_MAX of 4096 and a
  // root of 20 characters, depth is 2034 and the last path has 4088.
  const std::size_t depth = (PATH_MAX - tree.Root().size() - 8) / 2;
  int fd = open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t level = 0; level < depth; ++level) {
    // Making and opening each folder relative to its parent's descriptor avoids passing long
    // paths, and closing the parent afterwards keeps the number of open descriptors constant at
    // any depth.
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << level;
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(fd);
  const std::vector<std::string> found = Collect(tree.Root());
  ASSERT_EQ(found.size(), depth);
  EXPECT_EQ(found.back().size(), tree.Root().size() + 2 * depth);
}

TEST(CollectSubfolders, AnUnreadableFolderIsCollectedButLooksEmpty) {
  TTestTree tree;
  tree.Folder("locked/inner");
  tree.Folder("open");
  tree.SetMode("locked", 0);
  std::string seen;
  {
    // Mode 0 does not stop a process with root's capabilities from reading a folder, so the walk
    // runs within this object's scope.
    const test::TWithoutCapabilities unprivileged;
    for (const std::string& path : Collect(tree.Root())) {
      seen += path.substr(tree.Root().size()) + ";";
    }
  }
  // Either order of the two siblings will do, but /locked/inner must not appear.
  EXPECT_TRUE(seen == "/locked;/open;" || seen == "/open;/locked;") << seen;
}
#endif

#ifdef __linux__
// One small folder on each of the kernel's pseudo file systems mounted here, so that a walk that
// wrongly enters one still ends: proc and sysfs by a folder of theirs without links, the others by
// their mount point (devtmpfs by a plain folder in it, as /dev links into /proc). autofs is left
// out: looking at its mount point mounts what it stands for.
std::vector<std::string> SmallPseudoFolders() {
  const std::set<std::string> types = {"proc",       "sysfs",   "devtmpfs",  "devpts",
                                       "cgroup",     "cgroup2", "debugfs",   "tracefs",
                                       "securityfs", "pstore",  "bpf",       "configfs",
                                       "fusectl",    "mqueue",  "hugetlbfs", "binfmt_misc"};
  std::set<std::string> folders;
  std::ifstream table("/proc/self/mounts");
  std::string device, mountPoint, type, rest;
  // The first three fields of a line are device, mount point and type; getline takes the
  // remainder, so the next round starts on a new line.
  while (table >> device >> mountPoint >> type && std::getline(table, rest)) {
    // The table writes spaces and the like in a path as octal escapes such as \040, so a mount
    // point with a backslash cannot be used as it stands.
    if (!types.contains(type) || mountPoint.find('\\') != std::string::npos) {
      continue;
    }
    if (type == "proc") {
      folders.insert("/proc/self/fdinfo");
    } else if (type == "sysfs") {
      folders.insert("/sys/kernel/mm");
    } else if (type == "devtmpfs") {
      struct stat top;
      if (stat(mountPoint.c_str(), &top) != 0) {
        continue;
      }
      for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) {
        struct stat st;
        // Comparing device numbers passes over folders in which something else is mounted, such as
        // /dev/pts.
        if (!entry.is_symlink() && entry.is_directory() && stat(entry.path().c_str(), &st) == 0 &&
            st.st_dev == top.st_dev) {
          folders.insert(entry.path().string());
          break;
        }
      }
    } else {
      folders.insert(mountPoint);
    }
  }
  // The proc and sysfs paths were added unchecked, and a mount point can be a plain file.
  std::erase_if(folders,
                [](const std::string& folder) { return !std::filesystem::is_directory(folder); });
  return {folders.begin(), folders.end()};
}

TEST(CollectSubfolders, FoldersOnPseudoFileSystemsAreNeitherCollectedNorEntered) {
  const std::vector<std::string> pseudo = SmallPseudoFolders();
  ASSERT_GE(pseudo.size(), 2u) << "proc and sysfs are mounted on every Linux machine";
  TTestTree tree;
  tree.Folder("real/sub");
  for (std::size_t i = 0; i < pseudo.size(); ++i) {
    // Links directly below the root and two folders down show that the check holds at any level,
    // not just the first.
    tree.Symlink("link" + std::to_string(i), pseudo[i]);
    tree.Symlink("real/sub/deeper" + std::to_string(i), pseudo[i]);
  }
  const std::vector<std::string> found = Collect(tree.Root());
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{tree.Path("real"), tree.Path("real/sub")}));
}

TEST(CollectSubfolders, ARootOnAPseudoFileSystemYieldsNoSubfolders) {
  for (const char* root : {"/proc", "/sys"}) {
    EXPECT_EQ(Collect(root), std::vector<std::string>{}) << root;
  }
}

TEST(OnPseudoFileSystem, TellsTheKernelsFileSystemsFromFoldersThatHoldFiles) {
  for (const std::string& folder : SmallPseudoFolders()) {
    EXPECT_TRUE(OnPseudoFileSystem(folder)) << folder;
  }
  TTestTree tree;
  for (const std::string& folder : {tree.Root(), std::string("/")}) {
    EXPECT_FALSE(OnPseudoFileSystem(folder)) << folder;
  }
  EXPECT_FALSE(OnPseudoFileSystem(tree.Path("missing")));
  // A tmpfs holds files like a disk; one of the test's own, since /dev/shm need not be one (a
  // chroot's /dev may be bound without it, leaving a plain folder of devtmpfs).
  const std::string tmpfs = tree.Folder("tmpfs");
  // Mounted before tmpfs/sub is made, so that the subfolder lies on the new file system. The
  // expectations above have already run if this skips.
  if (mount("veltrane-test", tmpfs.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  EXPECT_FALSE(OnPseudoFileSystem(tmpfs));
  EXPECT_FALSE(OnPseudoFileSystem(tree.Folder("tmpfs/sub")));
  // Detaching works even while something still has the mount open, and leaves a plain folder for
  // the tree to clean up.
  umount2(tmpfs.c_str(), MNT_DETACH);
}
#endif

}  // namespace
}  // namespace veltrane
