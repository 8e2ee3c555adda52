// Every system call a copy makes, failed in turn: for each kind of call and each n, the nth call
// of that kind fails with EIO during a sync of a small tree. Whichever call fails, every row is
// failed with the system's reason or a complete copy, every destination is its old file or a
// complete copy, nothing is left behind but what a row names and says it holds, and the exit status
// says so. A few rows fail a second kind of call throughout once the first has failed, so that the
// cleanup after the first failure fails too.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "cli_runner.h"
#include "copy_hook.h"
#include "exfat_volume.h"
#include "named_cases.h"
#include "platform.h"
#include "sync_check.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;
using test::TTestTree;

const std::int64_t kOld = test::LocalTime(2026, 9, 1, 8, 0, 0);
const std::int64_t kNew = test::LocalTime(2026, 9, 2, 8, 0, 0);
// Larger than two of the copy's read buffers of 256 KiB, so that it takes several reads.
constexpr std::size_t kBigSize = 600 * 1024;

// What the runs' children count, in memory they share with the test: the calls made of each kind,
// and the one call to fail.
struct TCallCounts {
  std::atomic<unsigned> Made[kCopyCallKinds];
  std::atomic<int> Faulted;   // the kind of the call to fail, or -1
  std::atomic<unsigned> Nth;  // which call of that kind fails, the first being 1
  std::atomic<int> Refused;   // a kind every call of which says "not across these files", or -1
  std::atomic<int> Then;      // a kind every call of which fails once the one call has, or -1
  std::atomic<bool> Given;    // the one call has failed
};

TCallCounts& Counts() {
  static TCallCounts* const counts = [] {
    void* page = mmap(nullptr, sizeof(TCallCounts), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      std::abort();
    }
    return new (page) TCallCounts();
  }();
  return *counts;
}

// Called on the copies' threads, several at once.
int FailNth(TCopyCall call) {
  TCallCounts& counts = Counts();
  const int kind = static_cast<int>(call);
  const unsigned made = counts.Made[kind].fetch_add(1) + 1;
  if (kind == counts.Faulted.load() && made == counts.Nth.load()) {
    counts.Given = true;
    return EIO;
  }
  if (kind == counts.Then.load() && counts.Given.load()) {
    return EIO;
  }
  return kind == counts.Refused.load() ? EXDEV : 0;
}

// What one failed call must show.
enum class TShown {
  Row,           // exactly one row failed
  RowOrNote,     // one row failed, or one note on stderr (a call a folder flush makes too)
  AtMostOneRow,  // a row failed, or nothing did (an owner that cannot be kept is no failure)
  Note,          // one note on stderr, every row copied
  Some,          // rows failed or notes were written, at least one (a second failure hits any copy)
};

struct TCallCase {
  std::string Name;
  TCopyCall Call;
  TShown Shown;
  bool OntoExfat = false;
  int Refused = -1;           // a kind of call refused throughout, as a file system may
  int Then = -1;              // a kind of call failed throughout after the one call failed
  bool LeftoverTold = false;  // a temporary name may stay for good, where the output names it
};

struct TCallKind {
  const char* Name;
  TCopyCall Call;
  TShown Shown;
  bool LeftoverTold = false;
};

const TCallKind kCallKinds[] = {
    {"Open", TCopyCall::Open, TShown::Row},
    {"OpenFolder", TCopyCall::OpenFolder, TShown::RowOrNote},
    {"LookBefore", TCopyCall::LookBefore, TShown::Row},
    {"CreateTemporary", TCopyCall::CreateTemporary, TShown::Row},
    {"Read", TCopyCall::Read, TShown::Row},
    {"Write", TCopyCall::Write, TShown::Row},
    {"CopyRange", TCopyCall::CopyRange, TShown::Row},
    {"Fsync", TCopyCall::Fsync, TShown::Row},
    {"Metadata", TCopyCall::Metadata, TShown::AtMostOneRow},
    {"Link", TCopyCall::Link, TShown::Row},
    {"Rename", TCopyCall::Rename, TShown::Row},
    // After the exchange the user's old file is under the temporary name: where it cannot be
    // looked at or removed, it may have to stay there, said so.
    {"LookAfter", TCopyCall::LookAfter, TShown::Row, true},
    {"Unlink", TCopyCall::Unlink, TShown::RowOrNote, true},
    {"FlushFolder", TCopyCall::FlushFolder, TShown::Note},
};
static_assert(std::size(kCallKinds) == kCopyCallKinds, "a kind of call without a row");

