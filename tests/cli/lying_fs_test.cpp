// Syncs to and from a file system that lies (veltrane-lying-fs over a backing folder): a source
// that ends before the size it reports or goes on past it, a destination whose writes write
// nothing, one without modes, one whose folders cannot be flushed. Each in both directions; the
// sync tells the truth about every row, keeps every file whole, and leaves nothing behind. And a
// folder whose listing fails partway, which is named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "cli_runner.h"
#include "lying_fs_mount.h"
#include "named_cases.h"
#include "sync_check.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 9, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 9, 2, 8, 0, 0);
// A copy that hangs is ended by SIGALRM this long after it began, so that it fails the test
// instead of running into the test's own time limit. A copy here takes well under a second.
constexpr unsigned kHangSeconds = 30;

// A file of the pair, newer on the side copied from.
struct TPairFile {
  const char* Path;
  std::size_t Size;
  std::optional<unsigned> Mode;
};

struct TLieCase {
  std::string Name;
  const char* Lies;       // the lying file system's options
  bool LyingSource;       // it holds the side copied from; else the side copied into
  bool Backward = false;  // copies go from the target to the source
  std::vector<TPairFile> Files;
  // Checks what the run told beyond the common check; `into` are the folders copied into.
  std::function<void(const test::TSyncTold& told, const test::TResult& result,
                     const std::vector<std::string>& into)>
      Expect;
};

std::string Contents(const TPairFile& file) {
  std::string text(file.Size, 'x');
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    text[at] = static_cast<char>('a' + at / 4096 % 26);
  }
  return text;
}

