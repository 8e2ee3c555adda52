#include <gtest/gtest.h>

#include <filesystem>

#include "copy_hook.h"
#include "directory_entry.h"
#include "exfat_volume.h"
#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

const std::int64_t kWhen = test::LocalTime(2025, 5, 6, 7, 8, 10);

// A folder's names in byte order.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names = test::EnumerationOrder(folder);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeCopy, CarriesContentsAndTimeSoTheFilesCompareEqual) {
  TTestTree tree;
  const std::string from = tree.File("src/f.bin", std::string(300000, 'q') + "end", kWhen);
  const std::string to = tree.File("dst/f.bin", "old");
  ASSERT_FALSE(CopyFileSafely(from, to));
  EXPECT_EQ(tree.Read("dst/f.bin"), tree.Read("src/f.bin"));
  EXPECT_EQ(tree.Time("dst/f.bin"), kWhen);
  TSearchRec a;
  TSearchRec b;
  ASSERT_TRUE(LookupFile(from, a));
  ASSERT_TRUE(LookupFile(to, b));
  EXPECT_EQ(a.Time, b.Time);
  EXPECT_EQ(FolderEntries(tree.Path("dst")), std::vector<std::string>{"f.bin"});
}

TEST(SafeCopy, CreatesAMissingDestinationAndFailsForAMissingFolder) {
  TTestTree tree;
  const std::string from = tree.File("f.txt", "x");
  EXPECT_FALSE(CopyFileSafely(from, tree.Folder("dst") + "/../dst/new.txt"));
  EXPECT_EQ(tree.Read("dst/new.txt"), "x");
  EXPECT_TRUE(CopyFileSafely(from, tree.Path("gone/new.txt")));
  EXPECT_TRUE(CopyFileSafely(tree.Path("missing.txt"), tree.Path("dst/other.txt")));
  EXPECT_FALSE(tree.Exists("dst/other.txt"));
}

// Read-only as the platform marks it: no write bit at all on POSIX, the attribute on Windows.
void SetReadOnly(TTestTree& tree, std::string_view relative, bool readOnly) {
#ifdef _WIN32
  tree.SetAttributes(relative, readOnly ? faReadOnly : 0);
#else
  tree.SetMode(relative, readOnly ? 0444 : 0644);
#endif
}

struct TRefusedCase {
  const char* Name;
  std::function<void(TTestTree&)> Prepare;
  std::error_code Expected;
};

class RefusedDestinationTest : public testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedDestinationTest, FailsAndLeavesTheDestinationAsItWas) {
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "new contents", kWhen);
  const std::string to = tree.File("dst/f.txt", "precious", kWhen - 100);
  GetParam().Prepare(tree);
  EXPECT_EQ(CopyFileSafely(from, to), GetParam().Expected);
  SetReadOnly(tree, "dst/f.txt", false);
  EXPECT_EQ(tree.Read("dst/f.txt"), "precious");
  EXPECT_EQ(tree.Time("dst/f.txt"), kWhen - 100);
  EXPECT_EQ(FolderEntries(tree.Path("dst")), std::vector<std::string>{"f.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, RefusedDestinationTest,
    testing::Values(
        TRefusedCase{"ReadOnly",
                     [](TTestTree& fixture) { SetReadOnly(fixture, "dst/f.txt", true); },
                     make_error_code(TCopyError::DestinationReadOnly)},
        TRefusedCase{"Hidden",
                     [](TTestTree& fixture) { fixture.SetAttributes("dst/f.txt", faHidden); },
                     make_error_code(TCopyError::DestinationHidden)}),
    [](const auto& named) { return std::string(named.param.Name); });

// A change that lands while the copy is being written, just before the re-check.
struct TDuringCopyCase {
  const char* Name;
  bool DestinationExists;
  std::function<void(TTestTree&)> Change;
  std::error_code Expected;
  const char* DestinationAfter;  // nullptr: no destination
};

class ChangeDuringCopyTest : public testing::TestWithParam<TDuringCopyCase> {};

TEST_P(ChangeDuringCopyTest, DiscardsTheCopyAndLeavesBothFilesAsTheyAre) {
  const TDuringCopyCase& param = GetParam();
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "the new text", kWhen);
  const std::string to = tree.Path("dst/f.txt");
  tree.Folder("dst");
  if (param.DestinationExists) {
    tree.File("dst/f.txt", "the old text", kWhen - 100);
  }
  {
    test::TCopyHookScope hook([&](TCopyStage stage, const std::string&) {
      if (stage == TCopyStage::Written) {
        param.Change(tree);
      }
    });
    EXPECT_EQ(CopyFileSafely(from, to), param.Expected);
  }
  if (param.DestinationAfter == nullptr) {
    EXPECT_FALSE(tree.Exists("dst/f.txt"));
    EXPECT_TRUE(FolderEntries(tree.Path("dst")).empty());
  } else {
    EXPECT_EQ(tree.Read("dst/f.txt"), param.DestinationAfter);
    EXPECT_EQ(FolderEntries(tree.Path("dst")), std::vector<std::string>{"f.txt"});
  }
  EXPECT_EQ(tree.Time("src/f.txt") == kWhen, param.Expected != TCopyError::SourceChangedDuringCopy);
}