std::vector<TCallCase> CallCases() {
  std::vector<TCallCase> cases;
  for (const bool exfat : {false, true}) {
    for (const TCallKind& kind : kCallKinds) {
      TCallCase& row = cases.emplace_back();
      row.Call = kind.Call;
      row.Shown = kind.Shown;
      row.OntoExfat = exfat;
      row.LeftoverTold = kind.LeftoverTold;
      row.Name = std::string(kind.Name) + (exfat ? "OntoExfat" : "");
      // Within one ext4 file system the kernel copies the bytes itself: reads and writes happen
      // only where it refuses to, as it does across file systems.
      if (!exfat && (kind.Call == TCopyCall::Read || kind.Call == TCopyCall::Write)) {
        row.Refused = static_cast<int>(TCopyCall::CopyRange);
        row.Name += "WithCopyRangeRefused";
      }
    }
  }
  // A second failure on the way back from the first: the copy's cleanup cannot be done either, and
  // what stays where must be said.
  const struct {
    const char* Name;
    TCopyCall First;
    TCopyCall Then;
  } kTwice[] = {
      // The file taken out by the exchange cannot be looked at, and then not be put back.
      {"LookAfterThenRename", TCopyCall::LookAfter, TCopyCall::Rename},
      {"LookAfterThenUnlink", TCopyCall::LookAfter, TCopyCall::Unlink},
      // Nor, once it is back, be told from the copy.
      {"LookAfterFromThenOn", TCopyCall::LookAfter, TCopyCall::LookAfter},
      // A copy that failed cannot remove its temporary file.
      {"RenameThenUnlink", TCopyCall::Rename, TCopyCall::Unlink},
      {"FsyncThenUnlink", TCopyCall::Fsync, TCopyCall::Unlink},
      {"WriteThenUnlink", TCopyCall::Write, TCopyCall::Unlink},
  };
  for (const auto& twice : kTwice) {
    TCallCase& row = cases.emplace_back();
    row.Name = twice.Name;
    row.Call = twice.First;
    row.Then = static_cast<int>(twice.Then);
    row.Shown = TShown::Some;
    row.LeftoverTold = true;
    if (twice.First == TCopyCall::Write) {
      row.Refused = static_cast<int>(TCopyCall::CopyRange);
    }
  }
  return cases;
}

// The small pair every run syncs: files newer at the source, one whose destination is removed
// just before its copy opens it, one in a subfolder, one larger than a read buffer, two with an
// extended attribute, one newer at the target, and one the same on both sides (never copied).
test::TSyncExpectation MakePair(TTestTree& source, TTestTree& target) {
  test::TSyncExpectation expected;
  const auto newerAtSource = [&](const std::string& path, const std::string& text, int n) {
    source.File(path, text, kNew + 2 * n);
    target.File(path, "old text of " + path, kOld);
    expected.Copies.push_back({source.Path(path), target.Path(path)});
  };
  newerAtSource("a.txt", "new text of a.txt", 0);
  newerAtSource("b.txt", "new text of b.txt", 1);
  newerAtSource("fresh.txt", "new text of fresh.txt", 2);
  expected.Copies.back().DestinationGone = true;
  newerAtSource("Sub/c.txt", "new text of Sub/c.txt", 3);
  newerAtSource("Sub/big.bin", std::string(kBigSize, 'b'), 4);
  // Extended attributes that go with the copy, so that setting them is among its calls.
  for (const char* path : {"a.txt", "Sub/big.bin"}) {
    EXPECT_EQ(setxattr(source.Path(path).c_str(), "user.veltrane-test", "kept", 4, 0), 0)
        << std::strerror(errno);
  }
  target.File("back.txt", "new text of back.txt", kNew);
  source.File("back.txt", "old text of back.txt", kOld);
  expected.Copies.push_back({target.Path("back.txt"), source.Path("back.txt")});
  source.File("same.txt", "the same text", kOld);
  target.File("same.txt", "the same text", kOld);
  expected.Folders = {target.Root(), target.Path("Sub"), source.Root()};
  return expected;
}

