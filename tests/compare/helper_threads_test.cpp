#include "helper_threads.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helper_kinds.h"
#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;

struct TWalk {
  const char* Name;
  std::size_t Count;
  std::size_t Lead;
  THelperWork Work;
};

class PipelineTest : public testing::TestWithParam<TWalk> {};

// Every item is produced once and consumed once, in order, after its own produce and never more
// than `lead` items behind the producers, so a slot i % lead is never overwritten early.
TEST_P(PipelineTest, ConsumesEveryItemInOrderAfterItsProduceWithinTheLead) {
  const TWalk walk = GetParam();
  std::vector<std::atomic<int>> produced(walk.Count);
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> aheadOfLead{false};
  std::vector<std::size_t> order;
  RunPipeline(
      walk.Count, walk.Lead,
      [&](std::size_t i) {
        if (i >= walk.Lead && consumed.load() < i - walk.Lead + 1) {
          aheadOfLead = true;
        }
        ++produced[i];
      },
      [&](std::size_t i) {
        EXPECT_EQ(produced[i].load(), 1) << "item " << i;
        order.push_back(i);
        consumed = i + 1;
      },
      walk.Work);
  EXPECT_FALSE(aheadOfLead);
  ASSERT_EQ(order.size(), walk.Count);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(produced[i].load(), 1);
  }
}

