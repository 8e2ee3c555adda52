// veltrane-cli as a script sees it: the real binary, its output, its status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "cli_runner.h"
#include "copy_hook.h"
#include "escape.h"
#include "exfat_volume.h"
#include "named_cases.h"
#include "row_text.h"
#include "test_tree.h"
#include "veltrane_version.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

// The two times lie a whole day apart, so a file system that stores times coarsely still tells
// them apart.
const std::int64_t kOld = test::LocalTime(2026, 10, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 10, 2, 8, 0, 0);

using test::Fields;
using test::Lines;
using test::RunCli;
using test::TResult;

// Expected texts come from AppendEscaped itself, so comparisons with them check where escaped text
// appears rather than how each byte is escaped. Only texts written out by hand, such as
// "source-only\\r" below, check the spelling.
std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// Tab and newline are also the separators of the output, so one name printed raw would change the
// number of fields or lines. A paired row has nine fields: the source name in 0, its folder in 1,
// the comparison mark in 4, the target folder in 7 and the target name in 8. A row with a source
// file alone stops after four.
TEST(CliCompare, PrintsOneEscapedLinePerRowAndSyncsAwkwardNames) {
  TTestTree tree;
  const std::vector<std::string> names = {"tab\there",       "line\nbreak", "back\\slash",
                                          "not\xFF\xFEutf8", "ctl\x01x",    "plain.txt"};
  for (const std::string& name : names) {
    tree.File("S/" + name, "new " + name, kNew);
    tree.File("T/" + name, "old", kOld);
  }
  tree.File("S/source-only\r", "x", kNew);
  const TResult compared = RunCli({"compare", tree.Path("S"), tree.Path("T")});
  ASSERT_EQ(compared.Status, 0) << compared.Err;
  EXPECT_EQ(compared.Err, "");
  const std::vector<std::string> lines = Lines(compared.Out);
  // Six paired names and the source-only file make seven lines; a raw newline in a name would make
  // eight.
  ASSERT_EQ(lines.size(), names.size() + 1);
  std::set<std::string> captions;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    captions.insert(fields[0]);
    if (fields[0] == "source-only\\r") {
      EXPECT_EQ(fields.size(), 4u);
      continue;
    }
    ASSERT_EQ(fields.size(), 9u) << line;
    EXPECT_EQ(fields[4], ">");
    EXPECT_EQ(fields[8], fields[0]);
    EXPECT_EQ(fields[1], Escaped(tree.Path("S")));
  }
  // Seven lines were counted above, so finding all six names in the set, beside the source-only
  // one, also shows that none was printed twice.
  for (const std::string& name : names) {
    EXPECT_EQ(captions.count(Escaped(name)), 1u) << Escaped(name);
  }

  // The source-only file is not ticked by --newer-source, so six "copied" lines and the summary
  // are expected, not seven and the summary.
  const TResult synced = RunCli({"sync", "--newer-source", tree.Path("S"), tree.Path("T")});
  EXPECT_EQ(synced.Status, 0) << synced.Out << synced.Err;
  const std::vector<std::string> syncLines = Lines(synced.Out);
  ASSERT_EQ(syncLines.size(), names.size() + 1);
  EXPECT_EQ(syncLines.back(), std::to_string(names.size()) + " copied, 0 skipped, 0 failed");
  // Stops before the last line, the summary, which has no tab-separated fields.
  for (std::size_t i = 0; i + 1 < syncLines.size(); ++i) {
    const std::vector<std::string> fields = Fields(syncLines[i]);
    ASSERT_EQ(fields.size(), 3u) << syncLines[i];
    EXPECT_EQ(fields[0], "copied");
  }
  for (const std::string& name : names) {
    EXPECT_EQ(tree.Read("T/" + name), "new " + name) << Escaped(name);
  }
}

