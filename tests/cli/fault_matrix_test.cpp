// A sync disturbed in every way it can be, against real files: a write failing midway, files
// changed during a copy, signals at random moments, output that cannot be written, a folder
// swapped after the comparison. Whatever happens, every file is its old self or a complete copy
// with its source's time, and no temporary file is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "cli_runner.h"
#include "copy_hook.h"
#include "exfat_volume.h"
#include "named_cases.h"
#include "newer_source_pair.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TResult;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 9, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 9, 2, 8, 0, 0);
constexpr int kSmallFiles = 16;
constexpr int kBigFiles = 3;
constexpr std::size_t kBigSize = std::size_t{4} << 20;

// Source files newer than their target copies, small ones at the top and large ones below.
void MakePair(TTestTree& tree) {
  test::TNewerSourcePair{kSmallFiles, kBigFiles, kBigSize, kOld, kNew}.Make(tree);
}

struct TFileState {
  std::string Contents;
  std::int64_t Time;
  friend bool operator==(const TFileState&, const TFileState&) = default;
};
using TSnapshot = std::map<std::string, TFileState>;  // by path relative to the tree

TSnapshot Snapshot(const TTestTree& tree) {
  TSnapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      const std::string relative =
          std::filesystem::relative(entry.path(), tree.Root()).generic_string();
      files[relative] = {tree.Read(relative), tree.Time(relative)};
    }
  }
  return files;
}

std::string Counterpart(const std::string& path) {
  if (path.rfind("S/", 0) == 0) {
    return "T/" + path.substr(2);
  }
  if (path.rfind("T/", 0) == 0) {
    return "S/" + path.substr(2);
  }
  return {};
}

struct TFaultCase {
  const char* Name;
  // Runs one sync of S and T in `tree`, disturbing it; `run` counts the runs of the case.
  std::function<TResult(TTestTree& tree, int run)> Run;
  // What the program must have said about it.
  std::function<void(const TResult& result, TTestTree& tree)> Expect;
  int Runs = 1;
  // Files the case itself writes during the run, with what it writes.
  std::map<std::string, std::string> Edits;
  // A folder the case moves away during the run, and where it went.
  std::pair<std::string, std::string> Moved;
  std::function<void(TTestTree&)> Prepare;  // before the pair is made
  std::function<void(TTestTree&)> Cleanup;  // after the check
};

// The one check of every case: each file now is the file it was, a complete copy of its
// counterpart as that was (contents and time), or the case's own edit; nothing is missing; no
// temporary file is left.
void ExpectNothingLostOrTorn(const TFaultCase& fault, const TSnapshot& before,
                             const TSnapshot& after, const std::string& run) {
  for (const auto& [found, now] : after) {
    std::string path = found;
    if (!fault.Moved.second.empty() && path.rfind(fault.Moved.second, 0) == 0) {
      path = fault.Moved.first + path.substr(fault.Moved.second.size());
    }
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_NE(name.rfind(".veltrane-", 0), 0u) << run << ": a temporary file is left: " << found;
    if (const auto edit = fault.Edits.find(path);
        edit != fault.Edits.end() && edit->second == now.Contents) {
      continue;
    }
    if (const auto old = before.find(path); old != before.end() && old->second == now) {
      continue;
    }
    const auto source = before.find(Counterpart(path));
    EXPECT_TRUE(source != before.end() && source->second == now)
        << run << ": " << found << " is neither its old file nor a complete copy ("
        << now.Contents.size() << " bytes)";
  }
  for (const auto& [path, state] : before) {
    std::string now = path;
    if (!fault.Moved.first.empty() && path.rfind(fault.Moved.first, 0) == 0) {
      now = fault.Moved.second + path.substr(fault.Moved.first.size());
    }
    EXPECT_EQ(after.count(now), 1u) << run << ": " << path << " is gone";
  }
}

std::vector<std::string> SyncAll(const TTestTree& tree) {
  return {"sync", "--all", tree.Path("S"), tree.Path("T")};
}

