#include "helper_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "folder_failures.h"
#include "platform.h"

namespace veltrane {

namespace {

// A folder of a tree walk, from the moment it is found until it is visited. `Chain` holds the
// identities of its ancestors and its own, root first, for the loop guard of its children.
struct TWalkNode {
  std::string Path;
  std::vector<TFileId> Chain;
  bool Root = false;
  enum class TState { Unread, Reading, Read } State = TState::Unread;
  std::size_t Slot = 0;
};

bool InChain(const std::vector<TFileId>& chain, const TFileId& id) {
  return id.Known() && std::find(chain.begin(), chain.end(), id) != chain.end();
}

// The nodes of the children that `node` was found to hold, in walk order, for putting right after
// it; made apart from the list of pending folders, so without holding its lock.
void MakeChildren(const TWalkNode& node, std::vector<TWalkFolder>& children,
                  std::list<TWalkNode>& nodes) {
  for (TWalkFolder& child : children) {
    if (InChain(node.Chain, child.Id)) {
      continue;  // a link back up the tree: entering it would never end
    }
    TWalkNode& added = nodes.emplace_back();
    added.Path = std::move(child.Path);
    added.Chain.reserve(node.Chain.size() + 1);
    added.Chain = node.Chain;
    added.Chain.push_back(child.Id);
  }
  children.clear();
}

std::list<TWalkNode> RootNode(std::string_view root, TFileId rootId) {
  std::list<TWalkNode> pending(1);
  pending.front().Path.assign(root);
  pending.front().Chain.push_back(rootId);
  pending.front().Root = true;
  return pending;
}

// Reads and visits every folder on the calling thread, one after the other, in slot 0.
void WalkTreeHere(std::string_view root, TFileId rootId,
                  const std::function<void(const std::string&, const TFileId&, bool, std::size_t,
                                           std::vector<TWalkFolder>&)>& read,
                  const std::function<void(std::string&, std::size_t)>& visit,
                  const TWalkFinish& finish) {
  std::list<TWalkNode> pending = RootNode(root, rootId);
  std::vector<TWalkFolder> children;
  std::list<TWalkNode> found;
  while (!pending.empty()) {
    const auto front = pending.begin();
    read(front->Path, front->Chain.back(), front->Root, 0, children);
    if (finish && !front->Root) {
      finish(front->Path, front->Chain.back(), 0);
    }
    MakeChildren(*front, children, found);
    pending.splice(std::next(front), found);
    if (!front->Root) {
      visit(front->Path, 0);
    }
    pending.erase(front);
  }
}

// What a helper takes over from the thread that starts it, captured as it is started: for
// scans and lookups, a table of open files and credentials of its own, and on every helper the
// caller's root handles and the notes of folders that could not be read.
struct TCallerContext {
  bool OwnFiles = false;
  const TRootHandles* Roots = TRootHandles::Current();
  TReadFailures* ReadFailures = TReadFailures::Current();

  void Enter() const {
    if (OwnFiles) {
      UseOwnFilesAndCredentials();
    }
    TRootHandles::Use(Roots);
    TReadFailures::Use(ReadFailures);
  }
};

// Measured on the benchmark trees (bench/run, sections compare, pinned and sync): lookups gain
// little past four helpers, and even on two cores two helpers beside the calling thread beat one
// (the kernel's part of a lookup then runs on both cores while the calling thread writes rows in
// between); flushes keep gaining up to about sixteen whatever the number of cores, since they
// wait on the disk.
constexpr unsigned kMinLookupHelpers = 2;
constexpr unsigned kMaxLookupHelpers = 4;
// The helper threads of one call, stopped and joined on every way out of it, an exception
// included: `stop` is set under `mutex`, then `wake` is woken so that waiting helpers see it.
class THelperThreads {
 public:
  // Helpers of lookups work with their own table of open files and credentials; those of copies,
  // which may hand handles from thread to thread, share the process's.
  THelperThreads(std::mutex& mutex, bool& stop, std::condition_variable& wake, THelperWork work)
      : mutex_(mutex), stop_(stop), wake_(wake), ownFiles_(work != THelperWork::Flushes) {}
  ~THelperThreads() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    Join();
  }
  THelperThreads(const THelperThreads&) = delete;
  THelperThreads& operator=(const THelperThreads&) = delete;

