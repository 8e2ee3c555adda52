/*
 * Checks what a folder scan and the lookup of one file report, against small trees made on disk
 * for each test: which entries a mask lets through, in which order, and with what size, time and
 * attributes. A test fills a TTestTree, then either gathers names through ScanNames or reads
 * single records through TFolderScan and LookupFile. Names are compared as sets where the order is
 * the file system's affair. The time zone test changes the process's environment and puts it back
 * at its end, while the tests of privileges and root handles tie their state to a scoped object,
 * so what runs inside that scope matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "directory_entry.h"
#include "helper_kinds.h"
#include "listing_helpers.h"
#include "named_cases.h"
#include "platform.h"
#include "row_text.h"
#include "test_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace {

using test::PrintTo;
using test::ScanNames;
using test::TTestTree;

// Drops the order, and also folds duplicates: a name yielded twice would go unnoticed in a
// comparison of sets.
std::set<std::string> AsSet(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

class FolderScanTest : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("plain.txt", "p");
    tree.File("hidden.txt", "h");
    tree.SetAttributes("hidden.txt", faHidden);
    tree.File("system.txt", "s");
    tree.SetAttributes("system.txt", faSysFile);
    tree.File(".dotted", "d");
    tree.Folder("Sub");
    tree.Folder("HiddenSub");
    tree.SetAttributes("HiddenSub", faHidden);
    tree.Folder("SystemSub");
    tree.SetAttributes("SystemSub", faSysFile);
  }
  TTestTree tree;
};

TEST_F(FolderScanTest, FileMaskYieldsEveryFileAndNeverAFolder) {
  EXPECT_EQ(AsSet(ScanNames(tree.Root(), kFileMask)),
            (std::set<std::string>{"plain.txt", "hidden.txt", "system.txt", ".dotted"}));
}

TEST_F(FolderScanTest, FolderMaskYieldsNoHiddenOrSystemEntry) {
  std::set<std::string> folders;
  TFolderScan scan(tree.Root(), kFolderMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    EXPECT_EQ(rec.Attr & (faHidden | faSysFile), 0u) << rec.Name;
    // Only folders are gathered, so the final comparison says nothing about files; the attribute
    // check above covers each entry yielded.
    if ((rec.Attr & faDirectory) != 0) {
      folders.insert(rec.Name);
    }
  }
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Sub"}));
}

TEST_F(FolderScanTest, EntriesComeInTheFileSystemsOwnOrder) {
  std::vector<std::string> files;
  for (const std::string& name : test::EnumerationOrder(tree.Root())) {
    // A dot in the name tells files from folders in this fixture: all four files have one, while
    // Sub, HiddenSub and SystemSub have none. An entry added to SetUp has to keep to that.
    if (name.find('.') != std::string::npos) {
      files.push_back(name);
    }
  }
  EXPECT_EQ(ScanNames(tree.Root(), kFileMask), files);
}

// The mask judges the entries found, not the folder being scanned.
TEST_F(FolderScanTest, AHiddenFolderIsStillScannedAsARoot) {
  tree.File("HiddenSub/inside.txt");
  EXPECT_EQ(ScanNames(tree.Path("HiddenSub"), kFileMask), std::vector<std::string>{"inside.txt"});
}

TEST(FolderScan, AMissingFolderOrAFileYieldsNothing) {
  TTestTree tree;
  tree.File("file.txt");
  EXPECT_TRUE(ScanNames(tree.Path("missing"), kFileMask).empty());
  EXPECT_TRUE(ScanNames(tree.Path("file.txt"), kFileMask).empty());
  EXPECT_TRUE(ScanNames("", kFileMask).empty());
}

TEST(FolderScan, FillsSizeTimeAndReadOnly) {
  TTestTree tree;
  tree.File("a.bin", std::string(1234, 'x'), test::LocalTime(2021, 3, 4, 5, 6, 8));
  TFolderScan scan(tree.Root(), kFileMask);
  TSearchRec rec;
  ASSERT_TRUE(scan.Next(rec));
  EXPECT_EQ(rec.Size, 1234u);
  EXPECT_EQ(rec.Time, PackDosTime(2021, 3, 4, 5, 6, 8));
  EXPECT_EQ(rec.Attr & faDirectory, 0u);
}

TEST(FileLookup, FindsFilesButNotFolders) {
  TTestTree tree;
  tree.File("a.txt", "abc");
  // Named like a file, so that only its kind can make the lookup refuse it.
  tree.Folder("folder.txt");
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(tree.Path("a.txt"), rec));
  EXPECT_EQ(rec.Name, "a.txt");
  EXPECT_EQ(rec.Size, 3u);
  EXPECT_FALSE(LookupFile(tree.Path("folder.txt"), rec));
  EXPECT_FALSE(LookupFile(tree.Path("missing.txt"), rec));
}

struct TLookupCase {
  const char* Name;
  const char* Asked;
  const char* Found;         // the name reported where names ignore case, "" for absent
  const char* FoundByBytes;  // the same where names are bytes
};

class FileLookupTest : public testing::TestWithParam<TLookupCase> {};

// The file system's own matching, and never a wildcard search that finds some other file.
TEST_P(FileLookupTest, MatchesByTheFileSystemsRules) {
  const TLookupCase& c = GetParam();
  TTestTree tree;
  tree.File("Name.txt", "abc");
  // For NAME.TXT, a file system that ignores case must report the stored spelling Name.txt, not
  // the one asked for; where names are bytes the lookup must fail.
  const std::string expected = test::kNamesIgnoreCase ? c.Found : c.FoundByBytes;
  TSearchRec rec;
  EXPECT_EQ(LookupFile(tree.Path(c.Asked), rec), !expected.empty());
  if (!expected.empty()) {
    EXPECT_EQ(rec.Name, expected);
  }
}

// Name.txt is the only file in the tree and both patterns would match it, so a lookup that
// expanded wildcards would wrongly succeed.
INSTANTIATE_TEST_SUITE_P(Names, FileLookupTest,
                         testing::Values(TLookupCase{"ExactName", "Name.txt", "Name.txt",
                                                     "Name.txt"},
                                         TLookupCase{"OtherCase", "NAME.TXT", "Name.txt", ""},
                                         TLookupCase{"Star", "*.txt", "", ""},
                                         TLookupCase{"QuestionMark", "Name.tx?", "", ""},
                                         TLookupCase{"Prefix", "Name", "", ""}),
                         [](const auto& named) { return std::string(named.param.Name); });

TEST(FolderScan, ASparseFileOver4GiBShowsItsFullSize) {
  TTestTree tree;
  const std::string path = tree.File("big.img");
  // 5 * 2^30 + 7 = 5368709127. Cut to 32 bits it would be 1073741831, so a size that loses its
  // upper half cannot pass.
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;
  std::filesystem::resize_file(path, size);
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(path, rec));
  EXPECT_EQ(rec.Size, size);
  EXPECT_EQ(SizeText(rec.Size), "5368709127");
}

#ifndef _WIN32
TEST(FileLookup, WildcardCharactersAreOrdinaryInNames) {
  TTestTree tree;
  tree.File("a?c");
  TSearchRec rec;
  EXPECT_TRUE(LookupFile(tree.Path("a?c"), rec));
  EXPECT_FALSE(LookupFile(tree.Path("abc"), rec));
}

TEST(FolderScan, FifosSocketsAndDanglingLinksAreNoFiles) {
  TTestTree tree;
  tree.File("real.txt");
  tree.Fifo("pipe");
  tree.Symlink("dangling", tree.Path("nowhere"));
  tree.Symlink("link.txt", tree.Path("real.txt"));
  tree.Symlink("linkdir", tree.Folder("dir"));
  EXPECT_EQ(AsSet(ScanNames(tree.Root(), kFileMask)),
            (std::set<std::string>{"real.txt", "link.txt"}));
  TSearchRec rec;
  EXPECT_FALSE(LookupFile(tree.Path("pipe"), rec));
  EXPECT_FALSE(LookupFile(tree.Path("dangling"), rec));
  std::set<std::string> folders;
  for (const std::string& name : ScanNames(tree.Root(), kFolderMask)) {
    folders.insert(name);
  }
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "dir", "linkdir"}));
}

TEST(FolderScan, AnUnreadableFolderLooksEmptyEvenToRoot) {
  TTestTree tree;
  tree.File("locked/a.txt");
  tree.Folder("locked/inner");
  // Mode 0 alone does not stop root, whose capabilities override permission bits; hence the scope
  // below that scans without them.
  tree.SetMode("locked", 0);
  std::vector<std::string> files;
  std::vector<std::string> folders;
  {
    const test::TWithoutCapabilities unprivileged;
    files = ScanNames(tree.Path("locked"), kFileMask);
    folders = ScanNames(tree.Path("locked"), kFolderMask);
  }
  EXPECT_EQ(files, std::vector<std::string>{});
  // Not even "." and ".." are reported, unlike in a folder that can be read.
  EXPECT_EQ(folders, std::vector<std::string>{});
}

// The shown time uses the offset in force when the scan runs, as on Windows; a file from the
// other half of the daylight-saving year is shown shifted by today's offset, not by its own.
TEST(FolderScan, TimesUseTheUtcOffsetInForceAtTheScan) {
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text getenv returned. From here on oldTz only
  // tells whether TZ was set.
  const std::string savedTz = oldTz != nullptr ? oldTz : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ReloadLocale();

  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  const std::int64_t offsetNow = local.tm_gmtoff;
  // Rounds down to midnight UTC, then adds 182 days and 12 hours: now = 1000000 gives 950400 +
  // 15724800 + 43200 = 16718400.
  const time_t fileTime = now + 182 * 86400 - now % 86400 + 12 * 3600;  // noon UTC, half a year on
  // From here local describes the file's time, which is why today's offset was saved first.
  localtime_r(&fileTime, &local);
  ASSERT_NE(local.tm_gmtoff, offsetNow);

  TTestTree tree;
  tree.File("f.txt", "", fileTime);
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(tree.Path("f.txt"), rec));
  // Run in January, a file dated noon UTC in July must show 13:00 by today's offset of one hour,
  // not the 14:00 of its own summer offset.
  EXPECT_EQ(rec.Time, PackLocalSeconds(fileTime + offsetNow));
  EXPECT_NE(rec.Time, PackLocalSeconds(fileTime + local.tm_gmtoff));

  // TZ belongs to the whole process, so later tests would otherwise run in this zone.
  if (oldTz != nullptr) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  ReloadLocale();
}
#endif

#ifndef _WIN32
// While root handles are in force, a folder below a root is opened from the handle taken when
// they were made, on the thread that made them and on every kind of helper it starts; a sibling
// whose name only begins like the root's is not below it; once they are gone, folders are opened
// by path again.
TEST(RootHandles, FoldersBelowARootOpenFromItsHandleHereAndOnHelpers) {
  TTestTree tree;
  tree.File("a/b/inner.txt", "i");
  tree.File("ab/outer.txt", "o");
  const std::string below = tree.Path("a/b");
  const std::vector<std::string> inner{"inner.txt"};
  // Atomic because check also runs on helper threads.
  std::atomic<int> scans{0};
  std::atomic<int> wrong{0};
  const auto check = [&] {
    ++scans;
    if (ScanNames(below, kFileMask) != inner) {
      ++wrong;
    }
  };
  {
    const TRootHandles roots({tree.Path("a")});
    // An open folder handle survives a rename, while the old path no longer leads anywhere.
    // Finding inner.txt under the old path therefore proves that the handle was used.
    std::filesystem::rename(tree.Path("a"), tree.Path("moved"));
    check();
    // A bare comparison of prefixes would take "ab" for something below "a".
    EXPECT_EQ(ScanNames(tree.Path("ab"), kFileMask), std::vector<std::string>{"outer.txt"});
    TSearchRec rec;
    EXPECT_TRUE(TFolderLookup(below).Find("inner.txt", rec));
    EXPECT_TRUE(ScanNames(tree.Path("a"), kFileMask).empty()) << "the root itself goes by path";
    test::CheckOnEveryKindOfHelper(check);
  }
  // No wrong scans would also be the result if the helpers never ran check, so their number is
  // tested too.
  EXPECT_GT(scans.load(), 1 + 16 + 1);
  EXPECT_EQ(wrong.load(), 0);
  // The handles went with the scope, and "a" is still renamed, so the same path now finds nothing.
  EXPECT_TRUE(ScanNames(below, kFileMask).empty());
}
#endif

}  // namespace
}  // namespace veltrane