// The strongest wait a producer may make: produce(i) blocks until consume(i - 1) has returned, as
// the sync's copies do for earlier rows that touch the same file. Were items handed out in any
// other order than increasing, helpers would hold later items while the next one to consume had
// no helper left, and the walk would never end.
TEST_P(PipelineTest, ProducersMayWaitUntilEveryEarlierItemIsConsumed) {
  const TWalk walk = GetParam();
  std::mutex mutex;
  std::condition_variable advanced;
  std::size_t consumed = 0;
  std::size_t consumedBeforeProduced = 0;
  RunPipeline(
      walk.Count, walk.Lead,
      [&](std::size_t i) {
        std::unique_lock lock(mutex);
        advanced.wait(lock, [&] { return consumed >= i; });
        if (consumed != i) {
          ++consumedBeforeProduced;  // consume(i) cannot have run before produce(i) returned
        }
      },
      [&](std::size_t i) {
        {
          const std::lock_guard lock(mutex);
          consumed = i + 1;
        }
        advanced.notify_all();
      },
      walk.Work);
  EXPECT_EQ(consumed, walk.Count);
  EXPECT_EQ(consumedBeforeProduced, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, PipelineTest,
    testing::Values(TWalk{"Empty", 0, 8, THelperWork::Lookups},
                    TWalk{"OneItem", 1, 8, THelperWork::Lookups},
                    TWalk{"LeadOfOne", 50, 1, THelperWork::Lookups},
                    TWalk{"ManyLookups", 5000, 8, THelperWork::Lookups},
                    TWalk{"ManyFlushes", 5000, 64, THelperWork::Flushes},
                    TWalk{"FewerItemsThanHelpers", 3, 64, THelperWork::Flushes}),
    [](const testing::TestParamInfo<TWalk>& test) { return std::string(test.param.Name); });

struct TFailure {
  const char* Name;
  bool InProduce;
  std::size_t At;
};

class PipelineFailureTest : public testing::TestWithParam<TFailure> {};

// A failure on either side ends the walk with that exception, and nothing is consumed past it.
TEST_P(PipelineFailureTest, RethrowsAndStopsConsuming) {
  const TFailure failure = GetParam();
  std::size_t consumedPast = 0;
  EXPECT_THROW(RunPipeline(
                   1000, 16,
                   [&](std::size_t i) {
                     if (failure.InProduce && i == failure.At) {
                       throw std::runtime_error("produce");
                     }
                   },
                   [&](std::size_t i) {
                     if (i >= failure.At) {
                       ++consumedPast;
                     }
                     if (!failure.InProduce && i == failure.At) {
                       throw std::runtime_error("consume");
                     }
                   }),
               std::runtime_error);
  EXPECT_EQ(consumedPast, failure.InProduce ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PipelineFailureTest,
    testing::Values(TFailure{"FirstProduce", true, 0}, TFailure{"LaterProduce", true, 500},
                    TFailure{"FirstConsume", false, 0}, TFailure{"LaterConsume", false, 500}),
    [](const testing::TestParamInfo<TFailure>& test) { return std::string(test.param.Name); });

// A made-up tree: folder "r" has `fanOut` children "r/0".. while its depth is below `depth`, and
// child k of every third folder is the folder itself again (a link loop, by identity).
struct TMadeTree {
  std::size_t FanOut;
  std::size_t Depth;

  static std::size_t DepthOf(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
  }
  static TFileId IdOf(const std::string& path) { return {1, std::hash<std::string>{}(path) | 1}; }
  void Children(const std::string& path, std::vector<TWalkFolder>& children) const {
    if (DepthOf(path) >= Depth) {
      return;
    }
    for (std::size_t k = 0; k < FanOut; ++k) {
      const std::string child = path + "/" + std::to_string(k);
      const bool loop = k == 1 && path.size() % 3 == 0;
      children.push_back({child, loop ? IdOf(path) : IdOf(child)});
    }
  }
  void PreOrder(const std::string& path, std::vector<std::string>& out, bool root) const {
    if (!root) {
      out.push_back(path);
    }
    std::vector<TWalkFolder> children;
    Children(path, children);
    for (const TWalkFolder& child : children) {
      if (child.Id != IdOf(path)) {
        PreOrder(child.Path, out, false);
      }
    }
  }
};

// The walk's steady clock, the test's own while one is alive: time passes only as the reads say.
class TWalkClock {
 public:
  TWalkClock() {
    now_ = 0;
    SetWalkSteadyClock(Now);
  }
  ~TWalkClock() { SetWalkSteadyClock(nullptr); }
  TWalkClock(const TWalkClock&) = delete;
  TWalkClock& operator=(const TWalkClock&) = delete;

  static void Pass(std::chrono::microseconds time) { now_ += time.count(); }

 private:
  static std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::time_point{} + std::chrono::microseconds(now_.load());
  }
  static inline std::atomic<std::int64_t> now_{0};
};

// The threads that have read in a walk of `tree`. Past its first folders in walk order, a read
// waits until `wanted` threads have read (a disk that answers only once that many requests are in
// flight), so that a reader the walk starts late still finds folders to read, however the threads
// are scheduled. A walk with a lead below 8 visits each folder as soon as it is read, so its
// readers are then all stuck with the folder to visit next unread, as on a slow disk. A walk that
// never starts that many readers goes on a minute after the count began, and the count shows it.
class TReaders {
 public:
  TReaders(const TMadeTree& tree, std::size_t wanted)
      : wanted_(wanted), deadline_(std::chrono::steady_clock::now() + std::chrono::minutes(1)) {
    std::vector<std::string> order;
    tree.PreOrder("r", order, true);
    for (std::size_t at = kReadFreely; at < order.size(); ++at) {
      waiting_.insert(order[at]);
    }
  }

  void Read(const std::string& path) {
    std::unique_lock lock(mutex_);
    if (std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) == ids_.end()) {
      ids_.push_back(std::this_thread::get_id());
      joined_.notify_all();
    }
    if (waiting_.contains(path)) {
      joined_.wait_until(lock, deadline_, [&] { return ids_.size() >= wanted_; });
    }
  }
  std::size_t Count() {
    const std::lock_guard lock(mutex_);
    return ids_.size();
  }

 private:
  static constexpr std::size_t kReadFreely = 20;
  std::size_t wanted_;
  std::chrono::steady_clock::time_point deadline_;
  std::set<std::string> waiting_;
  std::mutex mutex_;
  std::condition_variable joined_;
  std::vector<std::thread::id> ids_;
};