// The rows of one folder share its texts, and a folder text found plain is not checked again:
// every row of a folder whose path needs an escape shows it escaped, next to rows of plain
// folders, in both folder columns.
TEST(CliCompare, EveryRowOfAFolderWhosePathNeedsAnEscapeShowsItEscaped) {
  // Six folders with three files each give 18 paired rows, mixing plain paths with paths that need
  // an escape so that neighbouring rows differ in kind.
  TTestTree tree;
  const std::vector<std::string> folders = {"plain",       "tab\there",   "plain/deeper",
                                            "back\\slash", "line\nbreak", "plain too"};
  for (const std::string& folder : folders) {
    for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
      tree.File("S/" + folder + "/" + file, "new", kNew);
      tree.File("T/" + folder + "/" + file, "old", kOld);
    }
  }
  const TResult compared = RunCli({"compare", tree.Path("S"), tree.Path("T")});
  ASSERT_EQ(compared.Status, 0) << compared.Err;
  std::map<std::string, int> rowsOf;
  for (const std::string& line : Lines(compared.Out)) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 9u) << line;
    ++rowsOf[fields[1]];
    // Cuts each side's escaped root off its folder text. What is left, "/plain/deeper" for
    // example, must be the same in both columns, so an escape missing on one side alone shows
    // here.
    EXPECT_EQ(fields[7].substr(Escaped(tree.Path("T")).size()),
              fields[1].substr(Escaped(tree.Path("S")).size()))
        << line;
  }
  for (const std::string& folder : folders) {
    // A folder that never appeared under its escaped text is created here with a count of 0 and
    // fails the comparison with 3.
    EXPECT_EQ(rowsOf[Escaped(tree.Path("S/" + folder))], 3) << Escaped(folder);
  }
}

// Where only a core or two may be used, the rows are formatted in blocks on helper threads and
// written in order: every run prints the same lines, none twice and none left out, whatever the
// cores it may use.
TEST(CliCompare, PrintsTheSameLinesOnOneCoreTwoCoresAndMore) {
  // Builds 4 folders of 700 source files, half of them with an older target file, and 300 files
  // that stand in the target alone: 3100 rows in all, with paired and one-sided rows mixed.
  TTestTree tree;
  std::size_t rows = 0;
  for (int folder = 0; folder < 4; ++folder) {
    const std::string sub = "d" + std::to_string(folder) + "/";
    for (int file = 0; file < 700; ++file) {
      // Every seventh name ends in a tab, so rows that need an escape are spread among plain ones.
      const std::string name = sub + "f" + std::to_string(file) + (file % 7 == 0 ? "\t" : "");
      tree.File("S/" + name, "s", kNew);
      if (file % 2 == 0) {
        tree.File("T/" + name, "t", kOld);
      }
      ++rows;
    }
  }
  for (int file = 0; file < 300; ++file) {
    tree.File("T/only/f" + std::to_string(file), "t", kOld);
    ++rows;
  }
  const auto onCores = [](int cores) {
    // The returned function outlives this call, so it takes the number by value. It runs in the
    // forked child, which leaves the affinity of the test process as it was.
    return [cores] {
      cpu_set_t all;
      cpu_set_t some;
      CPU_ZERO(&some);
      // Status 98 sets a failure to pin the child apart from the 99 that RunCliInChild uses when
      // it cannot open the output files.
      if (sched_getaffinity(0, sizeof all, &all) != 0) {
        _exit(98);
      }
      // Takes the first CPUs that the process may use rather than CPU 0 upwards, since a container
      // may be confined to, say, CPUs 4 to 7. Where fewer are allowed than asked for, all of them
      // are kept.
      for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &some);
          ++kept;
        }
      }
      if (sched_setaffinity(0, sizeof some, &some) != 0) {
        _exit(98);
      }
    };
  };
  const std::vector<std::string> args = {"compare", tree.Path("S"), tree.Path("T")};
  // The run without pinning is the reference. Its line count is checked against the tree, and the
  // pinned runs are then compared with its text.
  const TResult unpinned = test::RunCliInChild(args);
  ASSERT_EQ(unpinned.Status, 0) << unpinned.Err;
  EXPECT_EQ(Lines(unpinned.Out).size(), rows);
  for (const int cores : {1, 2}) {
    const TResult pinned = test::RunCliInChild(args, onCores(cores));
    ASSERT_EQ(pinned.Status, 0) << pinned.Err;
    // Compares inside EXPECT_TRUE so that a mismatch does not print two texts of 3100 lines.
    EXPECT_TRUE(pinned.Out == unpinned.Out) << cores << " cores";
  }
}