std::vector<TLieCase> LieCases() {
  std::vector<TLieCase> cases;

  TLieCase& shortSource = cases.emplace_back();
  shortSource.Name = "SourceEndsBeforeItsSize";
  shortSource.Lies = "short_reads=1048576";
  shortSource.LyingSource = true;
  shortSource.Files = {{"big.bin", 3'000'000, {}}, {"small.txt", 1000, {}}};
  shortSource.Expect = [](const test::TSyncTold& told, const test::TResult& result,
                          const std::vector<std::string>&) {
    EXPECT_EQ(told.Failed, 1u) << "the short copy is not failed:\n" << result.Out;
    EXPECT_EQ(told.Copied, 1u) << result.Out;
    for (const std::string& line : test::Lines(result.Out)) {
      if (line.find("/big.bin\t") != std::string::npos) {
        EXPECT_EQ(line.rfind("failed\t", 0), 0u) << line;
      }
    }
  };

  TLieCase& longSource = cases.emplace_back();
  longSource.Name = "SourceGoesOnPastItsSize";
  longSource.Lies = "hidden_tail=1000";
  longSource.LyingSource = true;
  longSource.Files = {{"big.bin", 3'000'000, {}}, {"small.txt", 5000, {}}};
  longSource.Expect = [](const test::TSyncTold& told, const test::TResult& result,
                         const std::vector<std::string>&) {
    EXPECT_EQ(told.Failed, 2u) << "a copy of the size alone is not failed:\n" << result.Out;
  };

  TLieCase& zeroWrites = cases.emplace_back();
  zeroWrites.Name = "WritesWriteNothing";
  zeroWrites.Lies = "zero_writes";
  zeroWrites.LyingSource = false;
  zeroWrites.Files = {{"big.bin", 300'000, {}}};
  zeroWrites.Expect = [](const test::TSyncTold& told, const test::TResult& result,
                         const std::vector<std::string>&) {
    EXPECT_NE(result.Signal, SIGALRM) << "the copy hung";
    EXPECT_EQ(told.Failed, 1u) << result.Out;
  };

  TLieCase& noModes = cases.emplace_back();
  noModes.Name = "NoModes";
  noModes.Lies = "no_modes";
  noModes.LyingSource = false;
  noModes.Files = {{"a.txt", 100, 0640}, {"Sub/c.txt", 100, {}}};
  noModes.Expect = [](const test::TSyncTold& told, const test::TResult& result,
                      const std::vector<std::string>&) {
    EXPECT_EQ(told.Copied, 2u) << "copies onto a file system without modes fail:\n" << result.Out;
  };

  TLieCase& flushFails = cases.emplace_back();
  flushFails.Name = "FolderFlushFails";
  flushFails.Lies = "fail_fsyncdir";
  flushFails.LyingSource = false;
  flushFails.Files = {{"a.txt", 100, {}}, {"Sub/c.txt", 100, {}}};
  flushFails.Expect = [](const test::TSyncTold& told, const test::TResult& result,
                         const std::vector<std::string>& into) {
    EXPECT_EQ(told.Copied, 2u) << result.Out;
    // Each folder copied into is named once, with what that means and why.
    ASSERT_EQ(told.Notes.size(), into.size()) << "a folder flush failed unsaid:\n" << result.Err;
    for (const std::string& folder : into) {
      const std::string named = "'" + folder + "'";
      const auto note = std::find_if(told.Notes.begin(), told.Notes.end(), [&](const auto& text) {
        return text.find(named) != std::string::npos;
      });
      ASSERT_NE(note, told.Notes.end()) << folder << " is not named:\n" << result.Err;
      EXPECT_NE(note->find("could not be flushed"), std::string::npos) << *note;
      EXPECT_NE(note->find(std::strerror(EIO)), std::string::npos) << *note;
    }
  };

  const std::size_t forward = cases.size();
  for (std::size_t n = 0; n < forward; ++n) {
    TLieCase& backward = cases.emplace_back(cases[n]);
    backward.Name += "TargetToSource";
    backward.Backward = true;
  }
  return cases;
}

class LyingFsTest : public testing::TestWithParam<TLieCase> {};

TEST_P(LyingFsTest, EveryRowIsToldTrulyAndNothingIsLeftBehind) {
  const TLieCase& lie = GetParam();
  if (const std::string reason = test::TLyingFsMount::Unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  TTestTree backing;
  TTestTree local;
  const std::string fromSide = lie.Backward ? "T" : "S";
  const std::string toSide = lie.Backward ? "S" : "T";
  const std::string& lyingSide = lie.LyingSource ? fromSide : toSide;
  local.Folder("S");
  local.Folder("T");
  // Writes the side's file into the backing folder where the lying file system shows that side.
  const auto put = [&](const std::string& side, const TPairFile& file, const std::string& text,
                       std::int64_t time) {
    TTestTree& tree = side == lyingSide ? backing : local;
    const std::string path = side == lyingSide ? file.Path : side + "/" + file.Path;
    tree.File(path, text, time);
    if (file.Mode) {
      tree.SetMode(path, *file.Mode);
    }
  };
  test::TSyncExpectation expected;
  for (const TPairFile& file : lie.Files) {
    put(fromSide, file, Contents(file), kNew);
    put(toSide, file, "old text of " + std::string(file.Path), kOld);
    expected.Copies.push_back(
        {local.Path(fromSide + "/" + file.Path), local.Path(toSide + "/" + file.Path)});
  }
  expected.Folders = {local.Path(toSide), local.Path(toSide + "/Sub")};
  const std::string otherSide = lyingSide == "S" ? "T" : "S";
  const auto read = [&](test::TFileStates& files) {
    test::ReadFiles(backing.Root(), local.Path(lyingSide), files);
    test::ReadFiles(local.Path(otherSide), local.Path(otherSide), files);
  };
  test::TFileStates before;
  read(before);

  const test::TLyingFsMount mount(backing.Root(), local.Path(lyingSide), lie.Lies);
  const test::TResult result = test::RunCliInChild(
      {"sync", "--all", local.Path("S"), local.Path("T")}, [] { alarm(kHangSeconds); });
  test::TFileStates after;
  read(after);
  lie.Expect(test::ExpectToldTruly(result, expected, before, after), result, expected.Folders);
}

INSTANTIATE_TEST_SUITE_P(Lies, LyingFsTest, testing::ValuesIn(LieCases()),
                         [](const auto& named) { return named.param.Name; });

// A source folder whose listing fails partway: the files listed before the failure are compared,
// and copied, as any other; the rest are not listed (beside a source folder, files only the target
// lists are not), and the folder is named once on stderr.
struct TListingCase {
  std::string Name;
  bool Sync;  // sync --newer-source; else compare
};

class BrokenListingTest : public testing::TestWithParam<TListingCase> {};

TEST_P(BrokenListingTest, IsComparedAsFarAsItWasReadAndNamed) {
  const bool sync = GetParam().Sync;
  if (const std::string reason = test::TLyingFsMount::Unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  constexpr int kFiles = 10;
  TTestTree backing;
  TTestTree local;
  local.Folder("S");
  backing.File("top.txt", "new top", kNew);
  local.File("T/top.txt", "old top", kOld);
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "Broken/f" + std::to_string(n) + ".txt";
    backing.File(name, "new " + name, kNew);
    local.File("T/" + name, "old " + name, kOld);
  }
  std::vector<std::string> args{sync ? "sync" : "compare", local.Path("S"), local.Path("T")};
  if (sync) {
    args.insert(args.begin() + 1, "--newer-source");
  }
  test::TResult result;
  {
    const test::TLyingFsMount mount(backing.Root(), local.Path("S"), "broken_listings");
    result = test::RunCliInChild(args, [] { alarm(kHangSeconds); });
  }
  EXPECT_EQ(result.Status, 1) << result.Err;
  EXPECT_EQ(result.Err, "veltrane-cli: note: folder '" + local.Path("S/Broken") +
                            "' could not be read; it is compared as far as it was read: " +
                            std::strerror(EIO) + "\n");
  std::vector<std::string> lines = test::Lines(result.Out);
  if (sync) {
    ASSERT_FALSE(lines.empty());
    lines.pop_back();  // the summary
  }
  std::size_t listed = 0;
  bool top = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = test::Fields(line);
    // Every row listed pairs a newer source file with its target: copied, or marked >.
    if (sync) {
      ASSERT_EQ(fields.size(), 3u) << line;
      EXPECT_EQ(fields[0], "copied") << line;
    } else {
      ASSERT_EQ(fields.size(), 9u) << line;
      EXPECT_EQ(fields[4], ">") << line;
    }
    const std::string& from = sync ? fields[1] : fields[1] + "/" + fields[0];
    top = top || from == local.Path("S/top.txt");
    listed += from.rfind(local.Path("S/Broken/"), 0) == 0 ? 1 : 0;
  }
  EXPECT_TRUE(top) << result.Out;
  EXPECT_GT(listed, 0u) << result.Out;
  EXPECT_LT(listed, static_cast<std::size_t>(kFiles)) << "the listing did not fail:\n"
                                                      << result.Out;
  // What was not listed is not copied.
  std::size_t copied = 0;
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "Broken/f" + std::to_string(n) + ".txt";
    copied += local.Read("T/" + name) == "new " + name ? 1 : 0;
  }
  EXPECT_EQ(copied, sync ? listed : 0u);
}

INSTANTIATE_TEST_SUITE_P(Lies, BrokenListingTest,
                         testing::Values(TListingCase{"Compared", false},
                                         TListingCase{"Synced", true}),
                         [](const auto& named) { return named.param.Name; });

}  // namespace
}  // namespace veltrane