test::TCliRun Cli(std::vector<std::string> args, test::TStdout out) {
  test::TCliRun run;
  run.Args = std::move(args);
  run.Out = out;
  return run;
}

// The lines of a sync's output that begin with `word`.
std::size_t LinesSaying(const TResult& result, const std::string& word, const std::string& reason) {
  std::size_t count = 0;
  for (const std::string& line : test::Lines(result.Out)) {
    const std::vector<std::string> fields = test::Fields(line);
    if (fields[0] == word && (reason.empty() || fields.back() == reason)) {
      ++count;
    }
  }
  return count;
}

// A hook step that runs once, on the copy into `destination` at `stage`.
test::TCopyHookScope::TAction AtCopy(TCopyStage stage, std::string destination,
                                     std::function<void()> step) {
  return [=](TCopyStage at, const std::string& to) {
    if (at == stage && to == destination) {
      step();
    }
  };
}

// A signal at a moment drawn anew for every run, from before the first copy to after the last.
// One the program found ignored at start (nohup, a background job of a script) ends nothing.
TFaultCase Interrupted(const char* name, int signal, bool ignored = false) {
  TFaultCase fault;
  fault.Name = name;
  fault.Runs = ignored ? 4 : 12;
  fault.Run = [=](TTestTree& tree, int run) {
    std::mt19937 moments(static_cast<unsigned>(signal * 100 + run));
    test::TCliRun cli;
    cli.Args = SyncAll(tree);
    cli.Signal = signal;
    cli.SignalAfterMicroseconds = std::uniform_int_distribution<unsigned>(0, 60000)(moments);
    if (ignored) {
      cli.Ignored = {signal};
    }
    return test::RunCli(cli);
  };
  fault.Expect = [=](const TResult& result, TTestTree&) {
    if (ignored) {
      EXPECT_EQ(result.Status, 0) << result.Err;
      EXPECT_EQ(test::Lines(result.Out).back(), "19 copied, 0 skipped, 0 failed");
    } else {
      EXPECT_TRUE(result.Signal == signal || result.Status == 0) << result.Status << result.Err;
    }
    EXPECT_EQ(result.Err, "");
  };
  return fault;
}