// One row of each kind: ok.txt can be copied, locked.txt has a read-only target, and back.txt is
// newer in the target, so --newer-source leaves it unticked. A failed row must not stop the
// others, but it turns the exit status into 1.
TEST(CliSync, ReportsEachRowAndFailsWithStatusOneWhenACopyFails) {
  TTestTree tree;
  tree.File("S/ok.txt", "new", kNew);
  tree.File("T/ok.txt", "old", kOld);
  tree.File("S/locked.txt", "new", kNew);
  tree.File("T/locked.txt", "keep", kOld);
  tree.SetMode("T/locked.txt", 0444);
  tree.File("S/back.txt", "old", kOld);
  tree.File("T/back.txt", "new", kNew);
  const TResult result = RunCli({"sync", "--newer-source", tree.Path("S"), tree.Path("T")});
  EXPECT_EQ(result.Status, 1);
  const std::vector<std::string> lines = Lines(result.Out);
  // Two ticked rows and the summary. An unticked row such as back.txt gets no line and is not
  // counted as skipped.
  ASSERT_EQ(lines.size(), 3u) << result.Out;
  const std::vector<std::string> failed = Fields(lines[0]);
  ASSERT_EQ(failed.size(), 4u);
  EXPECT_EQ(failed[0], "failed");
  EXPECT_EQ(failed[1], tree.Path("S/locked.txt"));
  EXPECT_EQ(failed[2], tree.Path("T/locked.txt"));
  EXPECT_EQ(failed[3], "the destination file is read-only");
  EXPECT_EQ(lines[1], "copied\t" + tree.Path("S/ok.txt") + "\t" + tree.Path("T/ok.txt"));
  EXPECT_EQ(lines[2], "1 copied, 0 skipped, 1 failed");
  EXPECT_EQ(tree.Read("T/locked.txt"), "keep");
  EXPECT_EQ(tree.Read("S/back.txt"), "old");

  const TResult both =
      RunCli({"sync", "--newer-target", "--newer-source", tree.Path("S"), tree.Path("T")});
  // ok.txt now compares "=", so only the locked row and back.txt are ticked.
  EXPECT_EQ(Lines(both.Out).back(), "1 copied, 0 skipped, 1 failed");
  // back.txt is newer in the target, so --newer-target copies it the other way, over the source
  // file.
  EXPECT_EQ(tree.Read("S/back.txt"), "new");
}

// Each line is out before a later row's copy starts, and a skipped line says why. The second a.txt
// waits for the first to be reported, since the two could be one file.
TEST(CliSync, PrintsEachLineAsItsRowEndsAndSaysWhyARowWasSkipped) {
  // Both rows share the name a.txt in different folders. The hook fires as the second copy opens,
  // when the first line must already be in the output file.
  TTestTree tree;
  tree.File("S/a.txt", "new", kNew);
  tree.File("T/a.txt", "old", kOld);
  tree.File("S/sub/a.txt", "new", kNew);
  tree.File("T/sub/a.txt", "old", kOld);
  std::string outPath;
  // The hook is set in the test process and inherited through the fork, so it runs in the child.
  // What it changes in memory never comes back, which is why it leaves what it saw in the file
  // "seen". It reads outPath by reference, as the path is only filled in when the run begins.
  const test::TCopyHookScope hook([&](TCopyStage stage, const std::string& to) {
    if (stage == TCopyStage::Opening && to == tree.Path("T/sub/a.txt")) {
      std::ifstream printed(outPath);
      tree.File("seen", std::string(std::istreambuf_iterator<char>(printed), {}));
      // The target becomes a minute newer than the source after the comparison had found it older,
      // so the copy has to notice the change when it opens the files.
      tree.File("T/sub/a.txt", "edited since the comparison", kNew + 60);
    }
  });
  const TResult result =
      test::RunCliInChild({"sync", "--all", tree.Path("S"), tree.Path("T")}, {}, &outPath);
  // A skipped row is not a failure, so the status stays 0.
  EXPECT_EQ(result.Status, 0) << result.Err;
  // The whole first line, newline included, and nothing after it: the line was flushed, not left
  // in a buffer, before the second copy opened.
  EXPECT_EQ(tree.Read("seen"),
            "copied\t" + tree.Path("S/a.txt") + "\t" + tree.Path("T/a.txt") + "\n");
  const std::vector<std::string> lines = Lines(result.Out);
  ASSERT_EQ(lines.size(), 3u) << result.Out;
  EXPECT_EQ(lines[1], "skipped\t" + tree.Path("S/sub/a.txt") + "\t" + tree.Path("T/sub/a.txt") +
                          "\tthe destination is no longer older than the file to copy");
  EXPECT_EQ(lines[2], "1 copied, 1 skipped, 0 failed");
  EXPECT_EQ(tree.Read("T/sub/a.txt"), "edited since the comparison");
}