const TDuringCopyCase kDuringCopyCases[] = {
    TDuringCopyCase{
        "DestinationEdited", true,
        [](TTestTree& fixture) { fixture.File("dst/f.txt", "an edit saved meanwhile"); },
        make_error_code(TCopyError::DestinationChangedDuringCopy), "an edit saved meanwhile"},
    TDuringCopyCase{"DestinationCreated", false,
                    [](TTestTree& fixture) { fixture.File("dst/f.txt", "made meanwhile"); },
                    make_error_code(TCopyError::DestinationChangedDuringCopy), "made meanwhile"},
    TDuringCopyCase{"DestinationDeleted", true,
                    [](TTestTree& fixture) { std::filesystem::remove(fixture.Path("dst/f.txt")); },
                    make_error_code(TCopyError::DestinationChangedDuringCopy), nullptr},
#ifndef _WIN32  // Windows lets nobody write a file that a copy is reading
    TDuringCopyCase{
        "SourceRewritten", true,
        [](TTestTree& fixture) { fixture.File("src/f.txt", "the newest text, longer"); },
        make_error_code(TCopyError::SourceChangedDuringCopy), "the old text"},
#endif
    TDuringCopyCase{"NothingChanged", true, [](TTestTree&) {}, std::error_code{}, "the new text"}};

INSTANTIATE_TEST_SUITE_P(Changes, ChangeDuringCopyTest, testing::ValuesIn(kDuringCopyCases),
                         [](const auto& named) { return std::string(named.param.Name); });

#ifndef _WIN32
TEST(SafeCopy, AFolderThatIsNoLongerTheOneComparedIsNotWrittenInto) {
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "new", kWhen);
  tree.File("dst/f.txt", "old", kWhen - 100);
  const TFileId compared = FolderIdentity(tree.Path("dst"));
  tree.File("elsewhere/f.txt", "someone else's", kWhen - 100);
  std::filesystem::rename(tree.Path("dst"), tree.Path("dst-moved"));
  tree.Symlink("dst", tree.Path("elsewhere"));
  TSafeCopy copy;
  EXPECT_EQ(copy.Open(from, tree.Path("dst/f.txt"), compared),
            make_error_code(TCopyError::DestinationFolderChanged));
  EXPECT_EQ(tree.Read("elsewhere/f.txt"), "someone else's");
  EXPECT_EQ(FolderEntries(tree.Path("elsewhere")), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(tree.Read("dst-moved/f.txt"), "old");
}

