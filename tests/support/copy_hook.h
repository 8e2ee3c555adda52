// Runs a test's own step inside every safe copy, at a chosen stage, for as long as it is in scope.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform.h"

namespace veltrane::test {

class TCopyHookScope {
 public:
  using TAction = std::function<void(TCopyStage stage, const std::string& to)>;
  explicit TCopyHookScope(TAction action) {
    Action() = std::move(action);
    SetCopyHook(&Run);
  }
  ~TCopyHookScope() {
    SetCopyHook(nullptr);
    Action() = nullptr;
  }
  TCopyHookScope(const TCopyHookScope&) = delete;
  TCopyHookScope& operator=(const TCopyHookScope&) = delete;

 private:
  static TAction& Action() {
    static TAction action;
    return action;
  }
  static void Run(TCopyStage stage, const std::string& to) { Action()(stage, to); }
};

}  // namespace veltrane::test
