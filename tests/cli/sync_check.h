// The one check of a sync that something went wrong in: what it printed for each copy against
// the files that copy names, every file against its state before the run, and the exit status
// against what was printed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace veltrane::test {

struct TFileState {
  std::string Contents;
  std::int64_t Time = 0;
  friend bool operator==(const TFileState&, const TFileState&) = default;
};
// Files by the path a run of the program names them by.
using TFileStates = std::map<std::string, TFileState>;

// Adds every regular file below `folder` to `files`, named `shownAs` + "/" + its path below the
// folder: `shownAs` is `folder` itself, or where the run sees it (a mount of it elsewhere).
void ReadFiles(const std::string& folder, const std::string& shownAs, TFileStates& files);

// One copy a sync is asked to make, by the paths it prints.
struct TAskedCopy {
  std::string From;
  std::string To;
  bool DestinationGone = false;  // removed after the comparison, before the copy opened it
};

// A file that a failed row says it left beside its destination, and what the row says it holds.
struct TToldLeftover {
  enum TKind { Copy, Replaced, Unknown };
  const TAskedCopy* Row = nullptr;
  TKind Kind = Copy;
};

// What the run said it did.
struct TSyncTold {
  std::size_t Copied = 0;
  std::size_t Failed = 0;
  std::vector<std::string> Notes;  // the lines on stderr
  // By the path the leftover has, in its destination's folder.
  std::map<std::string, TToldLeftover> Leftovers;
};

struct TSyncExpectation {
  std::vector<TAskedCopy> Copies;
  // The folders copies go into: every note on stderr names one of them.
  std::vector<std::string> Folders;
  // A failure that may leave a temporary file for good (its removal failed): allowed only where
  // the failed row names it and says what it holds.
  bool LeftoverTold = false;
};

// Checks, with gtest's EXPECT, one line per asked copy and nothing else but the summary line:
// `copied` only where the destination now holds the source's bytes and time, else `failed` with
// a reason (`reason`, when not empty, is part of it), never `skipped`; each destination is its
// old file (or still gone) or a complete copy; every other file is as it was and no file is new,
// but for a leftover a failed row names (where `LeftoverTold`), which must be there and hold what
// the row says: the unfinished copy, or the destination's old file while the destination holds
// the complete copy; exit status 1 where a copy failed or a note was written, 0 otherwise.
// Returns what was told.
TSyncTold ExpectToldTruly(const TResult& result, const TSyncExpectation& expected,
                          const TFileStates& before, const TFileStates& after,
                          const std::string& reason = "");

}  // namespace veltrane::test