// exFAT (and FAT, and FUSE) number a folder afresh when it comes back into the cache, or when it is
// reached through another spelling: the same folder is still the one compared.
TEST(SafeCopy, AFolderRenumberedByItsFileSystemIsStillTheOneCompared) {
  if (const std::string reason = test::TExfatVolume::Unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  TTestTree tree;
  const std::string from = tree.File("f.txt", "new", kWhen);
  const test::TExfatVolume volume;
  TTestTree stick(volume.Root());
  stick.File("Sub/f.txt", "old", kWhen - 100);
  const TFileId compared = FolderIdentity(stick.Path("Sub"));
  ASSERT_NE(FolderIdentity(stick.Path("SUB")).Inode, compared.Inode) << "no renumbering to probe";
  TSafeCopy copy;
  ASSERT_FALSE(copy.Open(from, stick.Path("SUB/f.txt"), compared));
  EXPECT_FALSE(copy.Commit());
  EXPECT_EQ(stick.Read("Sub/f.txt"), "new");
}

// A path close to PATH_MAX has no room for a temporary name beside it; the copy names its
// temporary file relative to the open folder instead.
TEST(SafeCopy, ADestinationCloseToThePathLimitIsCopied) {
  TTestTree tree;
  const std::string from = tree.File("f.txt", "deep", kWhen);
  const std::string name = "f.txt";
  const std::size_t folderLength = PATH_MAX - 2 - name.size();
  std::string folder = tree.Path("d");
  while (folder.size() < folderLength) {
    const std::size_t rest = folderLength - folder.size();
    folder += "/" + std::string(rest >= 203 ? 200 : rest - 1, 'x');
  }
  std::filesystem::create_directories(folder);
  const std::string to = folder + "/" + name;
  ASSERT_EQ(to.size(), std::size_t{PATH_MAX - 1});
  ASSERT_FALSE(CopyFileSafely(from, to));
  tree.SetTime("f.txt", kWhen + 100);
  ASSERT_FALSE(CopyFileSafely(from, to));  // over the first copy: a temporary name is needed
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(to, rec));
  EXPECT_EQ(rec.Size, 4u);
  EXPECT_EQ(FolderEntries(folder).size(), 1u);
}

