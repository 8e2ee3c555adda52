// What the safe copy of both platforms shares: the one-step form and the hook for tests.
#include <atomic>

#include "platform.h"

namespace veltrane {

namespace {

std::atomic<TCopyHook> copyHook = nullptr;
std::atomic<TCallFault> callFault = nullptr;

}  // namespace

std::error_code CopyFileSafely(const std::string& from, const std::string& to, TFolderFlush flush) {
  TSafeCopy copy;
  if (std::error_code error = copy.Open(from, to)) {
    return error;
  }
  return copy.Commit(flush);
}

void SetCopyHook(TCopyHook hook) {
  copyHook.store(hook);
}

void CallCopyHook(TCopyStage stage, const std::string& to) {
  if (const TCopyHook hook = copyHook.load(std::memory_order_relaxed)) {
    hook(stage, to);
  }
}

void SetCallFault(TCallFault fault) {
  callFault.store(fault);
}

int InjectedFault(TCopyCall call) {
  const TCallFault fault = callFault.load(std::memory_order_relaxed);
  return fault != nullptr ? fault(call) : 0;
}

}  // namespace veltrane
