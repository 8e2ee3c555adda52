// Runs at the edge of what the system lets a run do: folders it may not read, folders whose path
// is longer than PATH_MAX, and a handful of open files. A folder that cannot be read is compared
// as empty, and the user is told on stderr, with exit status 1; a limit of open files costs no row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "named_cases.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::Fields;
using test::Finish;
using test::Lines;
using test::PrintTo;
using test::ReadAndRemove;
using test::TResult;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 9, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 9, 2, 8, 0, 0);

// The note a run writes for a folder it could not read.
std::string FolderNote(const std::string& folder, const char* reason) {
  return "veltrane-cli: note: folder '" + folder +
         "' could not be read; it is compared as far as it was read: " + reason;
}

// ---------------------------------------------------------------------------------------------
// A subfolder the run may not read (mode 000, read without capabilities, as any user but root
// would) holds nothing, as far as the rows show: its counterpart's file looks source-only or is not
// listed, nothing is copied into or out of it, and the folder is named once on stderr.

struct TUnreadableCase {
  std::string Name;
  bool SourceHidden;  // the unreadable folder is the source's; else the target's
  bool Sync;          // sync --all; else compare
};

class UnreadableFolderTest : public testing::TestWithParam<TUnreadableCase> {};

TEST_P(UnreadableFolderTest, IsNamedOnceAndFailsTheRun) {
  const TUnreadableCase& row = GetParam();
  TTestTree tree;
  const std::string hidden = row.SourceHidden ? "S" : "T";
  const std::string shown = row.SourceHidden ? "T" : "S";
  // The file in the unreadable folder is the newer one: were the folder taken as empty without a
  // word, the visible file would be taken for the only one.
  tree.File(hidden + "/Sub/a.txt", "newer, unreadable", kNew);
  tree.File(shown + "/Sub/a.txt", "older, visible", kOld);
  // Beside it, a file newer at the source that a sync copies all the same.
  tree.File("S/top.txt", "new top", kNew);
  tree.File("T/top.txt", "old top", kOld);
  tree.SetMode(hidden + "/Sub", 0);
  std::vector<std::string> args{row.Sync ? "sync" : "compare", tree.Path("S"), tree.Path("T")};
  if (row.Sync) {
    args.insert(args.begin() + 1, "--all");
  }
  TResult result;
  {
    const test::TWithoutCapabilities unprivileged;
    result = test::RunCliInChild(args);
  }
  tree.SetMode(hidden + "/Sub", 0755);

  EXPECT_EQ(result.Status, 1) << result.Err;
  EXPECT_EQ(result.Err, FolderNote(tree.Path(hidden + "/Sub"), std::strerror(EACCES)) + "\n");
  const std::vector<std::string> lines = Lines(result.Out);
  if (row.Sync) {
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "copied\t" + tree.Path("S/top.txt") + "\t" + tree.Path("T/top.txt"),
                         "1 copied, 0 skipped, 0 failed"}));
  } else if (row.SourceHidden) {
    // A folder on both sides is listed led by the source's, which holds nothing it could read:
    // the target's a.txt is not listed, just as beside an empty source folder.
    ASSERT_EQ(lines.size(), 1u) << result.Out;
    EXPECT_EQ(Fields(lines[0]).at(0), "top.txt");
  } else {
    ASSERT_EQ(lines.size(), 2u) << result.Out;
    // The source's a.txt stands alone, with the target's cells empty.
    EXPECT_EQ(Fields(lines[1]), (std::vector<std::string>{"a.txt", tree.Path("S/Sub"), "14",
                                                          Fields(lines[1]).at(3)}));
  }
  EXPECT_EQ(tree.Read(hidden + "/Sub/a.txt"), "newer, unreadable");
  EXPECT_EQ(tree.Read(shown + "/Sub/a.txt"), "older, visible");
}

