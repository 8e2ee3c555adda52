/*
 * Compares a sync's printed rows with file snapshots taken before and after it, using gtest checks
 * that record a failure and carry on, so one bad run shows all its mismatches. ReadFiles builds
 * the snapshots and ExpectToldTruly drives the rest. The rows are parsed first, filling a
 * TSyncTold with counts and named leftovers; the summary line, the files and the exit status are
 * then judged against that, so the parsing has to come before them. Rows and leftovers refer to
 * copies by pointers into the expectation's own vector.
 */
#include "sync_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace veltrane::test {

namespace {

// Returns the address of the element itself, which serves as the copy's identity when rows are
// counted. Two equal entries in Copies would both resolve to the first, and the second would be
// reported as having no line.
const TAskedCopy* FindCopy(const TSyncExpectation& expected, const std::string& from,
                           const std::string& to) {
  for (const TAskedCopy& copy : expected.Copies) {
    if (copy.From == from && copy.To == to) {
      return &copy;
    }
  }
  return nullptr;
}

const TAskedCopy* CopyInto(const TSyncExpectation& expected, const std::string& to) {
  for (const TAskedCopy& copy : expected.Copies) {
    if (copy.To == to) {
      return &copy;
    }
  }
  return nullptr;
}

// Contents and time must both match; a path absent from `files` holds nothing, so the answer is
// false.
bool Holds(const TFileStates& files, const std::string& path, const TFileState& state) {
  const auto found = files.find(path);
  return found != files.end() && found->second == state;
}

// The file a failed row's reason says it left beside the destination, and what it holds, by the
// words the program uses; nullopt where the reason names none.
struct TLeftoverWords {
  const char* Words;
  TToldLeftover::TKind Kind;
};
const TLeftoverWords kLeftoverWords[] = {
    {"the unfinished copy stays beside the destination as ", TToldLeftover::Copy},
    {"the file it held is kept beside it as ", TToldLeftover::Replaced},
    {"a file that cannot be told stays beside the destination as ", TToldLeftover::Unknown},
};

void NoteLeftover(const std::string& reason, const TAskedCopy& copy, TSyncTold& told) {
  for (const TLeftoverWords& words : kLeftoverWords) {
    const std::size_t at = reason.find(words.Words);
    if (at == std::string::npos) {
      continue;
    }
    // The name runs to the end of the reason, so the phrase and name must come last in it. For a
    // copy to T/Sub/a.txt, a reason ending in ".veltrane-1" is recorded as T/Sub/.veltrane-1, the
    // form in which the snapshots key their files.
    const std::string name = reason.substr(at + std::strlen(words.Words));
    EXPECT_EQ(name.rfind(".veltrane-", 0), 0u) << "not a temporary name: " << reason;
    const std::string path =
        (std::filesystem::path(copy.To).parent_path() / name).lexically_normal().string();
    told.Leftovers[path] = {&copy, words.Kind};
    return;
  }
}

// Whether `now` at a copy's destination is the file that was there or a complete copy.
bool OldOrComplete(const TAskedCopy& copy, const TFileStates& before, const TFileState& now) {
  // The source is looked up in the earlier snapshot, so a complete copy means the source as it
  // stood before the run. Where DestinationGone is set the old file no longer counts, even though
  // `before` still lists it.
  return Holds(before, copy.From, now) || (!copy.DestinationGone && Holds(before, copy.To, now));
}

// The lines of one copy each, checked against its files; counts what they say into `told`.
void ExpectOneLineEach(const std::vector<std::string>& lines, const TSyncExpectation& expected,
                       const TFileStates& before, const TFileStates& after,
                       const std::string& reason, TSyncTold& told) {
  std::set<const TAskedCopy*> seen;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    const TAskedCopy* copy =
        fields.size() >= 3 ? FindCopy(expected, fields[1], fields[2]) : nullptr;
    if (copy == nullptr) {
      ADD_FAILURE() << "a line for no copy that was asked for: " << line;
      continue;
    }
    // A repeated row is reported here but still counted below, so the summary is compared with the
    // rows printed, not with the distinct copies.
    EXPECT_TRUE(seen.insert(copy).second) << "a second line for one copy: " << line;
    if (fields[0] == "copied") {
      ++told.Copied;
      EXPECT_EQ(fields.size(), 3u) << line;
      const auto now = after.find(copy->To);
      EXPECT_TRUE(now != after.end() && Holds(before, copy->From, now->second))
          << "said copied, but " << copy->To << " is not a complete copy of " << copy->From;
    } else if (fields[0] == "failed") {
      ++told.Failed;
      EXPECT_TRUE(fields.size() == 4 && !fields[3].empty())
          << "a failure without a reason: " << line;
      // At least three fields are certain here, so back() is valid even on a row without a reason;
      // it is then the destination path.
      EXPECT_NE(fields.back().find(reason), std::string::npos)
          << "the reason does not say \"" << reason << "\": " << line;
      NoteLeftover(fields.back(), *copy, told);
    } else {
      ADD_FAILURE() << "neither copied nor failed: " << line;
    }
  }
  for (const TAskedCopy& copy : expected.Copies) {
    EXPECT_EQ(seen.count(&copy), 1u) << "no line for the copy to " << copy.To;
  }
}

