#include "sync_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace veltrane::test {

namespace {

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

bool Holds(const TFileStates& files, const std::string& path, const TFileState& state) {
  const auto found = files.find(path);
  return found != files.end() && found->second == state;
}

// Whether `now` at a copy's destination is the file that was there or a complete copy.
bool OldOrComplete(const TAskedCopy& copy, const TFileStates& before, const TFileState& now) {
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
      EXPECT_NE(fields.back().find(reason), std::string::npos)
          << "the reason does not say \"" << reason << "\": " << line;
    } else {
      ADD_FAILURE() << "neither copied nor failed: " << line;
    }
  }
  for (const TAskedCopy& copy : expected.Copies) {
    EXPECT_EQ(seen.count(&copy), 1u) << "no line for the copy to " << copy.To;
  }
}

// Every file now is as it was, or, at a copy's destination, its old file or a complete copy.
void ExpectNoFileLostOrTorn(const TResult& result, const TSyncExpectation& expected,
                            const TFileStates& before, const TFileStates& after) {
  for (const auto& [path, now] : after) {
    if (const TAskedCopy* copy = CopyInto(expected, path)) {
      EXPECT_TRUE(OldOrComplete(*copy, before, now))
          << path << " is neither its old file nor a complete copy (" << now.Contents.size()
          << " bytes)";
      continue;
    }
    if (Holds(before, path, now)) {
      continue;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const bool told =
        result.Out.find(name) != std::string::npos || result.Err.find(name) != std::string::npos;
    if (expected.LeftoverTold && name.rfind(".veltrane-", 0) == 0 && told) {
      continue;
    }
    ADD_FAILURE() << (before.count(path) != 0 ? "changed: " : "a file left behind: ") << path;
  }
  for (const auto& [path, was] : before) {
    const TAskedCopy* copy = CopyInto(expected, path);
    EXPECT_TRUE(after.count(path) != 0 || (copy != nullptr && copy->DestinationGone))
        << path << " is gone";
  }
}

}  // namespace

void ReadFiles(const std::string& folder, const std::string& shownAs, TFileStates& files) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) {
      continue;
    }
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot look at " << entry.path();
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    TFileState& file =
        files[shownAs + "/" + std::filesystem::relative(entry.path(), folder).generic_string()];
    file.Contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.Time = st.st_mtim.tv_sec;
  }
}

TSyncTold ExpectToldTruly(const TResult& result, const TSyncExpectation& expected,
                          const TFileStates& before, const TFileStates& after,
                          const std::string& reason) {
  TSyncTold told;
  told.Notes = Lines(result.Err);
  std::vector<std::string> lines = Lines(result.Out);
  const std::string summary = lines.empty() ? "" : lines.back();
  if (!lines.empty()) {
    lines.pop_back();
  }
  ExpectOneLineEach(lines, expected, before, after, reason, told);
  EXPECT_EQ(summary, std::to_string(told.Copied) + " copied, 0 skipped, " +
                         std::to_string(told.Failed) + " failed");
  ExpectNoFileLostOrTorn(result, expected, before, after);
  for (const std::string& note : told.Notes) {
    EXPECT_TRUE(std::any_of(
        expected.Folders.begin(), expected.Folders.end(),
        [&](const std::string& folder) { return note.find(folder) != std::string::npos; }))
        << "a note that names no folder copied into: " << note;
  }
  EXPECT_EQ(result.Signal, 0) << "ended by a signal";
  EXPECT_EQ(result.Status, told.Failed > 0 || !told.Notes.empty() ? 1 : 0)
      << told.Failed << " failed, " << told.Notes.size() << " notes:\n"
      << result.Err;
  return told;
}

}  // namespace veltrane::test