// Puts the pair's `side` ("S" or "T") on an exFAT volume, which matches names without regard to
// case and takes no anonymous temporary file: a fresh folder of the volume is bound over it for
// each run. The volume goes once the case's last run is checked.
TFaultCase OnExfat(TFaultCase fault, const char* name, const char* side) {
  struct TPlace {
    std::unique_ptr<test::TExfatVolume> Volume;
    std::string Folder;  // the run's folder on the volume
    std::string Bound;   // where it is bound in the tree
    int Runs = 0;
    // Unbinds the run's folder and removes it, so the runs need no more room than one.
    void Unbind() {
      if (!Bound.empty()) {
        umount2(Bound.c_str(), MNT_DETACH);
        Bound.clear();
      }
      if (!Folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
        Folder.clear();
      }
    }
    // A run that ended in an exception never reached its cleanup: the end of the tests does it.
    ~TPlace() { Unbind(); }
  };
  const auto place = std::make_shared<TPlace>();
  const int runs = fault.Runs;
  fault.Name = name;
  fault.Prepare = [=, prepare = fault.Prepare](TTestTree& tree) {
    if (const std::string reason = test::TExfatVolume::Unavailable(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    if (!place->Volume) {
      place->Volume = std::make_unique<test::TExfatVolume>();
    }
    place->Folder = place->Volume->Root() + "/run-" + std::to_string(place->Runs++);
    ASSERT_EQ(mkdir(place->Folder.c_str(), 0755), 0);
    tree.Folder(side);
    ASSERT_EQ(mount(place->Folder.c_str(), tree.Path(side).c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    place->Bound = tree.Path(side);
    if (prepare) {
      prepare(tree);
    }
  };
  fault.Cleanup = [=, cleanup = fault.Cleanup](TTestTree& tree) {
    if (cleanup) {
      cleanup(tree);
    }
    place->Unbind();
    if (place->Runs >= runs) {
      place->Volume.reset();
    }
  };
  return fault;
}

std::vector<TFaultCase> FaultCases() {
  std::vector<TFaultCase> cases;

  TFaultCase& undisturbed = cases.emplace_back();
  undisturbed.Name = "Undisturbed";
  undisturbed.Run = [](TTestTree& tree, int) { return test::RunCli(SyncAll(tree)); };
  undisturbed.Expect = [](const TResult& result, TTestTree& tree) {
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(test::Lines(result.Out).back(), "19 copied, 0 skipped, 0 failed");
    EXPECT_EQ(tree.Read("T/Sub/big-0.bin"), tree.Read("S/Sub/big-0.bin"));
  };

  TFaultCase& writeFails = cases.emplace_back();
  writeFails.Name = "WriteFailsMidway";
  writeFails.Run = [](TTestTree& tree, int) {
    return test::RunCliInChild(SyncAll(tree), [] {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  };
  writeFails.Expect = [](const TResult& result, TTestTree&) {
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(LinesSaying(result, "failed", std::strerror(EFBIG)), std::size_t{kBigFiles});
    EXPECT_EQ(LinesSaying(result, "copied", ""), std::size_t{kSmallFiles});
  };

  // The program itself under a file-size limit: only the copies that reach it fail.
  TFaultCase sizeLimited;
  sizeLimited.Name = "FileSizeLimit";
  sizeLimited.Run = [](TTestTree& tree, int) {
    test::TCliRun cli;
    cli.Args = SyncAll(tree);
    cli.FileSizeLimit = 1 << 20;
    return test::RunCli(cli);
  };
  sizeLimited.Expect = writeFails.Expect;
  cases.push_back(sizeLimited);
  cases.push_back(OnExfat(sizeLimited, "FileSizeLimitOntoExfat", "T"));

  TFaultCase& destinationEdited = cases.emplace_back();
  destinationEdited.Name = "DestinationEditedDuringCopy";
  destinationEdited.Edits = {{"T/Sub/big-1.bin", "saved by the user during the copy"}};
  destinationEdited.Run = [](TTestTree& tree, int) {
    const test::TCopyHookScope hook(AtCopy(TCopyStage::Written, tree.Path("T/Sub/big-1.bin"), [&] {
      tree.File("T/Sub/big-1.bin", "saved by the user during the copy");
    }));
    return test::RunCliInChild(SyncAll(tree));
  };
  destinationEdited.Expect = [](const TResult& result, TTestTree&) {
    EXPECT_EQ(result.Status, 0) << result.Out;
    EXPECT_EQ(LinesSaying(result, "skipped", "the destination changed while the copy was written"),
              1u);
  };

  // A save after the last look at the destination, just before it is replaced: by a rename, in
  // place, or of a file that was gone when the copy began.
  struct TLateSave {
    const char* Name;
    const char* Path;
    std::function<void(TTestTree& tree, const std::string& path, const std::string& text)> Save;
    bool GoneFirst = false;
  };
  const std::string kSaved = "saved by the user after the last look";
  for (const TLateSave& late : {
           TLateSave{"DestinationSavedByRenameAfterTheLastCheck", "T/Sub/big-1.bin",
                     [](TTestTree&tree, const std::string&path, const std::string&text) {
                       tree.File("saving", text);
                       std::filesystem::rename(tree.Path("saving"), tree.Path(path));
                     }},
           TLateSave{"DestinationSavedInPlaceAfterTheLastCheck", "T/small-3.txt",
                     [](TTestTree&tree, const std::string&path, const std::string&text) {
                       tree.File(path, text);
                     }},
           TLateSave{"DestinationCreatedAfterTheLastCheck", "T/small-5.txt",
                     [](TTestTree&tree, const std::string&path, const std::string&text) {
                       tree.File(path, text);
                     },
                     true},
       }) {
    TFaultCase& saved = cases.emplace_back();
    saved.Name = late.Name;
    saved.Edits = {{late.Path, kSaved}};
    saved.Run = [=](TTestTree& tree, int) {
      const std::string path = tree.Path(late.Path);
      const test::TCopyHookScope hook([&](TCopyStage stage, const std::string& to) {
        if (to == path && stage == TCopyStage::Opening && late.GoneFirst) {
          std::filesystem::remove(path);
        } else if (to == path && stage == TCopyStage::Checked) {
          late.Save(tree, late.Path, kSaved);
        }
      });
      return test::RunCliInChild(SyncAll(tree));
    };
    saved.Expect = [=](const TResult& result, TTestTree& tree) {
      EXPECT_EQ(result.Status, 0) << result.Out;
      EXPECT_EQ(
          LinesSaying(result, "skipped", "the destination changed while the copy was written"), 1u);
      EXPECT_EQ(tree.Read(late.Path), kSaved);
    };
  }
  cases.push_back(OnExfat(cases.back(), "DestinationCreatedAfterTheLastCheckOntoExfat", "T"));

  TFaultCase& sourceRewritten = cases.emplace_back();
  sourceRewritten.Name = "SourceRewrittenDuringCopy";
  sourceRewritten.Edits = {{"S/Sub/big-2.bin", "rewritten in place during the copy"}};
  sourceRewritten.Run = [](TTestTree& tree, int) {
    const test::TCopyHookScope hook(AtCopy(TCopyStage::Written, tree.Path("T/Sub/big-2.bin"), [&] {
      tree.File("S/Sub/big-2.bin", "rewritten in place during the copy");
    }));
    return test::RunCliInChild(SyncAll(tree));
  };
  sourceRewritten.Expect = [](const TResult& result, TTestTree& tree) {
    EXPECT_EQ(result.Status, 0) << result.Out;
    EXPECT_EQ(LinesSaying(result, "skipped", "the file to copy changed while it was read"), 1u);
    EXPECT_EQ(tree.Read("T/Sub/big-2.bin"), "old text of Sub/big-2.bin");
  };

  cases.push_back(Interrupted("Sigint", SIGINT));
  cases.push_back(Interrupted("Sigterm", SIGTERM));
  cases.push_back(Interrupted("Sighup", SIGHUP));
  cases.push_back(Interrupted("Sigquit", SIGQUIT));
  cases.push_back(Interrupted("SighupIgnoredAtStart", SIGHUP, true));
  cases.push_back(Interrupted("SigintIgnoredAtStart", SIGINT, true));

  TFaultCase& closedPipe = cases.emplace_back();
  closedPipe.Name = "ClosedPipe";
  closedPipe.Run = [](TTestTree& tree, int) {
    return test::RunCli(Cli(SyncAll(tree), test::TStdout::ClosedPipe));
  };
  closedPipe.Expect = [](const TResult& result, TTestTree&) {
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(test::Lines(result.Err).size(), 1u) << result.Err;
    EXPECT_EQ(result.Err.rfind("veltrane-cli: cannot write the output: ", 0), 0u) << result.Err;
  };

  TFaultCase& closedStdout = cases.emplace_back();
  closedStdout.Name = "ClosedStdout";
  closedStdout.Run = [](TTestTree& tree, int) {
    return test::RunCli(Cli(SyncAll(tree), test::TStdout::Closed));
  };
  closedStdout.Expect = [](const TResult& result, TTestTree& tree) {
    EXPECT_EQ(result.Status, 0) << result.Err;
    for (int n = 0; n < kSmallFiles; ++n) {
      const std::string name = "small-" + std::to_string(n) + ".txt";
      EXPECT_EQ(tree.Read("T/" + name), tree.Read("S/" + name));
    }
  };

  // Run as root over folders that others may write, a target folder replaced by a link just
  // after the comparison must not lead any copy into the folder the link names, nor a source
  // folder so replaced lead any copy out of it (a root-only folder, say).
  for (const char* side : {"T", "S"}) {
    TFaultCase& swapped = cases.emplace_back();
    const std::string sub = std::string(side) + "/Sub";
    swapped.Name = side == std::string("T") ? "SwappedFolder" : "SwappedSourceFolder";
    swapped.Moved = {sub + "/", sub + "-moved/"};
    // Older than the files to copy as a destination, newer as a source.
    const std::int64_t time = side == std::string("T") ? kOld : kNew + 100;
    swapped.Prepare = [time](TTestTree& tree) {
      for (int n = 0; n < kBigFiles; ++n) {
        tree.File("Elsewhere/big-" + std::to_string(n) + ".bin", "someone else's", time);
      }
    };
    swapped.Run = [sub](TTestTree& tree, int) {
      std::once_flag once;
      const test::TCopyHookScope hook([&](TCopyStage, const std::string&) {
        std::call_once(once, [&] {
          std::filesystem::rename(tree.Path(sub), tree.Path(sub + "-moved"));
          tree.Symlink(sub, tree.Path("Elsewhere"));
        });
      });
      return test::RunCliInChild(SyncAll(tree));
    };
    swapped.Expect = [](const TResult& result, TTestTree&) {
      EXPECT_EQ(result.Status, 1);
      EXPECT_EQ(LinesSaying(result, "failed",
                            "the destination folder is no longer the one that was compared"),
                std::size_t{kBigFiles});
      EXPECT_EQ(LinesSaying(result, "copied", ""), std::size_t{kSmallFiles});
    };
  }

  // An exFAT a.txt answers to the source's a.txt and to its A.txt, the only copy of its text:
  // A.txt must stay as it is.
  TFaultCase toExfat;
  toExfat.Prepare = [](TTestTree& tree) {
    tree.File("S/A.txt", "the only copy of this text", kOld);
    tree.File("S/a.txt", "newer", kNew);
    tree.File("T/a.txt", "newer", kNew);
  };
  toExfat.Run = [](TTestTree& tree, int) { return test::RunCli(SyncAll(tree)); };
  toExfat.Expect = [](const TResult& result, TTestTree& tree) {
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(test::Lines(result.Out).back(), "19 copied, 0 skipped, 0 failed");
    EXPECT_EQ(tree.Read("S/A.txt"), "the only copy of this text");
  };
  cases.push_back(OnExfat(toExfat, "OntoExfat", "T"));
  cases.push_back(OnExfat(Interrupted("", SIGINT), "SigintOntoExfat", "T"));

  TFaultCase fromExfat;
  fromExfat.Prepare = [](TTestTree& tree) {
    tree.File("S/notes.txt", "newer", kNew);
    tree.File("T/NOTES.TXT", "the only copy of this text", kOld);
    tree.File("T/notes.txt", "older", kOld);
  };
  fromExfat.Run = [](TTestTree& tree, int) { return test::RunCli(SyncAll(tree)); };
  fromExfat.Expect = [](const TResult& result, TTestTree& tree) {
    EXPECT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(test::Lines(result.Out).back(), "20 copied, 0 skipped, 0 failed");
    EXPECT_EQ(tree.Read("T/NOTES.TXT"), "the only copy of this text");
    EXPECT_EQ(tree.Read("T/notes.txt"), "newer");
  };
  cases.push_back(OnExfat(fromExfat, "FromExfat", "S"));

  return cases;
}

class FaultMatrixTest : public testing::TestWithParam<TFaultCase> {};

TEST_P(FaultMatrixTest, EveryFileIsItsOldSelfOrACompleteCopyAndNoTemporaryFileIsLeft) {
  const TFaultCase& fault = GetParam();
  for (int run = 0; run < fault.Runs; ++run) {
    TTestTree tree;
    if (fault.Prepare) {
      fault.Prepare(tree);
      if (IsSkipped() || HasFatalFailure()) {
        if (fault.Cleanup) {
          fault.Cleanup(tree);
        }
        return;
      }
    }
    MakePair(tree);
    const TSnapshot before = Snapshot(tree);
    const TResult result = fault.Run(tree, run);
    fault.Expect(result, tree);
    ExpectNothingLostOrTorn(fault, before, Snapshot(tree), "run " + std::to_string(run));
    if (fault.Cleanup) {
      fault.Cleanup(tree);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, testing::ValuesIn(FaultCases()),
                         [](const auto& named) { return std::string(named.param.Name); });

}  // namespace
}  // namespace veltrane