// Once a line cannot be written no further copy starts: of many rows, those whose copies had
// not begun when the first line failed stay uncopied (each complete or untouched either way).
TEST(CliSync, OutputThatFailsStopsTheSyncFromStartingMoreCopies) {
  // There are many rows so that plenty of copies are still waiting when the first line fails to be
  // written.
  TTestTree tree;
  constexpr int kRows = 400;
  for (int n = 0; n < kRows; ++n) {
    const std::string name = "f-" + std::to_string(n) + ".txt";
    tree.File("S/" + name, "new", kNew);
    tree.File("T/" + name, "old", kOld);
  }
  test::TCliRun run;
  run.Args = {"sync", "--all", tree.Path("S"), tree.Path("T")};
  run.Out = test::TStdout::ClosedPipe;
  const TResult result = RunCli(run);
  // The program has to survive the broken pipe and report it itself; a run ended by SIGPIPE (13)
  // would show status 141 here.
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
  int copied = 0;
  for (int n = 0; n < kRows; ++n) {
    const std::string text = tree.Read("T/f-" + std::to_string(n) + ".txt");
    EXPECT_TRUE(text == "new" || text == "old") << text;
    copied += text == "new" ? 1 : 0;
  }
  // How many copies were already under way depends on timing, so the test asks only that some were
  // never started.
  EXPECT_LT(copied, kRows);
}

// With no flag to tick rows, even a newer source file stays where it is, and an empty sync still
// prints its summary and succeeds.
TEST(CliSync, WithoutFlagsTicksNothingAndCopiesNothing) {
  TTestTree tree;
  tree.File("S/a.txt", "new", kNew);
  tree.File("T/a.txt", "old", kOld);
  const TResult result = RunCli({"sync", tree.Path("S"), tree.Path("T")});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Out, "0 copied, 0 skipped, 0 failed\n");
  EXPECT_EQ(tree.Read("T/a.txt"), "old");
}

