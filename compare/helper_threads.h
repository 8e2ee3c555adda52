// The helper threads of the comparison and the synchronisation: a two-stage pipeline whose first
// stage (the file-system part: scans, lookups, copies) runs ahead on helpers while the calling
// thread does, in order, the part that must stay on it (writing rows, reporting); a walk of a tree
// ahead of its listing; and two jobs side by side. The results are those of doing every part on
// the calling thread, one after the other; only the waiting is overlapped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "directory_entry.h"

namespace veltrane {

// What the helpers of a walk mostly wait for: the kernel's work on cached folders (scans and
// lookups, where a few threads hide it and more only contend), a server's answers (lookups on a
// network mount, seen to wait: many more helpers than for Lookups, each with its own table of
// open files as for them) or the disk (copies that flush, where many overlapping flushes share the
// file system's journal commits).
enum class THelperWork { Lookups, RoundTrips, Flushes };

// A pipeline of two stages: calls produce(i) for every i in [0, count) on helper threads and
// consume(i) on the calling thread for i = 0, 1, ... in order, each after produce(i) has returned.
//
// Threads and order: the helpers take items one at a time in increasing order, so by the time
// produce(i) runs, every item j < i has been taken by a helper that runs produce(j) and takes
// nothing else until it returns. produce(i) starts only once consume(i - lead) has returned, so a
// caller can keep item i in slot i % lead. produce must touch nothing but the file system, its own
// slot and data it guards with its own lock.
//
// Waiting: produce(i) may block until consume(j) has returned for any j < i (everything before
// item i is then in hand or done, so the walk goes on). It must never wait for consume(i) or a
// later consume, nor for another produce that may itself be waiting for one.
//
// Handles: on Linux the helpers of THelperWork::Lookups and RoundTrips, those of WalkTreeAhead
// and the thread of RunBeside each have a table of open files of their own, so a handle one of
// them opens is no handle on any other thread; handles open before it started stay open for it
// too. Helpers of THelperWork::Flushes share the process's table.
//
// Failure: an exception from either stops the walk and is rethrown here once every helper has
// stopped; nothing is consumed after it. For THelperWork::Flushes in the Win32 build, or with
// fewer than two items or a lead below two, produce(i) and consume(i) simply alternate on this
// thread, which keeps every promise above.
void RunPipeline(std::size_t count, std::size_t lead,
                 const std::function<void(std::size_t)>& produce,
                 const std::function<void(std::size_t)>& consume,
                 THelperWork work = THelperWork::Lookups);

// A folder that a tree walk found: its path (JoinPath of its parent's path and its name) and its
// identity for the loop guard.
struct TWalkFolder {
  std::string Path;
  TFileId Id;
};

// Walks the folders below `root` in pre-order: every folder is read once by read(path, id, isRoot,
// slot, children) on a helper thread (`id` is the folder's identity as its parent's read gave it,
// `rootId` for the root), which appends the folder's subfolders to `children` (empty on entry) in
// the order they are to be walked, and is then handed to visit(path, slot) on the
// calling thread, each folder before its subfolders and after all that precede it. The root is
// read (isRoot true) but not visited. A child that is the same directory as the folder it was found
// in or one of that folder's ancestors (`rootId` for the root) is neither read nor visited: a link
// loop. `slot` < `lead` names the buffer that belongs to the folder from its read until its visit
// returns; at most `lead` folders are read ahead of the visits. The calling thread visits the read
// folders in runs, so a read must never wait for a visit. visit may move `path` away. An
// exception from either stops the walk and is rethrown here once every helper has stopped. A lead
// below 2 reads each folder on the calling thread just before its visit.
//
// Helpers join, one at a time up to a fixed number, while every reader is stuck in a
// read (a cold disk, a network share). With TWalkHelpers::WhenSlow the walk starts without
// helpers: the calling thread reads each folder itself just before its visit until reads take
// long. For a walk that runs beside other work, which keeps the cores busy.
// TWalkHelpers::FromStartAndOneMore starts one helper more than FromStart, for a walk whose reads
// read a second tree's folder as well.
enum class TWalkHelpers { FromStart, FromStartAndOneMore, WhenSlow };

// The clock a walk reads to tell how long the calling thread's own reads took: the steady clock,
// unless a test puts its own `clock` in its place (nullptr restores it), so that it decides how
// long the reads seem to take. The walk still waits for its helpers in real time.
void SetWalkSteadyClock(std::chrono::steady_clock::time_point (*clock)());

// WalkTreeAhead's finish(path, id, slot), where given, is the rest of a folder's read once its
// children are known: it runs right after read, on the same thread and before the visit, for
// every folder but the root, while the children it found may already be read by other helpers.
// So a read that costs many round trips after its listing does not hold back the walk below it.
using TWalkFinish =
    std::function<void(const std::string& path, const TFileId& id, std::size_t slot)>;
void WalkTreeAhead(
    std::string_view root, TFileId rootId, std::size_t lead,
    const std::function<void(const std::string& path, const TFileId& id, bool isRoot,
                             std::size_t slot, std::vector<TWalkFolder>& children)>& read,
    const std::function<void(std::string& path, std::size_t slot)>& visit,
    TWalkHelpers start = TWalkHelpers::FromStart, const TWalkFinish& finish = nullptr);

// Runs `beside` on a helper thread while `here` runs on the calling thread, and returns when both
// have ended; the first exception of either is rethrown after both have ended.
void RunBeside(const std::function<void()>& here, const std::function<void()>& beside);

// The same, and `beside` may call the `tell` it is handed, on its own thread, to have `heard`
// called on the calling thread: after `here` has returned, once for each burst of tells while the
// calling thread waits for `beside` to end, and once when it has ended. Tells that come while
// `here` runs are heard once after it. Without threads `tell` calls `heard` at once.
void RunBeside(const std::function<void()>& here,
               const std::function<void(const std::function<void()>& tell)>& beside,
               const std::function<void()>& heard);

}  // namespace veltrane
