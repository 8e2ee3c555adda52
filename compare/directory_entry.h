// One directory entry as a folder scan or a file lookup reports it, and the texts shown for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// Attribute bits of TSearchRec::Attr.
inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;

// The two scan masks: files of every kind and never a folder; folders and nothing hidden or system.
inline constexpr std::uint32_t kFileMask = 0x2F;
inline constexpr std::uint32_t kFolderMask = 0x10;

// The packed value of an entry whose time the packed form cannot hold (before 1980, after 2107).
// No real date packs to 0: its month and day fields would be 0.
inline constexpr std::uint32_t kNoTime = 0;

// Identity of a folder on its file system, for the loop guard of subfolder collection. All zero
// means unknown, which never matches another identity.
struct TFileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool Known() const { return Device != 0 || Inode != 0; }
  friend bool operator==(const TFileId&, const TFileId&) = default;
};

struct TSearchRec {
  std::string Name;  // the entry's own name, without any folder part, as the system reports it
  std::uint64_t Size = 0;  // the full size in bytes
  std::uint32_t Time = 0;  // last-write time as packed local time, or kNoTime
  std::uint32_t Attr = 0;  // fa* bits
  // Filled for folders only. Device 0 with a known Inode: on the device of the folder scanned
  // (Windows tells a plain subfolder's volume so, from the folder's own identity).
  TFileId Id;
  // Windows: where the ANSI code page cannot hold the entry's long name, Name is its short 8.3
  // alias (or, with none, a spelling that reaches nothing and Time is kNoTime) and this is the
  // long name in UTF-8, by which the entry pairs. Empty wherever Name is the entry's own name.
  std::string LongName;
};

// Packs a local calendar time into the MS-DOS date and time form (seconds halved).
// Returns kNoTime for a year outside 1980..2107.
std::uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

// Packs a count of seconds since 1970-01-01 00:00 local time (UTC already shifted by the offset).
std::uint32_t PackLocalSeconds(std::int64_t localSeconds);

// The order of two packed times, unsigned, so that 2044 and later stay later. Callers must not
// pass kNoTime: a time that could not be packed has no order.
inline int CompareTimes(std::uint32_t a, std::uint32_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// "dd/mm/yy hh:mm:ss" with the given separators in place of '/' and ':'; empty for kNoTime.
// Writes into `out` (cleared first) so a caller on a hot path can reuse its buffer.
void TimeText(std::uint32_t packed, char dateSeparator, char timeSeparator, std::string& out);

// The size as a plain unsigned decimal number, no grouping, no unit.
void SizeText(std::uint64_t size, std::string& out);
std::string SizeText(std::uint64_t size);

}  // namespace veltrane
