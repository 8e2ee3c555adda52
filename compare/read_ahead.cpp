#include "read_ahead.h"

#include <algorithm>
#include <exception>

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace veltrane {

#ifdef _WIN32

// The Win32 build does both parts on the calling thread, one after the other.

void ReadAhead(std::size_t count, std::size_t, const std::function<void(std::size_t)>& produce,
               const std::function<void(std::size_t)>& consume, THelperWork) {
  for (std::size_t i = 0; i < count; ++i) {
    produce(i);
    consume(i);
  }
}

void RunBeside(const std::function<void()>& here, const std::function<void()>& beside) {
  // Both run even when the first fails, as they would side by side.
  std::exception_ptr failure;
  try {
    here();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    beside();
  } catch (...) {
    if (!failure) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void RunBeside(const std::function<void()>& here,
               const std::function<void(const std::function<void()>& tell)>& beside,
               const std::function<void()>& heard) {
  RunBeside(here, [&] {
    beside(heard);
    heard();
  });
}

#else

namespace {

// Measured on the benchmark trees: lookups gain little past four helpers, and even on two cores
// two helpers beside the calling thread beat one (the kernel's part of a lookup then runs on both
// cores while the calling thread writes rows in between); flushes keep gaining up to about
// sixteen whatever the number of cores, since they wait on the disk.
constexpr unsigned kMinLookupHelpers = 2;
constexpr unsigned kMaxLookupHelpers = 4;
constexpr unsigned kFlushHelpers = 16;

std::size_t Helpers(THelperWork work) {
  if (work == THelperWork::Flushes) {
    return kFlushHelpers;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores, kMinLookupHelpers, kMaxLookupHelpers);
}

}  // namespace

void ReadAhead(std::size_t count, std::size_t lead, const std::function<void(std::size_t)>& produce,
               const std::function<void(std::size_t)>& consume, THelperWork work) {
  const std::size_t helpers = std::min({Helpers(work), count, lead});
  if (count < 2 || lead < 2) {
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

  std::vector<std::thread> threads;
  // Stops and joins the helpers on every way out, an exception from consume included.
  struct TJoin {
    std::vector<std::thread>& Threads;
    std::mutex& Mutex;
    bool& Stop;
    std::condition_variable& Consumed;
    ~TJoin() {
      {
        const std::lock_guard lock(Mutex);
        Stop = true;
      }
      Consumed.notify_all();
      for (std::thread& thread : Threads) {
        thread.join();
      }
    }
  } join{threads, mutex, stop, consumed};
  for (std::size_t h = 0; h < helpers; ++h) {
    threads.emplace_back(help);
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
    for (std::thread& thread : threads) {
      thread.join();
    }
    threads.clear();
    std::rethrow_exception(failure);
  }
}

void RunBeside(const std::function<void()>& here, const std::function<void()>& beside) {
  std::exception_ptr besideFailure;
  std::thread helper([&] {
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

#endif

}  // namespace veltrane