struct TTreeWalk {
  const char* Name;
  TMadeTree Tree;
  std::size_t Lead;
  // A slow disk: each read takes this long, to the walk's clock and in fact, while its reader
  // sleeps; the walk then adds helpers as it goes.
  int ReadMicroseconds = 0;
  TWalkHelpers Start = TWalkHelpers::FromStart;
  // Whether the walk is given a finish step, which must then run for every folder but the root
  // between its read and its visit, in its slot.
  bool Finish = false;
};

class WalkTreeAheadTest : public testing::TestWithParam<TTreeWalk> {};

// Every folder is read once and visited once, in pre-order, after its own read, with its slot
// held by no other folder from its read until its visit; link loops are neither read nor visited.
TEST_P(WalkTreeAheadTest, VisitsEveryFolderInPreOrderOnceAfterItsReadInItsOwnSlot) {
  const TTreeWalk walk = GetParam();
  std::vector<std::string> expected;
  walk.Tree.PreOrder("r", expected, true);
  std::vector<std::atomic<int>> slotUsers(std::max<std::size_t>(walk.Lead, 1));
  std::atomic<bool> slotShared{false};
  std::mutex readMutex;
  std::vector<std::string> read;
  std::vector<std::string> finished;
  std::vector<std::string> visited;
  const bool slow = walk.ReadMicroseconds > 0;
  std::optional<TWalkClock> clock;
  if (slow) {
    clock.emplace();
  }
  TReaders readers(walk.Tree, slow ? 2 : 1);
  WalkTreeAhead(
      "r", TMadeTree::IdOf("r"), walk.Lead,
      [&](const std::string& path, const TFileId& id, bool isRoot, std::size_t slot,
          std::vector<TWalkFolder>& children) {
        EXPECT_EQ(id, TMadeTree::IdOf(path));
        EXPECT_EQ(isRoot, path == "r");
        EXPECT_TRUE(children.empty());
        if (!isRoot && ++slotUsers[slot] != 1) {  // the root is read but never visited
          slotShared = true;
        }
        {
          const std::lock_guard lock(readMutex);
          read.push_back(path);
        }
        if (slow) {
          TWalkClock::Pass(std::chrono::microseconds(walk.ReadMicroseconds));
          std::this_thread::sleep_for(std::chrono::microseconds(walk.ReadMicroseconds));
        }
        readers.Read(path);
        walk.Tree.Children(path, children);
      },
      [&](std::string& path, std::size_t slot) {
        {
          const std::lock_guard lock(readMutex);
          EXPECT_NE(std::find(read.begin(), read.end(), path), read.end()) << path;
          if (walk.Finish) {
            EXPECT_NE(std::find(finished.begin(), finished.end(), path), finished.end()) << path;
          }
        }
        visited.push_back(std::move(path));
        --slotUsers[slot];
      },
      walk.Start,
      walk.Finish ? TWalkFinish([&](const std::string& path, const TFileId& id, std::size_t slot) {
        EXPECT_EQ(id, TMadeTree::IdOf(path));
        EXPECT_EQ(slotUsers[slot].load(), 1) << path;
        const std::lock_guard lock(readMutex);
        EXPECT_NE(std::find(read.begin(), read.end(), path), read.end()) << path;
        finished.push_back(path);
      })
                  : TWalkFinish());
  EXPECT_FALSE(slotShared);
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(read.size(), expected.size() + 1);
  if (walk.Finish) {
    std::sort(finished.begin(), finished.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(finished, expected);  // each folder once, the root never
  }
  // A walk that starts alone must still get help where every read waits (a cold disk): each of
  // these takes longer than the walk lets a read take before it adds a helper.
  if (walk.Start == TWalkHelpers::WhenSlow && slow) {
    EXPECT_GT(readers.Count(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, WalkTreeAheadTest,
    testing::Values(
        TTreeWalk{"JustTheRoot", {3, 0}, 8}, TTreeWalk{"LeadOfOne", {3, 4}, 1},
        TTreeWalk{"LeadOfTwo", {3, 5}, 2}, TTreeWalk{"SmallLead", {4, 5}, 3},
        TTreeWalk{"WideAndShallow", {2000, 1}, 64}, TTreeWalk{"DeepAndNarrow", {1, 3000}, 64},
        TTreeWalk{"Bushy", {5, 5}, 64}, TTreeWalk{"SlowReads", {3, 4}, 64, 10000},
        TTreeWalk{"OneHelperMore", {5, 5}, 64, 0, TWalkHelpers::FromStartAndOneMore},
        TTreeWalk{"OneHelperMoreSmallLead", {4, 5}, 3, 0, TWalkHelpers::FromStartAndOneMore},
        TTreeWalk{"AloneUntilSlow", {5, 5}, 64, 0, TWalkHelpers::WhenSlow},
        TTreeWalk{"AloneUntilSlowDeepAndNarrow", {1, 3000}, 64, 0, TWalkHelpers::WhenSlow},
        TTreeWalk{"AloneUntilSlowSmallLead", {4, 5}, 3, 0, TWalkHelpers::WhenSlow},
        TTreeWalk{"AloneThenHelpedOnSlowReads", {3, 4}, 64, 10000, TWalkHelpers::WhenSlow},
        TTreeWalk{"FinishedBushy", {5, 5}, 64, 0, TWalkHelpers::FromStart, true},
        TTreeWalk{"FinishedSmallLead", {4, 5}, 3, 0, TWalkHelpers::FromStartAndOneMore, true},
        TTreeWalk{"FinishedLeadOfOne", {3, 4}, 1, 0, TWalkHelpers::FromStart, true},
        TTreeWalk{"FinishedAloneUntilSlow", {3, 4}, 64, 10000, TWalkHelpers::WhenSlow, true}),
    [](const testing::TestParamInfo<TTreeWalk>& test) { return std::string(test.param.Name); });

TEST(WalkTreeAhead, RethrowsAFailureOfAReadAFinishOrAVisitAndStops) {
  const TMadeTree tree{4, 4};
  // A walk that starts alone reads on the calling thread, so a failed read is thrown there.
  for (const TWalkHelpers start : {TWalkHelpers::FromStart, TWalkHelpers::WhenSlow}) {
    for (const char* const in : {"read", "finish", "visit"}) {
      const std::string_view where(in);
      std::atomic<int> visits{0};
      EXPECT_THROW(WalkTreeAhead(
                       "r", TMadeTree::IdOf("r"), 8,
                       [&](const std::string& path, const TFileId&, bool, std::size_t,
                           std::vector<TWalkFolder>& children) {
                         if (where == "read" && path == "r/2/3") {
                           throw std::runtime_error("read");
                         }
                         tree.Children(path, children);
                       },
                       [&](std::string& path, std::size_t) {
                         ++visits;
                         if (where == "visit" && path == "r/2/3") {
                           throw std::runtime_error("visit");
                         }
                       },
                       start,
                       [&](const std::string& path, const TFileId&, std::size_t) {
                         if (where == "finish" && path == "r/2/3") {
                           throw std::runtime_error("finish");
                         }
                       }),
                   std::runtime_error)
          << where;
      EXPECT_LT(visits.load(), 4 + 16 + 64 + 256);
    }
  }
}

// A folder's finish step does not hold back the walk below it: its children are handed to other
// helpers as soon as its read has listed them. Here the finish of r/0 waits until r/0/0 has been
// read; a walk that kept r/0's children back until its finish ended would never read it. The lead
// has room for every folder of the tree, so that no slot is missing for r/0/0 however far the
// helpers have read into r/1 and r/2 meanwhile. The wait gives up after a while only so that such
// a walk fails the test instead of hanging it.
TEST(WalkTreeAhead, AFolderBeingFinishedHasItsChildrenReadMeanwhile) {
  const TMadeTree tree{3, 3};  // 39 folders
  std::mutex mutex;
  std::condition_variable childRead;
  bool read = false;
  bool readWhileFinishing = false;
  WalkTreeAhead(
      "r", TMadeTree::IdOf("r"), 64,
      [&](const std::string& path, const TFileId&, bool, std::size_t,
          std::vector<TWalkFolder>& children) {
        tree.Children(path, children);
        if (path == "r/0/0") {
          const std::lock_guard lock(mutex);
          read = true;
          childRead.notify_all();
        }
      },
      [](std::string&, std::size_t) {}, TWalkHelpers::FromStart,
      [&](const std::string& path, const TFileId&, std::size_t) {
        if (path == "r/0") {
          std::unique_lock lock(mutex);
          readWhileFinishing =
              childRead.wait_for(lock, std::chrono::seconds(60), [&] { return read; });
        }
      });
  EXPECT_TRUE(readWhileFinishing);
}

TEST(RunBeside, RunsBothAndRethrowsTheFailureOfEitherAfterBothEnded) {
  std::atomic<int> ran{0};
  RunBeside([&] { ++ran; }, [&] { ++ran; });
  EXPECT_EQ(ran.load(), 2);

  std::atomic<bool> besideEnded{false};
  EXPECT_THROW(RunBeside([] { throw std::runtime_error("here"); }, [&] { besideEnded = true; }),
               std::runtime_error);
  EXPECT_TRUE(besideEnded);

  std::atomic<bool> hereEnded{false};
  EXPECT_THROW(RunBeside([&] { hereEnded = true; }, [] { throw std::runtime_error("beside"); }),
               std::runtime_error);
  EXPECT_TRUE(hereEnded);
}

TEST(RunBeside, WhatBesideTellsIsHeardOnTheCallingThreadLastAfterItEnded) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> besideEnded{false};
  int heard = 0;
  bool elsewhere = false;
  bool lastAfterTheEnd = false;
  RunBeside([] {},
            [&](const std::function<void()>& tell) {
              for (int i = 0; i < 100; ++i) {
                tell();
              }
              besideEnded = true;
            },
            [&] {
              ++heard;
              elsewhere = elsewhere || std::this_thread::get_id() != caller;
              lastAfterTheEnd = besideEnded;
            });
  EXPECT_GE(heard, 1);
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(lastAfterTheEnd);

  EXPECT_THROW(RunBeside([] {},
                         [](const std::function<void()>& tell) {
                           tell();
                           throw std::runtime_error("beside");
                         },
                         [] {}),
               std::runtime_error);
}

#ifdef __linux__
// Reads that wait for the disk get helpers past one reader a core too: where the process may use a
// single core, a walk whose every reader is stuck in a read adds one more. How long the reads take
// is the test's to say (the walk's clock), and the reads wait until the reader they want has come,
// so a busy machine cannot change the answer.
TEST(WalkTreeAhead, ReadsThatWaitGetHelpersOnASingleCore) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  ASSERT_EQ(UsableCores(), 1u);
  const TMadeTree tree{3, 4};
  for (const TWalkHelpers start : {TWalkHelpers::FromStart, TWalkHelpers::WhenSlow}) {
    const TWalkClock clock;
    // Two helpers start on one core, or none with WhenSlow (the caller reads alone).
    const std::size_t started = start == TWalkHelpers::WhenSlow ? 1u : 2u;
    TReaders readers(tree, started + 1);
    WalkTreeAhead(
        "r", TMadeTree::IdOf("r"), 4,
        [&](const std::string& path, const TFileId&, bool, std::size_t,
            std::vector<TWalkFolder>& children) {
          TWalkClock::Pass(std::chrono::milliseconds(10));
          readers.Read(path);
          tree.Children(path, children);
        },
        [](std::string&, std::size_t) {}, start);
    EXPECT_GT(readers.Count(), started);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

// The helpers that scan and look up work with a table of open files and credentials of their own:
// a handle the calling thread opened before is theirs too, and the credentials are the caller's,
// whichever way its keep-capabilities flag is set.
TEST(HelperThreads, HelpersSeeTheCallersHandlesAndHaveItsCredentials) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int callerKeep = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
  ASSERT_GE(callerKeep, 0);
  for (const int keep : {0, 1}) {
    ASSERT_EQ(prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0), 0);
    std::atomic<int> checked{0};
    std::atomic<int> wrong{0};
    const auto check = [&] {
      ++checked;
      if (fcntl(ends[0], F_GETFD) < 0 || prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0) != keep) {
        ++wrong;
      }
    };
    test::CheckOnEveryKindOfHelper(check);
    EXPECT_GT(checked.load(), 16 + 1) << "keep " << keep;
    EXPECT_EQ(wrong.load(), 0) << "keep " << keep;
    EXPECT_EQ(prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0), keep);
  }
  prctl(PR_SET_KEEPCAPS, callerKeep, 0, 0, 0);
  close(ends[0]);
  close(ends[1]);
}

