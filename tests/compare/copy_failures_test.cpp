// The POSIX copy when the system fails it or has more to carry than contents and a mode: a look
// or a rename that fails at the last moment, permissions held in an ACL, files with holes, and
// temporary files that a run ended outright left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::TTestTree;

const std::int64_t kWhen = test::LocalTime(2025, 5, 6, 7, 8, 10);

// Fails, with EIO, the calls of a copy that a test names by their kind and their number among
// that kind's calls (1 for the first).
class TFaults {
 public:
  struct TFault {
    TCopyCall Call;
    int Nth;
    int Error = EIO;
  };
  explicit TFaults(std::vector<TFault> faults) : faults_(std::move(faults)) {
    for (auto& count : Counts()) {
      count = 0;
    }
    Active() = this;
    SetCallFault(&Fail);
  }
  ~TFaults() {
    SetCallFault(nullptr);
    Active() = nullptr;
  }
  TFaults(const TFaults&) = delete;
  TFaults& operator=(const TFaults&) = delete;

 private:
  static std::array<std::atomic<int>, kCopyCallKinds>& Counts() {
    static std::array<std::atomic<int>, kCopyCallKinds> counts;
    return counts;
  }
  static TFaults*& Active() {
    static TFaults* active = nullptr;
    return active;
  }
  static int Fail(TCopyCall call) {
    const int nth = ++Counts()[static_cast<int>(call)];
    for (const TFault& fault : Active()->faults_) {
      if (fault.Call == call && fault.Nth == nth) {
        return fault.Error;
      }
    }
    return 0;
  }
  std::vector<TFault> faults_;
};