// The source holds A.txt, the only copy of its text, and a newer a.txt, whose copy an exFAT target
// holds; that target file answers to both names. Syncing everything must leave A.txt alone, in
// both directions of the pairing.
TEST(CliSync, NamesThatOneExfatFileAnswersToPairOnlyWhereSpelledAlike) {
  if (const std::string reason = test::TExfatVolume::Unavailable(); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  // Declared before the tree that lies on it, so the tree is destroyed first, while the volume
  // still exists.
  const test::TExfatVolume volume;
  TTestTree local;
  TTestTree stick(volume.Root());
  // The local file system must tell A.txt from a.txt, while on exFAT both names lead to one file.
  // Copying A.txt by its name would therefore overwrite the target's a.txt.
  local.File("S/A.txt", "only copy", kOld);
  local.File("S/a.txt", "newer", kNew);
  local.File("S/notes.txt", "new notes", kNew);
  stick.File("T/a.txt", "newer", kNew);
  stick.File("T/NOTES.TXT", "old notes", kOld);

  const TResult compare = RunCli({"compare", local.Path("S"), stick.Path("T")});
  EXPECT_EQ(compare.Status, 0);
  const std::vector<std::string> rows = Lines(compare.Out);
  ASSERT_EQ(rows.size(), 3u) << compare.Out;
  EXPECT_EQ(Fields(rows[0]).size(), 4u) << rows[0];  // A.txt stays source-only
  EXPECT_EQ(Fields(rows[1])[4], "=");
  // Nothing else competes for this name, so notes.txt and NOTES.TXT pair despite their spelling,
  // and each side's column shows its own.
  EXPECT_EQ(Fields(rows[2])[0], "notes.txt");
  EXPECT_EQ(Fields(rows[2])[8], "NOTES.TXT");

  const TResult sync = RunCli({"sync", "--all", local.Path("S"), stick.Path("T")});
  EXPECT_EQ(sync.Status, 0);
  // The copy goes to the name the target already has. A.txt gets no line even with --all, and
  // a.txt is equal, so a single copy is expected.
  EXPECT_EQ(sync.Out, "copied\t" + local.Path("S/notes.txt") + "\t" + stick.Path("T/NOTES.TXT") +
                          "\n1 copied, 0 skipped, 0 failed\n");
  EXPECT_EQ(local.Read("S/A.txt"), "only copy");
  EXPECT_EQ(local.Read("S/a.txt"), "newer");
  EXPECT_EQ(stick.Read("T/NOTES.TXT"), "new notes");
  // Still a.txt and NOTES.TXT alone: the copy added no second spelling and left no temporary file
  // behind.
  EXPECT_EQ(test::EnumerationOrder(stick.Path("T")).size(), 2u);
}

// The arguments with "$S" and "$T" replaced by the tree's S and T folders.
std::vector<std::string> WithRoots(const std::vector<std::string>& args, const TTestTree& tree) {
  // Only an argument that is exactly "$S" or "$T" is replaced; others, the empty string included,
  // pass through unchanged.
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    out.push_back(arg == "$S" ? tree.Path("S") : arg == "$T" ? tree.Path("T") : arg);
  }
  return out;
}

// Name becomes part of the test's name, so it must be unique within the suite and made of letters
// and digits.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
};

class CliUsageTest : public testing::TestWithParam<TUsageCase> {};

// The tree holds a pair that a sync could copy, so a command line wrongly accepted as a sync of
// everything would show in T/a.txt and not only in the status.
TEST_P(CliUsageTest, ExitsTwoWithOneLineOnStderrAndTouchesNothing) {
  TTestTree tree;
  tree.File("S/a.txt", "new", kNew);
  tree.File("T/a.txt", "old", kOld);
  const TResult result = RunCli(WithRoots(GetParam().Args, tree));
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
  EXPECT_EQ(result.Err.rfind("veltrane-cli: ", 0), 0u) << result.Err;
  EXPECT_EQ(tree.Read("T/a.txt"), "old");
}

// An empty root is refused as a usage error with status 2. That differs from a root that is named
// but does not exist, which is compared as an empty folder with a note and status 0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsageTest,
    testing::Values(TUsageCase{"NoArguments", {}}, TUsageCase{"NoRoots", {"compare"}},
                    TUsageCase{"OneRoot", {"compare", "$S"}},
                    TUsageCase{"ThreeRoots", {"compare", "$S", "$T", "$T"}},
                    TUsageCase{"UnknownCommand", {"copy", "$S", "$T"}},
                    TUsageCase{"UnknownSyncFlag", {"sync", "--newer", "$S", "$T"}},
                    TUsageCase{"SyncFlagOnCompare", {"compare", "--all", "$S", "$T"}},
                    TUsageCase{"EmptySource", {"sync", "--all", "", "$T"}},
                    TUsageCase{"EmptyTarget", {"compare", "$S", ""}}),
    [](const auto& named) { return std::string(named.param.Name); });

