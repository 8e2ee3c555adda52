// What the Windows files of the platform layer share: texts between the code page and UTF-16,
// attributes, times, handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "platform.h"

namespace veltrane {

// The attribute bits a TSearchRec carries; the rest (compressed, reparse point, ...) play no part.
constexpr DWORD kEntryAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | 0x08 /* volume label */ |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

std::error_code LastError();

// The local time packs from the calendar fields of FileTimeToSystemTime, the same value that
// FileTimeToDosDateTime gives on Windows. FileTimeToDosDateTime itself is not used: Wine's goes
// through a 32-bit time_t and packs every date from 2038 on wrongly (2050 comes out as 2107, and
// 2107 and 2110 as 0 without failing).
std::uint32_t PackedTime(const FILETIME& utc);

// Names travel as ANSI bytes through the core, but reach the system through the W calls: only
// they tell a name that the code page holds exactly from one it spells with '?' or a look-alike.
// ASCII is itself in every ANSI code page (UTF-7 aside, which no system uses as its code page),
// so most names need no conversion call at all.
bool AsciiIsItself();

template <typename TChar>
bool IsAscii(std::basic_string_view<TChar> text) {
  return std::all_of(text.begin(), text.end(),
                     [](TChar c) { return static_cast<std::make_unsigned_t<TChar>>(c) < 0x80; });
}

std::wstring Wide(std::string_view ansi);
// The same into `wide`, whose room is reused.
void WideInto(std::string_view ansi, std::wstring& wide);

// A bare drive ("C:") names the drive's current folder to the system, but that drive's root to
// the user: every scan of it already goes through "C:\".
std::wstring WideFolder(std::string_view folder);

// The file system's equality of names: NTFS compares names ordinally after mapping each UTF-16
// unit to upper case, with no linguistic folding (so "SS" and "\xDF", or a name with a soft hyphen
// and one without, stay apart). Two names are equal when their keys are.
void EqualityKey(std::wstring_view name, std::wstring& key);
// The same into `key`, which has room for name.size() units.
void EqualityKey(std::wstring_view name, wchar_t* key);

// FindExInfoBasic (no short names) and FIND_FIRST_EX_LARGE_FETCH save work per entry from
// Windows 7 on; older systems refuse them and get the plain search.
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data, bool shortNames);

// The volume and file number of an open file or folder; unknown where they cannot be read.
TFileId IdentityOf(HANDLE handle);

// The identity of what `path` names, opened with FILE_FLAG_BACKUP_SEMANTICS so that a folder
// opens too. Opening follows junctions and directory links, so a link back to an ancestor has that
// ancestor's identity and the loop guard stops there.
TFileId IdentityOfPath(const std::wstring& path);

// The wide form of a folder, ready to take a name.
std::wstring FolderPrefixWide(std::string_view folder);

}  // namespace veltrane
