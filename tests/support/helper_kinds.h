// Runs a check on each kind of helper thread the comparison starts, for tests of what helpers
// take over from the thread that starts them.
#pragma once

#include <functional>

namespace veltrane::test {

// Calls `check` on the helpers of a pipeline of 16 items (some of the calls may run on the
// calling thread), on every folder of a small tree walk read ahead on helpers (7 folders), and
// once on the thread of RunBeside: 24 calls in all.
void CheckOnEveryKindOfHelper(const std::function<void()>& check);

}  // namespace veltrane::test