  template <class TWork>
  void Start(const TWork& work) {
    threads_.emplace_back([work, caller = TCallerContext{ownFiles_}] {
      caller.Enter();
      work();
    });
  }
  std::size_t Count() const { return threads_.size(); }
  // Waits for every helper to return; they must have been told to stop.
  void Join() {
    for (std::thread& thread : threads_) {
      thread.join();
    }
    threads_.clear();
  }

 private:
  std::mutex& mutex_;
  bool& stop_;
  std::condition_variable& wake_;
  bool ownFiles_;
  std::vector<std::thread> threads_;
};

constexpr unsigned kFlushHelpers = 16;

// A tree walk starts with the lookup helpers and adds one, up to kMaxWalkHelpers, each time the
// folder to visit next has waited this long while every helper was reading. Against a server
// that answers after a millisecond, a nested tree of 100,000 files took half as long with 32
// readers as with 16, and longer again with 64 (bench/run, section latency).
constexpr auto kSlowRead = std::chrono::milliseconds(2);
constexpr std::size_t kMaxWalkHelpers = 32;

std::atomic<std::chrono::steady_clock::time_point (*)()> walkSteadyClock{nullptr};

std::chrono::steady_clock::time_point WalkNow() {
  const auto clock = walkSteadyClock.load();
  return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

std::size_t Helpers(THelperWork work) {
  if (work == THelperWork::Flushes) {
    return kFlushHelpers;
  }
  if (work == THelperWork::RoundTrips) {
    return kRoundTripsAtOnce;
  }
  return std::clamp(UsableCores(), kMinLookupHelpers, kMaxLookupHelpers);
}

}  // namespace

void RunPipeline(std::size_t count, std::size_t lead,
                 const std::function<void(std::size_t)>& produce,
                 const std::function<void(std::size_t)>& consume, THelperWork work) {
  const std::size_t helpers = std::min({Helpers(work), count, lead});
  const bool alone = work == THelperWork::Flushes && !kCopiesMayOverlap;
  if (count < 2 || lead < 2 || alone) {
    for (std::size_t i = 0; i < count; ++i) {
      produce(i);
      consume(i);
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable produced;  // the caller waits here for its next item
  std::condition_variable consumed;  // helpers wait here for a free slot
  std::vector<std::size_t> readyItem(lead, static_cast<std::size_t>(-1));
  std::size_t next = 0;  // the next item a helper takes
  std::size_t done = 0;  // items consumed
  bool stop = false;
  std::exception_ptr failure;

  const auto help = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      consumed.wait(lock, [&] { return stop || next >= count || next < done + lead; });
      if (stop || next >= count) {
        return;
      }
      const std::size_t item = next++;
      lock.unlock();
      try {
        produce(item);
      } catch (...) {
        lock.lock();
        if (!failure) {
          failure = std::current_exception();
        }
        stop = true;
        produced.notify_all();
        consumed.notify_all();
        return;
      }
      lock.lock();
      readyItem[item % lead] = item;
      produced.notify_one();
    }
  };

  THelperThreads threads(mutex, stop, consumed, work);
  for (std::size_t h = 0; h < helpers; ++h) {
    threads.Start(help);
  }

  for (std::size_t item = 0; item < count; ++item) {
    {
      std::unique_lock lock(mutex);
      produced.wait(lock, [&] { return stop || readyItem[item % lead] == item; });
      if (failure) {
        break;
      }
    }
    consume(item);
    {
      const std::lock_guard lock(mutex);
      done = item + 1;
    }
    consumed.notify_all();
  }
  if (failure) {
    threads.Join();
    std::rethrow_exception(failure);
  }
}

void SetWalkSteadyClock(std::chrono::steady_clock::time_point (*clock)()) {
  walkSteadyClock = clock;
}

void WalkTreeAhead(std::string_view root, TFileId rootId, std::size_t lead,
                   const std::function<void(const std::string&, const TFileId&, bool, std::size_t,
                                            std::vector<TWalkFolder>&)>& read,
                   const std::function<void(std::string&, std::size_t)>& visit, TWalkHelpers start,
                   const TWalkFinish& finish) {
  const bool callerReads = start == TWalkHelpers::WhenSlow;
  const std::size_t more = start == TWalkHelpers::FromStartAndOneMore ? 1 : 0;
  const std::size_t helpers =
      callerReads ? 0 : std::min(Helpers(THelperWork::Lookups) + more, lead);
  if (lead < 2) {
    WalkTreeHere(root, rootId, read, visit, finish);
    return;
  }
  // The calling thread is woken for a run of read folders at a time, not for every one: a wake
  // costs about as much as reading a small folder.
  const std::size_t batch = std::max<std::size_t>(1, lead / 4);

  std::mutex mutex;
  std::condition_variable wasRead;  // the caller waits here for the next folders to visit
  std::condition_variable moved;    // helpers wait here for a folder to read and a slot for it
  std::list<TWalkNode> pending = RootNode(root, rootId);  // found and not yet visited, pre-order
  // Free slots. The last one is kept for the folder to be visited next, so the helpers can never
  // fill every slot with folders further on while that one waits to be read.
  std::vector<std::size_t> freeSlots;
  for (std::size_t slot = lead; slot-- > 0;) {
    freeSlots.push_back(slot);
  }
  bool stop = false;
  std::size_t reading = 0;  // folders being read by helpers right now
  std::size_t idle = 0;     // helpers waiting for a folder to read
  std::exception_ptr failure;

  // The first unread folder that may be read now, or pending.end().
  const auto nextToRead = [&] {
    std::size_t position = 0;
    for (auto node = pending.begin(); node != pending.end() && position < lead;
         ++node, ++position) {
      if (node->State == TWalkNode::TState::Unread) {
        return freeSlots.size() > 1 || (position == 0 && !freeSlots.empty()) ? node : pending.end();
      }
    }
    return pending.end();
  };

  // Whether the caller should visit now: the folder to visit next is read and either a whole
  // batch after it is too, or no read is under way or could start that would lengthen the run.
  const auto mayVisit = [&] {
    if (stop || pending.empty()) {
      return true;
    }
    std::size_t run = 0;
    for (auto node = pending.begin();
         run < batch && node != pending.end() && node->State == TWalkNode::TState::Read; ++node) {
      ++run;
    }
    return run == batch || (run > 0 && reading == 0 && nextToRead() == pending.end());
  };

  // Under the lock: a folder taken for reading gets a slot; a folder read gets its children right
  // after it, which keeps `pending` in pre-order, and an idle helper is told of them.
  const auto startReading = [&](TWalkNode& node) {
    node.State = TWalkNode::TState::Reading;
    node.Slot = freeSlots.back();
    freeSlots.pop_back();
  };
  const auto putChildren = [&](std::list<TWalkNode>::iterator node, std::list<TWalkNode>& found) {
    const bool foundAny = !found.empty();
    pending.splice(std::next(node), found);
    if (foundAny && idle > 0) {
      moved.notify_one();  // the children may be read now
    }
  };
  // Reads `node`, taken for reading, with `lock` released; returns with it held. The children go
  // in line as soon as the read has listed them, before the finish step. The node stays where it
  // is while it is being read: only read folders are visited.
  const auto readNode = [&](std::list<TWalkNode>::iterator node, std::unique_lock<std::mutex>& lock,
                            std::vector<TWalkFolder>& children, std::list<TWalkNode>& found) {
    read(node->Path, node->Chain.back(), node->Root, node->Slot, children);
    MakeChildren(*node, children, found);
    lock.lock();
    putChildren(node, found);
    if (finish && !node->Root) {
      lock.unlock();
      finish(node->Path, node->Chain.back(), node->Slot);
      lock.lock();
    }
  };

  const auto help = [&] {
    std::vector<TWalkFolder> children;
    std::list<TWalkNode> found;
    std::unique_lock lock(mutex);
    while (true) {
      auto node = nextToRead();
      if (node == pending.end() && !stop && !pending.empty()) {
        ++idle;
        moved.wait(lock, [&] {
          if (stop || pending.empty()) {
            return true;
          }
          node = nextToRead();
          return node != pending.end();
        });
        --idle;
      }
      if (stop || pending.empty()) {
        return;
      }
      startReading(*node);
      ++reading;
      if (idle > 0 && nextToRead() != pending.end()) {
        moved.notify_one();  // that one wakes the next in turn while there is more to read
      }
      lock.unlock();
      try {
        readNode(node, lock, children, found);
      } catch (...) {
        if (!lock.owns_lock()) {
          lock.lock();
        }
        if (!failure) {
          failure = std::current_exception();
        }
        stop = true;
        wasRead.notify_all();
        moved.notify_all();
        return;
      }
      --reading;
      node->State = TWalkNode::TState::Read;
      // A caller that reads too visits whatever is read, not only whole runs.
      if (mayVisit() || (callerReads && node == pending.begin())) {
        wasRead.notify_one();
      }
    }
  };

  THelperThreads threads(mutex, stop, moved, THelperWork::Lookups);
  for (std::size_t h = 0; h < helpers; ++h) {
    threads.Start(help);
  }

  // Where the caller reads too, it visits whatever is read without waiting for a whole run (it
  // was not woken for it), and reads the folder to visit next itself when no helper has taken it.
  const auto callerMayGo = [&] {
    return mayVisit() || (callerReads && (pending.front().State == TWalkNode::TState::Read ||
                                          (pending.front().State == TWalkNode::TState::Unread &&
                                           nextToRead() == pending.begin())));
  };
  // The disk is what the reads wait for (a cold cache, a USB disk, a network share) when every
  // helper is stuck in one and more folders could be read; it answers sooner with more requests
  // in flight.
  const auto addHelperIfAllWait = [&] {
    if (reading == threads.Count() && threads.Count() < kMaxWalkHelpers &&
        nextToRead() != pending.end()) {
      threads.Start(help);
    }
  };
  std::vector<TWalkFolder> children;
  std::list<TWalkNode> found;
  std::list<TWalkNode> visiting;
  while (true) {
    std::unique_lock lock(mutex);
    while (!wasRead.wait_for(lock, kSlowRead, callerMayGo)) {
      // The folder to visit next has waited a while.
      if (pending.front().State != TWalkNode::TState::Read) {
        addHelperIfAllWait();
      }
    }
    if (failure || pending.empty()) {
      break;
    }
    if (pending.front().State == TWalkNode::TState::Unread) {
      const auto node = pending.begin();
      startReading(*node);
      lock.unlock();
      const auto began = WalkNow();
      readNode(node, lock, children, found);
      node->State = TWalkNode::TState::Read;
      if (WalkNow() - began >= kSlowRead) {
        addHelperIfAllWait();
      }
      continue;
    }
    auto runEnd = pending.begin();
    while (runEnd != pending.end() && runEnd->State == TWalkNode::TState::Read) {
      ++runEnd;
    }
    visiting.splice(visiting.end(), pending, pending.begin(), runEnd);
    lock.unlock();
    for (TWalkNode& node : visiting) {
      if (!node.Root) {
        visit(node.Path, node.Slot);
      }
    }
    lock.lock();
    for (const TWalkNode& node : visiting) {
      freeSlots.push_back(node.Slot);
    }
    if (idle > 0 && nextToRead() != pending.end()) {
      moved.notify_one();  // more folders may be read now
    }
    lock.unlock();
    visiting.clear();
  }
  if (failure) {
    threads.Join();
    std::rethrow_exception(failure);
  }
}

void RunBeside(const std::function<void()>& here, const std::function<void()>& beside) {
  std::exception_ptr besideFailure;
  std::thread helper([&, caller = TCallerContext{true}] {
    caller.Enter();
    try {
      beside();
    } catch (...) {
      besideFailure = std::current_exception();
    }
  });
  try {
    here();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (besideFailure) {
    std::rethrow_exception(besideFailure);
  }
}

void RunBeside(const std::function<void()>& here,
               const std::function<void(const std::function<void()>& tell)>& beside,
               const std::function<void()>& heard) {
  std::mutex mutex;
  std::condition_variable changed;
  bool news = false;
  bool ended = false;
  const std::function<void()> tell = [&] {
    const std::lock_guard lock(mutex);
    if (!news) {
      news = true;
      changed.notify_one();
    }
  };
  const auto end = [&] {
    const std::lock_guard lock(mutex);
    ended = true;
    changed.notify_one();
  };
  RunBeside(
      [&] {
        here();
        std::unique_lock lock(mutex);
        for (;;) {
          changed.wait(lock, [&] { return news || ended; });
          const bool last = ended;
          news = false;
          lock.unlock();
          heard();
          if (last) {
            return;
          }
          lock.lock();
        }
      },
      [&] {
        try {
          beside(tell);
        } catch (...) {
          end();
          throw;
        }
        end();
      });
}

}  // namespace veltrane
