// Expected cell texts for rows built from a test tree.
#pragma once

#include <string>

#include "directory_entry.h"
#include "platform.h"
#include "test_tree.h"

namespace veltrane::test {

// The time text of a file as a scan shows it.
inline std::string Shown(const TTestTree& tree, std::string_view relative) {
  TSearchRec rec;
  if (!LookupFile(tree.Path(relative), rec)) {
    return "<missing " + std::string(relative) + ">";
  }
  return TimeText(rec.Time);
}

// "name|folder|size|time": the left side of a row.
inline std::string Left(const TTestTree& tree, const std::string& folder, std::string_view name) {
  const std::string relative =
      folder.empty() ? std::string(name) : folder + "/" + std::string(name);
  TSearchRec rec;
  LookupFile(tree.Path(relative), rec);
  return std::string(name) + "|" + tree.Path(folder) + "|" + SizeText(rec.Size) + "|" +
         Shown(tree, relative);
}

// "mark|time|size|folder|name": the mark and the right side of a row.
inline std::string Right(const TTestTree& tree, std::string_view mark, const std::string& folder,
                         std::string_view name) {
  const std::string relative =
      folder.empty() ? std::string(name) : folder + "/" + std::string(name);
  TSearchRec rec;
  LookupFile(tree.Path(relative), rec);
  return std::string(mark) + "|" + Shown(tree, relative) + "|" + SizeText(rec.Size) + "|" +
         tree.Path(folder) + "|" + std::string(name);
}

inline std::string EmptyLeft() {
  return "||||";
}

}  // namespace veltrane::test