// Out holds only the beginning of the expected output, so most cases need not repeat the help
// text.
struct TInfoCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Out;  // what stdout must begin with
};

class CliInfoTest : public testing::TestWithParam<TInfoCase> {};

// --help and --version answer on stdout with status 0 wherever they stand among the options, and
// compare and copy nothing; after "--" they are roots like any other.
TEST_P(CliInfoTest, AnswersOnStdoutAndTouchesNothing) {
  TTestTree tree;
  tree.File("S/a.txt", "new", kNew);
  tree.File("T/a.txt", "old", kOld);
  const TResult result = RunCli(WithRoots(GetParam().Args, tree));
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err, "");
  // rfind with position 0 can match only at the very start, so this is a test for a prefix: it
  // gives 0 on a match and npos otherwise.
  EXPECT_EQ(result.Out.rfind(GetParam().Out, 0), 0u) << result.Out;
  EXPECT_EQ(tree.Read("T/a.txt"), "old");
}

// The case "copy --help" shows that a request for help wins over an unknown command, which alone
// would end with status 2.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliInfoTest,
    testing::Values(
        TInfoCase{"Help", {"--help"}, "usage: veltrane-cli compare [--] SOURCE TARGET\n"},
        TInfoCase{"ShortHelp", {"-h"}, "usage: veltrane-cli compare"},
        TInfoCase{"HelpAfterCommand", {"compare", "--help"}, "usage: veltrane-cli compare"},
        TInfoCase{"HelpAmongSyncFlags", {"sync", "--all", "--help", "$S", "$T"}, "usage: "},
        TInfoCase{"HelpWithWrongArguments", {"copy", "--help"}, "usage: "},
        TInfoCase{"Version", {"--version"}, "veltrane-cli " VELTRANE_VERSION "\n"}),
    [](const auto& named) { return std::string(named.param.Name); });

TEST(CliInfo, HelpAfterDoubleDashIsAFolderName) {
  TTestTree tree;
  tree.File("--help/a.txt", "x", kNew);
  tree.File("T/a.txt", "old", kOld);
  // A root can begin with dashes only as a relative path, so the run has to start inside the tree.
  // The spawned program inherits the working directory, which also means that VELTRANE_CLI_PATH
  // must be absolute. The old directory is put back before anything is checked.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tree.Root());
  const TResult result = RunCli({"sync", "--all", "--", "--help", "T"});
  std::filesystem::current_path(before);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out.rfind("copied\t--help/a.txt\tT/a.txt\n", 0), 0u) << result.Out;
  EXPECT_EQ(tree.Read("T/a.txt"), "x");
}

// The note goes to stderr, so the rows on stdout stay clean for a script, and the status stays 0.
// With the target taken as empty, a.txt becomes a source-only row of four fields.
TEST(CliCompare, AMissingRootLooksEmptyWithANote) {
  TTestTree tree;
  tree.File("S/a.txt", "x", kNew);
  const TResult result = RunCli({"compare", tree.Path("S"), tree.Path("missing")});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err, "veltrane-cli: note: target root '" + tree.Path("missing") +
                            "' does not exist; it is compared as an empty folder\n");
  ASSERT_EQ(Lines(result.Out).size(), 1u);
  EXPECT_EQ(Fields(Lines(result.Out)[0]).size(), 4u);
}

// Root reads through permissions, so the run gives up its capabilities first.
TEST(CliCompare, AnUnreadableRootLooksEmptyWithANote) {
  TTestTree tree;
  tree.File("S/a.txt", "x", kNew);
  tree.File("T/a.txt", "x", kOld);
  tree.SetMode("T", 0);
  // Status, error text and number of rows are gathered in one string and checked only after the
  // capabilities and the folder's mode are back, so a failed check cannot leave the tree
  // unreadable. The expected "1 " in front is the status and the "1" at the end the single row.
  std::string err;
  {
    // Lasts for the block only; the child forked inside it starts without the capabilities too.
    const test::TWithoutCapabilities unprivileged;
    const TResult result = test::RunCliInChild({"compare", tree.Path("S"), tree.Path("T")});
    err =
        std::to_string(result.Status) + " " + result.Err + std::to_string(Lines(result.Out).size());
  }
  tree.SetMode("T", 0755);
  // Exit 1: a script must not take the rows of a folder it could not read for the whole truth.
  EXPECT_EQ(err, "1 veltrane-cli: note: target root '" + tree.Path("T") +
                     "' cannot be read; it is compared as an empty folder\n1");
}