// The names in `folder` other than `except`, in byte order.
std::vector<std::string> Others(const std::string& folder, const std::string& except) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != except) {
      names.push_back(entry.path().filename());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A copy over an existing file, on a file system that exchanges names (the test's own), with the
// last steps failing in turn. The destination's folder sees the exchange (a Rename), then looks
// at what it replaced (the fourth LookAfter: two in the recheck, one at the copy before the
// exchange), removes it (an Unlink), or exchanges back (the second Rename).
TEST(SafeCopyFailures, ALastStepThatFailsIsAFailureAndSaysWhatStaysWhere) {
  struct TCase {
    const char* Name;
    std::vector<TFaults::TFault> Faults;
    const char* Destination;  // what the destination holds afterwards
    TLeftover::TKind Left;    // what stays beside it, if anything
    const char* Suffix;       // the leftover's name ends so ("" for nothing)
  };
  const std::vector<TCase> cases = {
      {"look at the replaced file", {{TCopyCall::LookAfter, 4}}, "old", TLeftover::Copy, ""},
      {"look and exchange back",
       {{TCopyCall::LookAfter, 4}, {TCopyCall::Rename, 2}},
       "new contents",
       TLeftover::Replaced,
       ".kept"},
      {"removal of the replaced file",
       {{TCopyCall::Unlink, 1}},
       "new contents",
       TLeftover::Replaced,
       ".kept"},
      {"look, and removal of the copy put back",
       {{TCopyCall::LookAfter, 4}, {TCopyCall::Unlink, 1}},
       "old",
       TLeftover::Copy,
       ".tmp"},
      {"the exchange itself", {{TCopyCall::Rename, 1}}, "old", TLeftover::Copy, ""},
  };
  for (const TCase& c : cases) {
    TTestTree tree;
    const std::string from = tree.File("src/f.txt", "new contents", kWhen);
    const std::string to = tree.File("dst/f.txt", "old", kWhen - 100);
    TSafeCopy copy;
    ASSERT_FALSE(copy.Open(from, to)) << c.Name;
    std::error_code error;
    {
      const TFaults faults(c.Faults);
      error = copy.Commit();
    }
    EXPECT_EQ(error, std::make_error_code(std::errc::io_error))
        << c.Name << ": " << error.message();
    EXPECT_EQ(tree.Read("dst/f.txt"), c.Destination) << c.Name;
    const TLeftover& left = copy.Leftover();
    const std::vector<std::string> others = Others(tree.Path("dst"), "f.txt");
    if (std::string_view(c.Suffix).empty()) {
      EXPECT_TRUE(left.Name.empty()) << c.Name << ": " << left.Name;
      EXPECT_TRUE(others.empty()) << c.Name << ": " << others.size();
      continue;
    }
    ASSERT_EQ(others.size(), 1u) << c.Name;
    EXPECT_EQ(others[0], left.Name) << c.Name;
    EXPECT_TRUE(left.Name.ends_with(c.Suffix)) << c.Name << ": " << left.Name;
    EXPECT_EQ(left.Kind, c.Left) << c.Name;
    if (left.Kind == TLeftover::Replaced) {
      EXPECT_EQ(tree.Read("dst/" + left.Name), "old") << c.Name;
    }
  }
}

// The kernel's access ACL: a version word, then tag, permissions and id per entry.
std::string Acl(std::initializer_list<std::array<unsigned, 3>> entries) {
  std::string value;
  const auto put = [&](unsigned number, int bytes) {
    for (int n = 0; n < bytes; ++n) {
      value.push_back(static_cast<char>((number >> (8 * n)) & 0xFF));
    }
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return value;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

// A file the owner may write and the owning group only read, with one more user who may write
// (0640 and u:nobody:rw: the mode shows 0660, its group bits being the ACL's mask).
TEST(SafeCopyFailures, PermissionsInAnAclNeverWiden) {
  const std::string acl = Acl({{0x01, 6, 0xFFFFFFFF},
                               {0x02, 6, 65534},
                               {0x04, 4, 0xFFFFFFFF},
                               {0x10, 6, 0xFFFFFFFF},
                               {0x20, 0, 0xFFFFFFFF}});
  for (const bool destinationHoldsAcls : {true, false}) {
    TTestTree tree;
    const std::string from = tree.File("src/f.txt", "text", kWhen);
    const std::string to = tree.Path("dst/f.txt");
    tree.Folder("dst");
    tree.SetMode("src/f.txt", 0640);
    if (setxattr(from.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    }
    ASSERT_EQ(setxattr(from.c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    struct stat st;
    ASSERT_EQ(stat(from.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0660u);
    std::error_code error;
    {
      // The copy's metadata calls in order: the attributes' list, the mode, each of the two
      // attributes, then the times; a destination without extended attributes refuses both.
      static bool refuse;
      static std::atomic<int> calls;
      refuse = !destinationHoldsAcls;
      calls = 0;
      SetCallFault([](TCopyCall call) {
        if (call != TCopyCall::Metadata || !refuse) {
          return 0;
        }
        const int n = ++calls;
        return n == 3 || n == 4 ? EOPNOTSUPP : 0;
      });
      error = CopyFileSafely(from, to);
      SetCallFault(nullptr);
    }
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    if (destinationHoldsAcls) {
      EXPECT_EQ(st.st_mode & 0777, 0660u);
      EXPECT_EQ(Attribute(to, "system.posix_acl_access"), acl);
      EXPECT_EQ(Attribute(to, "user.note"), "kept");
    } else {
      // The owning group reads, as its own entry says; the mask is not what it was granted.
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
  }
}

// A large file with a little data copies as fast as its data and takes no more room.
TEST(SafeCopyFailures, HolesStayHoles) {
  TTestTree tree;
  const std::string from = tree.Path("big.bin");
  const std::string to = tree.Path("copy.bin");
  constexpr off_t kSize = off_t{1} << 30;
  {
    const int fd = open(from.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, "middle", 6, kSize / 2), 6);
    ASSERT_EQ(pwrite(fd, "end", 3, kSize - 3), 3);
    close(fd);
  }
  tree.SetTime("big.bin", kWhen);
  struct stat source;
  ASSERT_EQ(stat(from.c_str(), &source), 0);
  if (source.st_blocks * 512 >= kSize) {
    GTEST_SKIP() << "this file system keeps no holes";
  }
  const std::error_code error = CopyFileSafely(from, to);
  ASSERT_FALSE(error) << error.message();
  struct stat copy;
  ASSERT_EQ(stat(to.c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, kSize);
  EXPECT_LE(copy.st_blocks, source.st_blocks + 64);
  const int fd = open(to.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char middle[8] = {};
  char end[4] = {};
  char start[4] = {1, 1, 1, 1};
  EXPECT_EQ(pread(fd, middle, 6, kSize / 2), 6);
  EXPECT_EQ(pread(fd, end, 3, kSize - 3), 3);
  EXPECT_EQ(pread(fd, start, 4, 0), 4);
  close(fd);
  EXPECT_STREQ(middle, "middle");
  EXPECT_STREQ(end, "end");
  EXPECT_EQ(std::string(start, 4), std::string(4, '\0'));
  EXPECT_EQ(tree.Time("copy.bin"), kWhen);
}

// A process id that no running process has: a child's, once it has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  return child;
}

TEST(SafeCopyFailures, LeftoversOfEndedRunsAreRemovedAndOthersStay) {
  TTestTree tree;
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getppid());
  const std::string self = std::to_string(getpid());
  const std::vector<std::string> removed = {".veltrane-" + dead + "-1.tmp",
                                            ".veltrane-" + dead + "-22.tmp"};
  const std::vector<std::string> kept = {".veltrane-" + alive + "-1.tmp",
                                         ".veltrane-" + self + "-1.tmp",
                                         ".veltrane-" + dead + "-1.kept",
                                         ".veltrane-" + dead + ".tmp",
                                         ".veltrane-x" + dead + "-1.tmp",
                                         "veltrane-" + dead + "-1.tmp",
                                         "f.txt"};
  for (const std::vector<std::string>* names : {&removed, &kept}) {
    for (const std::string& name : *names) {
      tree.File("dst/" + name, "x", kWhen);
    }
  }
  RemoveLeftoverTemporaries(tree.Path("dst"), FolderIdentity(tree.Path("dst")));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Others(tree.Path("dst"), ""), expected);
  // Not in a folder that is no longer the one the comparison saw.
  tree.File("other/" + removed[0], "x", kWhen);
  RemoveLeftoverTemporaries(tree.Path("other"), FolderIdentity(tree.Path("dst")));
  EXPECT_TRUE(tree.Exists("other/" + removed[0]));
}

}  // namespace
}  // namespace veltrane