// Every file now is as it was, or, at a copy's destination, its old file or a complete copy; a
// new file only where a failed row said it left it, holding what the row said.
void ExpectNoFileLostOrTorn(const TSyncExpectation& expected, const TSyncTold& told,
                            const TFileStates& before, const TFileStates& after) {
  for (const auto& [path, now] : after) {
    // Destinations are judged first, because they alone may differ from `before` without a row
    // naming a leftover.
    if (const TAskedCopy* copy = CopyInto(expected, path)) {
      EXPECT_TRUE(OldOrComplete(*copy, before, now))
          << path << " is neither its old file nor a complete copy (" << now.Contents.size()
          << " bytes)";
      continue;
    }
    if (Holds(before, path, now)) {
      continue;
    }
    if (expected.LeftoverTold && told.Leftovers.count(path) != 0) {
      continue;  // checked below
    }
    ADD_FAILURE() << (before.count(path) != 0 ? "changed: " : "a file left behind, unsaid: ")
                  << path;
  }
  // The loop above walks only files that still exist, so a vanished file can be noticed only from
  // the `before` side.
  for (const auto& [path, was] : before) {
    const TAskedCopy* copy = CopyInto(expected, path);
    EXPECT_TRUE(after.count(path) != 0 || (copy != nullptr && copy->DestinationGone))
        << path << " is gone";
  }
  for (const auto& [path, leftover] : told.Leftovers) {
    EXPECT_TRUE(expected.LeftoverTold) << "a leftover where nothing may stay: " << path;
    const auto now = after.find(path);
    if (now == after.end()) {
      ADD_FAILURE() << "a row names " << path << " as left beside its destination; it is not there";
      continue;
    }
    const TAskedCopy& copy = *leftover.Row;
    switch (leftover.Kind) {
      case TToldLeftover::Copy:
        break;  // as far as it was written
      // Both halves of the swap are checked: if the source held "new" and the destination "old",
      // the destination must now hold "new" and the leftover "old". With DestinationGone there was
      // no old file to set aside, so such a row fails.
      case TToldLeftover::Replaced: {
        const auto placed = after.find(copy.To);
        EXPECT_TRUE(placed != after.end() && Holds(before, copy.From, placed->second))
            << "said to hold the new copy, but " << copy.To << " does not";
        EXPECT_TRUE(!copy.DestinationGone && Holds(before, copy.To, now->second))
            << "said to hold the file " << copy.To << " held, but " << path << " does not";
        break;
      }
      case TToldLeftover::Unknown:
        break;  // whatever it holds, the row says it cannot be told
    }
  }
}

}  // namespace

void ReadFiles(const std::string& folder, const std::string& shownAs, TFileStates& files) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_regular_file() follows links, so a link to a regular file passes it and needs the second
    // test to be left out.
    if (!entry.is_regular_file() || entry.is_symlink()) {
      continue;
    }
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot look at " << entry.path();
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    // With `folder` /tmp/S shown as /mnt/S, the file Sub/a.txt gets the key /mnt/S/Sub/a.txt.
    // Entries already in the map under other keys stay, so several roots can be gathered into one
    // snapshot.
    TFileState& file =
        files[shownAs + "/" + std::filesystem::relative(entry.path(), folder).generic_string()];
    file.Contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Whole seconds only: two times within the same second compare as equal.
    file.Time = st.st_mtim.tv_sec;
  }
}

TSyncTold ExpectToldTruly(const TResult& result, const TSyncExpectation& expected,
                          const TFileStates& before, const TFileStates& after,
                          const std::string& reason) {
  TSyncTold told;
  told.Notes = Lines(result.Err);
  std::vector<std::string> lines = Lines(result.Out);
  // The last line is taken as the summary and removed, or it would be reported as a row for no
  // copy. With no output at all, the summary comparison fails and each asked copy is reported as
  // missing its line.
  const std::string summary = lines.empty() ? "" : lines.back();
  if (!lines.empty()) {
    lines.pop_back();
  }
  ExpectOneLineEach(lines, expected, before, after, reason, told);
  EXPECT_EQ(summary, std::to_string(told.Copied) + " copied, 0 skipped, " +
                         std::to_string(told.Failed) + " failed");
  ExpectNoFileLostOrTorn(expected, told, before, after);
  for (const std::string& note : told.Notes) {
    // A plain substring match; where Folders is empty, any note fails.
    EXPECT_TRUE(std::any_of(
        expected.Folders.begin(), expected.Folders.end(),
        [&](const std::string& folder) { return note.find(folder) != std::string::npos; }))
        << "a note that names no folder copied into: " << note;
  }
  EXPECT_EQ(result.Signal, 0) << "ended by a signal";
  // The condition covers both causes: a run that copied everything but wrote one note must still
  // exit with 1.
  EXPECT_EQ(result.Status, told.Failed > 0 || !told.Notes.empty() ? 1 : 0)
      << told.Failed << " failed, " << told.Notes.size() << " notes:\n"
      << result.Err;
  // The Row pointers in Leftovers point into expected.Copies, so the result may be used only while
  // that vector lives unchanged.
  return told;
}

}  // namespace veltrane::test