// The target's side of a run: a folder of its own on the exFAT volume, or a local tree.
class TTargetPlace {
 public:
  TTargetPlace(test::TExfatVolume* volume, int run) {
    if (volume != nullptr) {
      folder_ = volume->Root() + "/run-" + std::to_string(run);
      std::filesystem::create_directory(folder_);
      tree_ = std::make_unique<TTestTree>(folder_);
    } else {
      tree_ = std::make_unique<TTestTree>();
    }
  }
  ~TTargetPlace() {
    tree_.reset();
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  TTargetPlace(const TTargetPlace&) = delete;
  TTargetPlace& operator=(const TTargetPlace&) = delete;
  TTestTree& Tree() { return *tree_; }

 private:
  std::string folder_;
  std::unique_ptr<TTestTree> tree_;
};

// One sync of a fresh pair with the nth call of the row's kind failed (none when `nth` is 0),
// checked; returns how many calls of that kind the run made.
unsigned SyncFailingNth(const TCallCase& row, unsigned nth, test::TExfatVolume* volume) {
  SCOPED_TRACE(nth == 0 ? std::string("no call failed")
                        : "call " + std::to_string(nth) + " failed");
  TCallCounts& counts = Counts();
  for (std::atomic<unsigned>& made : counts.Made) {
    made = 0;
  }
  counts.Faulted = nth == 0 ? -1 : static_cast<int>(row.Call);
  counts.Nth = nth;
  counts.Refused = row.Refused;
  counts.Then = row.Then;
  counts.Given = false;

  TTestTree source;
  TTargetPlace place(volume, static_cast<int>(nth));
  TTestTree& target = place.Tree();
  test::TSyncExpectation expected = MakePair(source, target);
  expected.LeftoverTold = row.LeftoverTold;
  test::TFileStates before;
  test::ReadFiles(source.Root(), source.Root(), before);
  test::ReadFiles(target.Root(), target.Root(), before);
  const std::string gone = target.Path("fresh.txt");
  const test::TCopyHookScope hook([&](TCopyStage stage, const std::string& to) {
    if (stage == TCopyStage::Opening && to == gone) {
      std::filesystem::remove(gone);
    }
  });
  const test::TResult result = test::RunCliInChild({"sync", "--all", source.Root(), target.Root()},
                                                   [] { SetCallFault(&FailNth); });
  test::TFileStates after;
  test::ReadFiles(source.Root(), source.Root(), after);
  test::ReadFiles(target.Root(), target.Root(), after);
  const test::TSyncTold told =
      test::ExpectToldTruly(result, expected, before, after, nth == 0 ? "" : std::strerror(EIO));

  const unsigned made = counts.Made[static_cast<int>(row.Call)];
  const std::size_t notes = told.Notes.size();
  if (nth == 0 || made < nth) {
    EXPECT_EQ(told.Failed, 0u) << "nothing failed, yet:\n" << result.Out;
    EXPECT_EQ(notes, 0u) << result.Err;
    return made;
  }
  switch (row.Shown) {
    case TShown::Row:
      EXPECT_EQ(told.Failed, 1u) << result.Out;
      EXPECT_EQ(notes, 0u) << result.Err;
      break;
    case TShown::RowOrNote:
      EXPECT_EQ(told.Failed + notes, 1u) << result.Out << result.Err;
      break;
    case TShown::AtMostOneRow:
      EXPECT_LE(told.Failed, 1u) << result.Out;
      EXPECT_EQ(notes, 0u) << result.Err;
      break;
    case TShown::Note:
      EXPECT_EQ(told.Failed, 0u) << result.Out;
      EXPECT_EQ(notes, 1u) << result.Err;
      break;
    case TShown::Some:
      EXPECT_GE(told.Failed + notes, 1u) << result.Out << result.Err;
      break;
  }
  for (const std::string& note : told.Notes) {
    EXPECT_NE(note.find(std::strerror(EIO)), std::string::npos) << note;
  }
  return made;
}

class CopyCallFaultTest : public testing::TestWithParam<TCallCase> {};

TEST_P(CopyCallFaultTest, EachCallFailedInTurnFailsItsRowOrLeavesACompleteCopy) {
  const TCallCase& row = GetParam();
  std::unique_ptr<test::TExfatVolume> volume;
  if (row.OntoExfat) {
    if (const std::string reason = test::TExfatVolume::Unavailable(); !reason.empty()) {
      GTEST_SKIP() << reason;
    }
    volume = std::make_unique<test::TExfatVolume>();
  }
  // A run that fails nothing shows that the sync makes such calls at all, so that the runs below
  // each fail one.
  const unsigned calls = SyncFailingNth(row, 0, volume.get());
  ASSERT_GT(calls, 0u) << "the sync makes no call of this kind: the row would fail nothing";
  // Failing one call may change which later calls are made, so the runs go on until the nth call
  // is not made any more.
  for (unsigned nth = 1;; ++nth) {
    if (SyncFailingNth(row, nth, volume.get()) < nth) {
      break;
    }
    ASSERT_LT(nth, 4 * calls + 8) << "every failure brings more calls of this kind";
    if (HasFatalFailure()) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, CopyCallFaultTest, testing::ValuesIn(CallCases()),
                         [](const auto& named) { return named.param.Name; });

}  // namespace
}  // namespace veltrane
