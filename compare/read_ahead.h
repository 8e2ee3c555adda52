// Letting the file-system part of a long walk run ahead on helper threads while the calling
// thread does, in order, the part that must stay on it (writing rows, reporting). The results are
// those of doing both parts item by item on the calling thread; only the waiting is overlapped.
#pragma once

#include <cstddef>
#include <functional>

namespace veltrane {

// What the helpers of a walk mostly wait for: the kernel's work on cached folders (scans and
// lookups, where a few threads hide it and more only contend) or the disk (copies that flush,
// where many overlapping flushes share the file system's journal commits).
enum class THelperWork { Lookups, Flushes };

// Calls produce(i) for every i in [0, count) on helper threads and consume(i) on the calling
// thread for i = 0, 1, ... in order, each after produce(i) has returned. produce(i) starts only
// once consume(i - lead) has returned, so a caller can keep item i in slot i % lead. produce must
// touch nothing but the file system and its own slot. An exception from either stops the walk and
// is rethrown here once every helper has stopped. In the Win32 build, which keeps to one thread,
// or when there is only one item, produce(i) and consume(i) simply alternate on this thread.
void ReadAhead(std::size_t count, std::size_t lead, const std::function<void(std::size_t)>& produce,
               const std::function<void(std::size_t)>& consume,
               THelperWork work = THelperWork::Lookups);

// Runs `beside` on a helper thread while `here` runs on the calling thread, and returns when both
// have ended; the first exception of either is rethrown after both have ended. Without threads
// `here` runs first, then `beside`.
void RunBeside(const std::function<void()>& here, const std::function<void()>& beside);

}  // namespace veltrane
