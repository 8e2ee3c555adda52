#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory_entry.h"
#include "join_path.h"
#include "name_list.h"
#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

struct TLookupCase {
  const char* Name;    // the test's name
  const char* Folder;  // relative to the tree
  const char* File;    // the name looked up in it
  bool Found;
};

// Files, a subfolder, links and a FIFO in one folder F, and a link L to F.
class LinkedTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("F/plain.txt", "twelve bytes", test::LocalTime(2026, 12, 1, 10, 0, 0));
    tree.File("F/sub/inner.txt", "inner");
    tree.File("F/Mixed.TXT", "mixed");
    tree.File("not-a-folder.txt");
#ifndef _WIN32
    tree.Symlink("F/link.txt", tree.Path("F/plain.txt"));
    tree.Symlink("F/dangling.txt", tree.Path("F/gone.txt"));
    tree.Symlink("L", tree.Path("F"));
    tree.Fifo("F/fifo");
#endif
  }
  TTestTree tree;
};

class FolderLookupTest : public LinkedTreeTest, public testing::WithParamInterface<TLookupCase> {};

// A lookup relative to the open folder answers exactly as a lookup of the whole path.
TEST_P(FolderLookupTest, AnswersAsTheLookupOfTheWholePath) {
  const TLookupCase c = GetParam();
  const std::string folder =
      std::string(c.Folder) == "-" ? tree.Root() + kSeparator : tree.Path(c.Folder);
  TSearchRec byPath;
  const bool foundByPath = LookupFile(JoinPath(folder, c.File), byPath);
  TFolderLookup lookup(folder);
  TSearchRec inFolder;
  inFolder.Name = "left over";
  const bool found = lookup.Find(c.File, inFolder);
  EXPECT_EQ(foundByPath, c.Found);
  ASSERT_EQ(found, c.Found);
  if (found) {
    EXPECT_EQ(inFolder.Name, byPath.Name);
    EXPECT_EQ(inFolder.Size, byPath.Size);
    EXPECT_EQ(inFolder.Time, byPath.Time);
    EXPECT_EQ(inFolder.Attr, byPath.Attr);
  }
  // A second lookup through the same object is not disturbed by the first.
  TSearchRec again;
  EXPECT_EQ(lookup.Find(c.File, again), c.Found);
}

// The names-only scan yields exactly the names of a file-mask scan, in the same order: files and
// links to files, but no folders, links to folders, dangling links or FIFOs.
TEST_F(LinkedTreeTest, ScanFileNamesYieldsTheNamesOfAFileMaskScan) {
  for (const char* folder : {"F", "F/sub", "L", "missing", "not-a-folder.txt"}) {
    std::vector<std::string> scanned;
    TFolderScan scan(tree.Path(folder), kFileMask);
    TSearchRec rec;
    while (scan.Next(rec)) {
      scanned.push_back(rec.Name);
    }
    TNameList names;
    names.Add("kept");
    ScanFileNames(tree.Path(folder), names);
    scanned.insert(scanned.begin(), "kept");  // appended to what the list held
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), scanned) << folder;
  }
}

const TLookupCase kLookupCases[] = {
    {"APlainFile", "F", "plain.txt", true},
    {"AFolderIsNoFile", "F", "sub", false},
    {"AMissingName", "F", "absent.txt", false},
    {"AnEmptyNameIsTheFolderItself", "F", "", false},
    {"ANameThroughASubfolder", "F", "sub/inner.txt", true},
    {"AFolderWithATrailingSeparator", "-", "not-a-folder.txt", true},
    {"AMissingFolderFindsNothing", "missing", "plain.txt", false},
    {"AFileAsFolderFindsNothing", "not-a-folder.txt", "x", false},
#ifdef _WIN32
    {"CaseIsIgnored", "F", "mixed.txt", true},
#else
    {"CaseCounts", "F", "mixed.txt", false},
    {"ALinkToAFileIsThatFile", "F", "link.txt", true},
    {"ADanglingLinkIsNoFile", "F", "dangling.txt", false},
    {"AFifoIsNoFile", "F", "fifo", false},
    {"AFolderReachedThroughALink", "L", "plain.txt", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, FolderLookupTest, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<TLookupCase>& test) {
                           return std::string(test.param.Name);
                         });

}  // namespace
}  // namespace veltrane