INSTANTIATE_TEST_SUITE_P(Folders, UnreadableFolderTest,
                         testing::Values(TUnreadableCase{"TargetCompared", false, false},
                                         TUnreadableCase{"TargetSynced", false, true},
                                         TUnreadableCase{"SourceCompared", true, false},
                                         TUnreadableCase{"SourceSynced", true, true}),
                         [](const auto& named) { return named.param.Name; });

// ---------------------------------------------------------------------------------------------
// Folders deeper than PATH_MAX: 21 levels of 200-byte names below each root, made and removed
// relative to each level's handle, since no path reaches them. A file at level 10 is within
// reach of any path; the one at the bottom is reached or its folder is named.

constexpr int kDeepLevels = 21;
constexpr int kReachableLevel = 10;

std::string LevelName(int level) {
  std::string name = std::to_string(100 + level);  // three bytes, then padding to 200
  name.resize(200, 'd');
  return name;
}

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  TFd(TFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Handles on `root` and each level below it, the deepest last; made where `make` says.
std::vector<TFd> OpenLevels(const std::string& root, bool make) {
  std::vector<TFd> levels;
  levels.emplace_back(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; level < kDeepLevels && levels.back().Get() >= 0; ++level) {
    const std::string name = LevelName(level);
    if (make && mkdirat(levels.back().Get(), name.c_str(), 0755) != 0) {
      ADD_FAILURE() << "mkdirat at level " << level << ": " << std::strerror(errno);
    }
    levels.emplace_back(
        openat(levels.back().Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  EXPECT_GE(levels.back().Get(), 0) << "the deepest level of " << root << " cannot be opened";
  return levels;
}

void PutFile(int folder, const char* name, const std::string& text, std::int64_t time) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
}

std::string ReadAt(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return "<cannot be opened>";
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// Removes what OpenLevels made below `root`, deepest first, so that the tree's own removal,
// which goes by paths, finds nothing it cannot reach.
void RemoveLevels(const std::string& root) {
  std::vector<TFd> levels = OpenLevels(root, false);
  for (int level = kDeepLevels; level >= 1; --level) {
    const int folder = levels[static_cast<std::size_t>(level)].Get();
    if (folder >= 0) {
      unlinkat(folder, "bottom.txt", 0);
      unlinkat(folder, "middle.txt", 0);
    }
    unlinkat(levels[static_cast<std::size_t>(level) - 1].Get(), LevelName(level - 1).c_str(),
             AT_REMOVEDIR);
  }
}

// The path of a root's folder at `depth` levels below it.
std::string LevelPath(const std::string& root, int depth) {
  std::string path = root;
  for (int level = 0; level < depth; ++level) {
    path += "/" + LevelName(level);
  }
  return path;
}

struct TDeepCase {
  std::string Name;
  bool Sync;                    // sync --newer-source; else compare
  bool Deep[2] = {true, true};  // which sides, source and target, hold the deep folders
};

// The row of a run's output for the file `name`, as fields; empty where there is none.
std::vector<std::string> RowOf(const std::vector<std::string>& lines, const std::string& name,
                               bool sync) {
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    const bool named = sync ? fields.size() == 3 && fields[1].ends_with("/" + name)
                            : fields.front() == name || fields.back() == name;
    if (named) {
      return fields;
    }
  }
  return {};
}

class DeepFolderTest : public testing::TestWithParam<TDeepCase> {};

TEST_P(DeepFolderTest, IsReachedOrNamed) {
  const TDeepCase& row = GetParam();
  const bool both = row.Deep[0] && row.Deep[1];
  TTestTree tree;
  const std::string roots[] = {tree.Folder("S"), tree.Folder("T")};
  ASSERT_GT(LevelPath(roots[0], kDeepLevels).size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_LT(LevelPath(roots[0], kReachableLevel).size() + 20, static_cast<std::size_t>(PATH_MAX));
  for (int side = 0; side < 2; ++side) {
    if (!row.Deep[side]) {
      continue;
    }
    const std::vector<TFd> levels = OpenLevels(roots[side], true);
    ASSERT_GE(levels.back().Get(), 0);
    const std::string age = side == 0 ? "new " : "old ";
    PutFile(levels[kReachableLevel].Get(), "middle.txt", age + "middle", side == 0 ? kNew : kOld);
    PutFile(levels.back().Get(), "bottom.txt", age + "bottom", side == 0 ? kNew : kOld);
  }
  const std::vector<std::string> args =
      row.Sync ? std::vector<std::string>{"sync", "--newer-source", roots[0], roots[1]}
               : std::vector<std::string>{"compare", roots[0], roots[1]};
  const TResult result = test::RunCli(args);
  const std::vector<std::string> lines = Lines(result.Out);
  // A row as any other: paired and marked >, copied by the sync; one-sided, with no mark, and
  // never copied.
  const auto expectRow = [&](const std::vector<std::string>& fields, const char* name) {
    if (row.Sync && both) {
      ASSERT_EQ(fields.size(), 3u) << name << ":\n" << result.Out;
      EXPECT_EQ(fields[0], "copied") << name;
    } else if (row.Sync) {
      EXPECT_TRUE(fields.empty()) << name << ":\n" << result.Out;
    } else {
      ASSERT_EQ(fields.size(), row.Deep[0] && !row.Deep[1] ? 4u : 9u) << name << ":\n"
                                                                      << result.Out;
      EXPECT_EQ(fields.size() == 9 ? fields[4] : "", both ? ">" : "") << name;
    }
  };
  // Within reach of a path, the file is compared and copied as any other.
  const std::vector<std::string> middle = RowOf(lines, "middle.txt", row.Sync);
  ASSERT_TRUE(!middle.empty() || (row.Sync && !both)) << result.Out;
  expectRow(middle, "middle.txt");
  const std::vector<std::string> bottom = RowOf(lines, "bottom.txt", row.Sync);
  const std::vector<std::string> notes = Lines(result.Err);
  const std::string noteStart = "veltrane-cli: note: folder '";
  const std::string noteEnd = "' could not be read; it is compared as far as it was read: ";
  if (!bottom.empty()) {
    // Reached: as the one above, and nothing to note.
    expectRow(bottom, "bottom.txt");
    EXPECT_TRUE(notes.empty()) << result.Err;
  } else {
    // Named: one note for each side that holds the deep folders, for a folder on the way down,
    // with the reason; none for the side that holds none, whose counterpart is simply not there.
    std::size_t named[2] = {0, 0};
    for (const std::string& note : notes) {
      const std::size_t end = note.find(noteEnd);
      ASSERT_TRUE(note.starts_with(noteStart) && end != std::string::npos) << note.substr(0, 200);
      const std::string folder = note.substr(noteStart.size(), end - noteStart.size());
      const int side = folder.starts_with(roots[0] + "/") ? 0 : 1;
      ++named[side];
      EXPECT_TRUE(row.Deep[side]) << "a folder that is not there is named: "
                                  << folder.substr(0, 200);
      EXPECT_TRUE(LevelPath(roots[side], kDeepLevels).starts_with(folder))
          << "a folder off the way down: " << folder.substr(0, 200);
      EXPECT_GT(folder.size(), LevelPath(roots[side], kReachableLevel).size())
          << "a folder within reach of a path is named";
    }
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(named[side], row.Deep[side] ? 1u : 0u) << "side " << side << ":\n" << result.Err;
    }
  }
  EXPECT_EQ(result.Status, notes.empty() ? 0 : 1) << result.Err;
  if (row.Deep[1]) {
    const std::vector<TFd> target = OpenLevels(roots[1], false);
    EXPECT_EQ(ReadAt(target[kReachableLevel].Get(), "middle.txt"),
              row.Sync && both ? "new middle" : "old middle");
    EXPECT_EQ(ReadAt(target.back().Get(), "bottom.txt"),
              row.Sync && both && !bottom.empty() ? "new bottom" : "old bottom");
  }
  for (int side = 0; side < 2; ++side) {
    if (row.Deep[side]) {
      RemoveLevels(roots[side]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PastPathMax, DeepFolderTest,
                         testing::Values(TDeepCase{"Compared", false}, TDeepCase{"Synced", true},
                                         TDeepCase{"OnlyInTheSource", false, {true, false}},
                                         TDeepCase{"OnlyInTheTarget", false, {false, true}},
                                         TDeepCase{"OnlyInTheTargetSynced", true, {false, true}}),
                         [](const auto& named) { return named.param.Name; });

// ---------------------------------------------------------------------------------------------
// A sync of 300 files under a limit of 24 open files, the limit set in the program's own process
// before it starts: with the hard limit as low, it must keep its copies within the limit; with a
// higher one, it may raise its own. Either way every file is copied.

struct TOpenFilesCase {
  std::string Name;
  bool HardToo;  // the hard limit is 24 as well; else only the soft one is
};

constexpr rlim_t kOpenFiles = 24;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 15;

// Runs the real binary with the limit of open files `soft`, `hard`, and no descriptor but the
// three standard ones.
TResult RunWithOpenFiles(const std::vector<std::string>& args, rlim_t soft, rlim_t hard) {
  const std::string files = testing::TempDir() + "/veltrane-open-files-" + std::to_string(getpid());
  const std::string outPath = files + ".out";
  const std::string errPath = files + ".err";
  std::vector<std::string> argv{VELTRANE_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  TResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(97);
    }
    syscall(SYS_close_range, 3u, ~0u, 0u);
    const struct rlimit limit = {soft, hard};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(98);
    }
    execv(pointers[0], pointers.data());
    _exit(99);
  }
  Finish(child, result);
  result.Out = ReadAndRemove(outPath);
  result.Err = ReadAndRemove(errPath);
  return result;
}

class OpenFilesLimitTest : public testing::TestWithParam<TOpenFilesCase> {};

TEST_P(OpenFilesLimitTest, CopiesEveryFile) {
  struct rlimit own;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t hard = GetParam().HardToo ? kOpenFiles : own.rlim_max;
  ASSERT_TRUE(GetParam().HardToo || hard > kOpenFiles * 4)
      << "this process may not open enough files to give more";
  TTestTree tree;
  std::vector<std::string> copied;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      // Half of the folders hold their files one level further down, so that the walk holds
      // folders open while copies run.
      const std::string path = "D" + std::to_string(folder) + (folder % 2 == 0 ? "/" : "/E/") +
                               "f" + std::to_string(file) + ".txt";
      tree.File("S/" + path, "new " + path, kNew);
      tree.File("T/" + path, "old " + path, kOld);
      copied.push_back(path);
    }
  }
  const TResult result = RunWithOpenFiles(
      {"sync", "--newer-source", tree.Path("S"), tree.Path("T")}, kOpenFiles, hard);
  const std::vector<std::string> lines = Lines(result.Out);
  ASSERT_FALSE(lines.empty()) << result.Status << " " << result.Err;
  EXPECT_EQ(lines.back(), std::to_string(copied.size()) + " copied, 0 skipped, 0 failed")
      << result.Out;
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  std::size_t wrong = 0;
  for (const std::string& path : copied) {
    wrong += tree.Read("T/" + path) == "new " + path ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u) << "files not copied";
}

INSTANTIATE_TEST_SUITE_P(OpenFiles, OpenFilesLimitTest,
                         testing::Values(TOpenFilesCase{"SoftAndHard", true},
                                         TOpenFilesCase{"SoftOnly", false}),
                         [](const auto& named) { return named.param.Name; });

}  // namespace
}  // namespace veltrane
