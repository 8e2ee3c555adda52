#include "folder_listing.h"

#include <string>
#include <vector>

#include "comparison_list.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"

namespace veltrane {

namespace {

// Writes the cells of one listing, reusing its text buffers from row to row.
class TRowWriter {
 public:
  explicit TRowWriter(TComparisonList& list)
      : list_(list), dateSeparator_(DateSeparator()), timeSeparator_(TimeSeparator()) {}

  // A new row whose left side shows `entry` in `folder`: caption, folder, size, time.
  std::size_t AddSource(std::string_view folder, const TSearchRec& entry) {
    const std::size_t row = list_.AddRow();
    list_.SetCaption(row, entry.Name);
    list_.AppendSubItem(row, folder);
    SizeText(entry.Size, text_);
    list_.AppendSubItem(row, text_);
    TimeText(entry.Time, dateSeparator_, timeSeparator_, text_);
    list_.AppendSubItem(row, text_);
    return row;
  }

  // A new row with an empty left side.
  std::size_t AddEmptySource() {
    const std::size_t row = list_.AddRow();
    for (int cell = 0; cell < 3; ++cell) {
      list_.AppendSubItem(row, "");
    }
    return row;
  }

  // The mark and the right side: time, size, folder, name.
  void AppendTarget(std::size_t row, std::string_view mark, std::string_view folder,
                    const TSearchRec& entry) {
    list_.AppendSubItem(row, mark);
    TimeText(entry.Time, dateSeparator_, timeSeparator_, text_);
    list_.AppendSubItem(row, text_);
    SizeText(entry.Size, text_);
    list_.AppendSubItem(row, text_);
    list_.AppendSubItem(row, folder);
    list_.AppendSubItem(row, entry.Name);
  }

 private:
  TComparisonList& list_;
  char dateSeparator_;
  char timeSeparator_;
  std::string text_;
};

void ScanFileNames(std::string_view folder, TNameList& names) {
  TFolderScan scan(folder, kFileMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    names.Add(rec.Name);
  }
}

}  // namespace

void CompareTopFolders(TComparisonList& list, std::string_view sourceRoot,
                       std::string_view targetRoot) {
  TNameList sourceNames;
  TNameList targetNames;
  ScanFileNames(sourceRoot, sourceNames);
  ScanFileNames(targetRoot, targetNames);
  targetNames.Sort();
  sourceNames.Sort();

  std::vector<std::size_t> shared;
  for (std::size_t q = 0; q < targetNames.Count(); ++q) {
    if (sourceNames.Find(targetNames[q])) {
      shared.push_back(q);
    }
  }
  targetNames.DeletePositions(shared);

  TRowWriter writer(list);
  TSearchRec source;
  TSearchRec target;
  std::string path;
  for (const std::string& name : sourceNames) {
    JoinPath(sourceRoot, name, path);
    if (!LookupFile(path, source)) {
      continue;  // gone since the scan
    }
    const std::size_t row = writer.AddSource(sourceRoot, source);
    JoinPath(targetRoot, source.Name, path);
    if (LookupFile(path, target)) {
      writer.AppendTarget(row, MarkFor(source.Time, target.Time), targetRoot, target);
    }
  }
  for (const std::string& name : targetNames) {
    JoinPath(targetRoot, name, path);
    if (LookupFile(path, target)) {
      writer.AppendTarget(writer.AddEmptySource(), "", targetRoot, target);
    }
  }
}

void ListFolderPair(TComparisonList& list, std::string_view listed, std::string_view counterpart,
                    TListingMode mode) {
  TRowWriter writer(list);
  TFolderScan scan(listed, kFileMask);
  TSearchRec entry;
  TSearchRec match;
  std::string path;
  while (scan.Next(entry)) {
    JoinPath(counterpart, entry.Name, path);
    const bool found = LookupFile(path, match);
    if (mode == TListingMode::SourceLed) {
      const std::size_t row = writer.AddSource(listed, entry);
      if (found) {
        writer.AppendTarget(row, MarkFor(entry.Time, match.Time), counterpart, match);
      }
    } else {
      const std::size_t row =
          found ? writer.AddSource(counterpart, match) : writer.AddEmptySource();
      writer.AppendTarget(row, "", listed, entry);  // a target-led row never carries a mark
    }
  }
}

}  // namespace veltrane