// An append-only folder (chattr +a) takes new names but lets none go: a temporary name could
// never be removed or renamed there. A new file still arrives whole; a replacement is refused
// before anything is written. So too in a folder the user may write and search but not read,
// which the copy holds as a bare path.
TEST(SafeCopy, AnAppendOnlyFolderKeepsNoTemporaryFile) {
  for (const bool readable : {true, false}) {
    TTestTree tree;
    const std::string from = tree.File("src/f.txt", "new", kWhen);
    const std::string existing = tree.File("dst/f.txt", "old", kWhen - 100);
    if (!readable) {
      tree.SetMode("dst", 0333);  // before the flag, which forbids changing the mode
    }
    const int folder = open(tree.Path("dst").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int flags = 0;
    int appendOnly = FS_APPEND_FL;
    if (ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 ||
        (appendOnly = flags | FS_APPEND_FL, ioctl(folder, FS_IOC_SETFLAGS, &appendOnly)) != 0) {
      close(folder);
      GTEST_SKIP() << "this file system or user cannot make a folder append-only";
    }
    std::error_code replaced;
    std::error_code added;
    {
      std::unique_ptr<test::TWithoutCapabilities> unprivileged;
      if (!readable) {
        unprivileged = std::make_unique<test::TWithoutCapabilities>();
      }
      replaced = CopyFileSafely(from, existing);
      added = CopyFileSafely(from, tree.Path("dst/new.txt"));
    }
    ioctl(folder, FS_IOC_SETFLAGS, &flags);
    close(folder);
    tree.SetMode("dst", 0755);
    EXPECT_EQ(replaced, std::make_error_code(std::errc::operation_not_permitted)) << readable;
    EXPECT_FALSE(added) << readable << ": " << added.message();
    EXPECT_EQ(tree.Read("dst/f.txt"), "old") << readable;
    EXPECT_EQ(tree.Read("dst/new.txt"), "new") << readable;
    EXPECT_EQ(FolderEntries(tree.Path("dst")), (std::vector<std::string>{"f.txt", "new.txt"}))
        << readable;
  }
}

TEST(SafeCopy, CarriesPermissionBitsWithoutSetIdAndTheDosAttributes) {
  TTestTree tree;
  const std::string from = tree.File("src/tool", "#!/bin/sh\n", kWhen);
  tree.SetMode("src/tool", 06751);
  tree.SetAttributes("src/tool", faSysFile | faArchive);
  const std::string to = tree.Path("dst-tool");
  ASSERT_FALSE(CopyFileSafely(from, to));
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  char value[32] = {};
  ASSERT_GT(getxattr(to.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 0);
  EXPECT_STREQ(value, "0x24");
}

TEST(SafeCopy, ASymbolicLinkAtTheDestinationIsReplacedNotWrittenThrough) {
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "new", kWhen);
  const std::string elsewhere = tree.File("elsewhere.txt", "untouched");
  tree.Folder("dst");
  tree.Symlink("dst/f.txt", elsewhere);
  ASSERT_FALSE(CopyFileSafely(from, tree.Path("dst/f.txt")));
  EXPECT_FALSE(std::filesystem::is_symlink(tree.Path("dst/f.txt")));
  EXPECT_EQ(tree.Read("dst/f.txt"), "new");
  EXPECT_EQ(tree.Read("elsewhere.txt"), "untouched");
}

TEST(SafeCopy, RefusesAFifoAsSourceOrDestinationWithoutBlocking) {
  TTestTree tree;
  const std::string file = tree.File("f.txt", "x");
  tree.Fifo("pipe");
  EXPECT_EQ(CopyFileSafely(tree.Path("pipe"), tree.Path("copy")),
            make_error_code(TCopyError::SourceNotAFile));
  EXPECT_EQ(CopyFileSafely(file, tree.Path("pipe")),
            make_error_code(TCopyError::DestinationNotAFile));
  EXPECT_TRUE(CopyFileSafely(file, tree.Folder("dir")));
}

// A write that fails halfway must leave the old file whole: the file-size limit stops the write
// after 64 KiB of a 1 MiB file.
TEST(SafeCopy, AWriteFailingMidwayLeavesTheDestinationByteForByte) {
  TTestTree tree;
  const std::string from = tree.File("src/big", std::string(1 << 20, 'n'), kWhen);
  const std::string to = tree.File("dst/big", "the old contents", kWhen - 100);
  const std::string outcome = test::RunInChild([&] {
    const test::TWithoutCapabilities unprivileged;
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    return CopyFileSafely(from, to).message();
  });
  EXPECT_EQ(outcome, std::make_error_code(std::errc::file_too_large).message());
  EXPECT_EQ(tree.Read("dst/big"), "the old contents");
  EXPECT_EQ(tree.Time("dst/big"), kWhen - 100);
  EXPECT_EQ(FolderEntries(tree.Path("dst")), std::vector<std::string>{"big"});
}

TEST(SafeCopy, AnUnreadableSourceOrUnwritableFolderFailsEvenForRoot) {
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "new", kWhen);
  const std::string to = tree.File("dst/f.txt", "old");
  const std::string other = tree.File("locked/f.txt", "old");
  tree.SetMode("src/f.txt", 0);
  tree.SetMode("locked", 0555);
  bool unreadable = false;
  bool unwritable = false;
  {
    const test::TWithoutCapabilities unprivileged;
    unreadable = static_cast<bool>(CopyFileSafely(from, to));
    tree.SetMode("src/f.txt", 0644);
    unwritable = static_cast<bool>(CopyFileSafely(from, other));
  }
  EXPECT_TRUE(unreadable);
  EXPECT_TRUE(unwritable);
  EXPECT_EQ(tree.Read("dst/f.txt"), "old");
  tree.SetMode("locked", 0755);
  EXPECT_EQ(tree.Read("locked/f.txt"), "old");
  EXPECT_EQ(FolderEntries(tree.Path("locked")), std::vector<std::string>{"f.txt"});
}