// Neither "-S" nor "-T" may be taken for an option after "--". The folder -T does not exist, which
// only brings a note, so the run still succeeds and shows the source root as it was typed.
TEST(CliCompare, ARootAfterDoubleDashMayStartWithADash) {
  TTestTree tree;
  tree.File("-S/a.txt", "x", kNew);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tree.Root());
  const TResult result = RunCli({"compare", "--", "-S", "-T"});
  std::filesystem::current_path(before);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Fields(Lines(result.Out).at(0)).at(1), "-S");
}

struct TLocaleCase {
  const char* Name;
  const char* Locale;
  const char* Separators;  // date, date, time, time
};

class CliLocaleTest : public testing::TestWithParam<TLocaleCase> {};

// A locale of its own, compiled into the test's folder. German dates read 31.12.26; Japanese
// ones name their fields with whole characters, which no one-byte separator can show, so the
// plain '/' and ':' stand in.
TEST_P(CliLocaleTest, TimeTextsFollowTheLocalesSeparators) {
  TTestTree tree;
  const std::string locales = tree.Folder("locales");
  const std::string name = std::string(GetParam().Locale) + ".UTF-8";
  const std::string compile = "localedef -i " + std::string(GetParam().Locale) + " -f UTF-8 '" +
                              locales + "/" + name + "' >/dev/null 2>&1";
  // The exit code stands in bits 8 to 15 of the wait status, which the mask picks out.
  ASSERT_EQ(std::system(compile.c_str()) & 0xFF00, 0) << "localedef (Debian package locales)";
  tree.File("S/a.txt", "x", kNew);
  // LOCPATH makes glibc look for locales in the test's folder, and LC_ALL overrides the other
  // locale variables, so the machine's own settings do not matter. The target folder is missing,
  // which makes a.txt a source-only row with its time in the last field, 3.
  const TResult result =
      RunCli({"compare", tree.Path("S"), tree.Path("T")}, {"LOCPATH=" + locales, "LC_ALL=" + name});
  ASSERT_EQ(result.Status, 0) << result.Err;
  const std::string shown = Fields(Lines(result.Out).at(0)).at(3);
  // Six groups of two digits, four separators and one character between date and time make 17
  // bytes. The separators then stand at offsets 2, 5, 11 and 14; one of several bytes would
  // lengthen the text and shift those after it.
  EXPECT_EQ(shown.size(), 17u) << shown;
  EXPECT_EQ(shown.substr(2, 1) + shown.substr(5, 1) + shown.substr(11, 1) + shown.substr(14, 1),
            GetParam().Separators)
      << shown;
}

INSTANTIATE_TEST_SUITE_P(Locales, CliLocaleTest,
                         testing::Values(TLocaleCase{"German", "de_DE", "..::"},
                                         TLocaleCase{"Japanese", "ja_JP", "//::"}),
                         [](const auto& named) { return std::string(named.param.Name); });

// Each write to /dev/full fails for want of space. One short row may fit in an output buffer, so
// the error may first appear when the buffer is flushed at the end, and that must still give
// status 2.
TEST(CliCompare, AnOutputThatCannotBeWrittenIsAnError) {
  TTestTree tree;
  tree.File("S/a.txt", "x", kNew);
  const std::string command = std::string("'") + VELTRANE_CLI_PATH + "' compare '" +
                              tree.Path("S") + "' '" + tree.Path("T") + "' >/dev/full 2>/dev/null";
  const int status = std::system(command.c_str());
  // The status is that of the shell, which passes on the program's exit code; it can be read only
  // if the shell itself ended normally.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace veltrane
