// A request to stop a long run (a comparison or a synchronisation) before its end: a front end
// sets it, typically from one of the run's progress calls, and the run's threads read it.
#pragma once

#include <atomic>

namespace veltrane {

class TStopRequest {
 public:
  // Asks the run to stop; it stays asked until Reset. Safe from any thread.
  void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
  bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
  void Reset() noexcept { requested_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_ = false;
};

}  // namespace veltrane