// Replacing a file needs only the folder's write right; a file the user may not write is still
// refused, and a replaced file keeps its owner.
TEST(SafeCopy, AFileTheUserMayNotWriteIsRefusedAndAReplacedFileKeepsItsOwner) {
  TTestTree tree;
  const std::string from = tree.File("src/f.txt", "new", kWhen);
  const std::string to = tree.File("dst/f.txt", "someone else's", kWhen - 100);
  tree.SetMode("dst", 0777);
  ASSERT_EQ(chown(to.c_str(), 65534, 65534), 0);
  std::error_code refused;
  {
    const test::TWithoutCapabilities unprivileged;
    refused = CopyFileSafely(from, to);
  }
  EXPECT_EQ(refused, std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(tree.Read("dst/f.txt"), "someone else's");

  ASSERT_FALSE(CopyFileSafely(from, to));  // with the rights to write it
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(tree.Read("dst/f.txt"), "new");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// However a copy ends, killed included, the folder holds the old file or the new one, and no
// partly written file beside it.
TEST(SafeCopy, AKilledCopyLeavesNoPartialFileBehind) {
  TTestTree tree;
  const std::string from = tree.File("src/big", "", kWhen);
  ASSERT_EQ(truncate(from.c_str(), off_t{256} << 20), 0);
  const std::string to = tree.File("dst/big", "old", kWhen - 100);
  for (const int delayMs : {5, 30, 120}) {
    const pid_t child = fork();
    if (child == 0) {
      CopyFileSafely(from, to);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(FolderEntries(tree.Path("dst")), std::vector<std::string>{"big"}) << delayMs;
    const auto size = std::filesystem::file_size(to);
    EXPECT_TRUE(size == 3 || size == std::uintmax_t{256} << 20) << size;
  }
}

// A program that removes its temporaries on signals, ended while a copy's named temporary file is
// written (exFAT takes no anonymous one), removes that file and then ends by the signal itself.
TEST(SafeCopy, AnEndingSignalRemovesTheNamedTemporaryFileInFlightThenEndsTheProcess) {
  if (const std::string reason = test::TExfatVolume::Unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  TTestTree tree;
  const std::string from = tree.File("f.txt", "new", kWhen);
  const test::TExfatVolume volume;
  TTestTree stick(volume.Root());
  const std::string to = stick.File("f.txt", "old", kWhen - 100);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const pid_t child = fork();
    if (child == 0) {
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      RemoveTemporariesOnSignals();
      const test::TCopyHookScope hook([&](TCopyStage stage, const std::string&) {
        if (stage == TCopyStage::Written) {
          kill(getpid(), signal);
          sleep(60);  // the signal ends the process long before
          _exit(3);
        }
      });
      CopyFileSafely(from, to);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
    EXPECT_EQ(FolderEntries(stick.Root()), std::vector<std::string>{"f.txt"}) << signal;
    EXPECT_EQ(stick.Read("f.txt"), "old") << signal;
  }
}
#else
// CopyFileA writes any destination of up to MAX_PATH - 1 characters; the temporary file beside it
// must fit as well, even in a folder as deep as CreateDirectoryA allows.
TEST(SafeCopy, ADestinationOfTheLongestPathCopyFileCanWriteIsCopied) {
  constexpr std::size_t kMaxPath = 260;  // MAX_PATH, the terminating NUL included
  TTestTree tree;
  const std::string from = tree.File("f.txt", "deep", kWhen);
  const std::size_t folderLength = kMaxPath - 12;
  const std::string folder = tree.Folder(std::string(folderLength - tree.Root().size() - 1, 'd'));
  ASSERT_EQ(folder.size(), folderLength);
  const std::string to = folder + "\\" + std::string(kMaxPath - 2 - folderLength, 'n');
  ASSERT_EQ(to.size(), kMaxPath - 1);
  ASSERT_FALSE(CopyFileSafely(from, to));
  tree.SetTime("f.txt", kWhen + 100);
  ASSERT_FALSE(CopyFileSafely(from, to));
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(to, rec));
  EXPECT_EQ(rec.Size, 4u);
  EXPECT_EQ(FolderEntries(folder).size(), 1u);
}
#endif

}  // namespace
}  // namespace veltrane