// A way helpers are started, and whether they work with a table of open files of their own.
struct THelperKind {
  const char* Name;
  std::function<void(const std::function<void()>& onHelper)> Run;
  bool OwnTable;
};

// A pipeline of 32 items on helpers of `work`, each item calling onHelper.
std::function<void(const std::function<void()>&)> PipelineOf(THelperWork work) {
  return [work](const std::function<void()>& onHelper) {
    RunPipeline(
        32, 8, [&](std::size_t) { onHelper(); }, [](std::size_t) {}, work);
  };
}

class HelperTableTest : public testing::TestWithParam<THelperKind> {};

// A handle a helper with a table of its own opens is no handle on any other thread: neither on
// the calling thread, after the helpers ended, nor on another helper meanwhile. Helpers of copies
// share the process's table, so what they open is the caller's too.
TEST_P(HelperTableTest, AHelpersHandlesReachNoOtherThreadWhereItHasItsOwnTable) {
  struct TOpened {
    std::thread::id Thread;
    int Fd;
    struct stat File;
  };
  const auto same = [](int fd, const struct stat& file) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
  };
  const std::thread::id caller = std::this_thread::get_id();
  const test::TTestTree tree;
  std::mutex mutex;
  std::vector<TOpened> opened;
  std::size_t seenElsewhere = 0;
  GetParam().Run([&] {
    if (std::this_thread::get_id() == caller) {
      return;
    }
    const std::lock_guard lock(mutex);
    const std::string name = tree.Path("opened" + std::to_string(opened.size()));
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    for (const TOpened& other : opened) {
      if (other.Thread != std::this_thread::get_id() && same(other.Fd, other.File)) {
        ++seenElsewhere;
      }
    }
    TOpened& mine = opened.emplace_back(TOpened{std::this_thread::get_id(), fd, {}});
    ASSERT_EQ(fstat(fd, &mine.File), 0);
  });
  ASSERT_FALSE(opened.empty());
  std::size_t seenByCaller = 0;
  for (const TOpened& helper : opened) {
    if (same(helper.Fd, helper.File)) {
      ++seenByCaller;
      close(helper.Fd);
    }
  }
  if (GetParam().OwnTable) {
    EXPECT_EQ(seenByCaller, 0u);
    EXPECT_EQ(seenElsewhere, 0u);
  } else {
    EXPECT_EQ(seenByCaller, opened.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HelperTableTest,
    testing::Values(THelperKind{"PipelineOfLookups", PipelineOf(THelperWork::Lookups), true},
                    THelperKind{"PipelineOfRoundTrips", PipelineOf(THelperWork::RoundTrips), true},
                    THelperKind{"TreeWalk",
                                [](const std::function<void()>& onHelper) {
                                  const TMadeTree tree{3, 3};
                                  WalkTreeAhead(
                                      "r", TMadeTree::IdOf("r"), 8,
                                      [&](const std::string& path, const TFileId&, bool,
                                          std::size_t, std::vector<TWalkFolder>& children) {
                                        onHelper();
                                        tree.Children(path, children);
                                      },
                                      [](std::string&, std::size_t) {});
                                },
                                true},
                    THelperKind{
                        "BesideTheCaller",
                        [](const std::function<void()>& onHelper) { RunBeside([] {}, onHelper); },
                        true},
                    THelperKind{"PipelineOfFlushes", PipelineOf(THelperWork::Flushes), false}),
    [](const testing::TestParamInfo<THelperKind>& test) { return std::string(test.param.Name); });
#endif

}  // namespace
}  // namespace veltrane
