// The platform boundary on Windows: FindFirstFileA scans and lookups, the packed local time from
// FileTimeToLocalFileTime, CompareStringA for the name order and the locale's own separators.
// Every text is in the ANSI code page, byte for byte as the system gives it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform.h"

#include "join_path.h"

namespace veltrane {

namespace {

// The attribute bits a TSearchRec carries; the rest (compressed, reparse point, ...) play no part.
constexpr DWORD kEntryAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | 0x08 /* volume label */ |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

// A scan mask bit of this file's own: the folders' identities are left unread, for scans whose
// caller never walks into the folders they report. Each identity costs an open of the folder.
constexpr std::uint32_t kWithoutIdentities = 0x80000000;

// The attributes a copy carries over to its destination.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::error_code LastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// The byte offset at which the last whole character of `text` begins, walking from the front:
// in a double-byte code page a trailing byte may have any value, '\\' included, so the text
// cannot be read backwards. Returns text.size() for "".
std::size_t LastCharacterStart(std::string_view text) {
  std::size_t last = text.size();
  for (std::size_t at = 0; at < text.size();) {
    last = at;
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0;
    at += lead && at + 1 < text.size() ? 2 : 1;
  }
  return last;
}

// The local time packs from the calendar fields of FileTimeToSystemTime, the same value that
// FileTimeToDosDateTime gives on Windows. FileTimeToDosDateTime itself is not used: Wine's goes
// through a 32-bit time_t and packs every date from 2038 on wrongly (2050 comes out as 2107, and
// 2107 and 2110 as 0 without failing).
std::uint32_t PackedTime(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME calendar;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &calendar)) {
    return kNoTime;
  }
  return PackDosTime(calendar.wYear, calendar.wMonth, calendar.wDay, calendar.wHour,
                     calendar.wMinute, calendar.wSecond);  // kNoTime outside 1980..2107
}

TFileId IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return {};
  }
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Names travel as ANSI bytes through the core, but reach the system through the W calls: only
// they tell a name that the code page holds exactly from one it spells with '?' or a look-alike.
// ASCII is itself in every ANSI code page (UTF-7 aside, which no system uses as its code page),
// so most names need no conversion call at all.
bool AsciiIsItself() {
  static const bool itself = GetACP() != CP_UTF7;
  return itself;
}

template <typename TChar>
bool IsAscii(std::basic_string_view<TChar> text) {
  return std::all_of(text.begin(), text.end(),
                     [](TChar c) { return static_cast<std::make_unsigned_t<TChar>>(c) < 0x80; });
}

std::wstring Wide(std::string_view ansi) {
  std::wstring wide;
  if (ansi.empty()) {
    return wide;
  }
  if (AsciiIsItself() && IsAscii(ansi)) {
    return std::wstring(ansi.begin(), ansi.end());
  }
  const int size = static_cast<int>(ansi.size());
  wide.resize(
      static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0)));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// A bare drive ("C:") names the drive's current folder to the system, but that drive's root to
// the user: every scan of it already goes through "C:\".
std::wstring WideFolder(std::string_view folder) {
  std::wstring wide = Wide(folder);
  if (wide.size() == 2 && wide[1] == L':') {
    wide.push_back(L'\\');
  }
  return wide;
}

// Converts a UTF-16 name to the ANSI code page without best-fit look-alikes: the lossy form
// spells what the code page lacks with its default character ('?'). Returns whether the result
// converts back to exactly `wide`.
bool ToAnsi(std::wstring_view wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) {
    return true;
  }
  if (AsciiIsItself() && IsAscii(wide)) {
    for (const wchar_t c : wide) {
      ansi.push_back(static_cast<char>(c));
    }
    return true;
  }
  const UINT codePage = GetACP();
  // UTF-8 and UTF-7 take neither the flag nor the used-default report.
  const bool plain = codePage == CP_UTF8 || codePage == CP_UTF7;
  const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* reportDefault = plain ? nullptr : &usedDefault;
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, reportDefault);
  if (length <= 0) {
    return false;
  }
  ansi.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_ACP, flags, wide.data(), size, ansi.data(), length, nullptr,
                      reportDefault);
  return !usedDefault && Wide(ansi) == wide;
}

std::string Utf8(std::wstring_view wide) {
  std::string utf8;
  if (wide.empty()) {
    return utf8;
  }
  const int size = static_cast<int>(wide.size());
  utf8.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) {
    return wide;
  }
  const int size = static_cast<int>(utf8.size());
  wide.resize(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// The file system's equality of names: NTFS compares names ordinally after mapping each UTF-16
// unit to upper case, with no linguistic folding (so "SS" and "\xDF", or a name with a soft hyphen
// and one without, stay apart). Two names are equal when their keys are.
void EqualityKey(std::wstring_view name, std::wstring& key) {
  key.assign(name);
  if (IsAscii(name)) {
    for (wchar_t& c : key) {
      c = c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    }
  } else {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()),
                 key.data(), static_cast<int>(key.size()));
  }
}

// Opening follows junctions and directory links, so a link back to an ancestor has that
// ancestor's identity and the loop guard stops there.
TFileId IdentityOfPath(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  const TFileId id = IdentityOf(handle);
  CloseHandle(handle);
  return id;
}

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// FindExInfoBasic (no short names) and FIND_FIRST_EX_LARGE_FETCH save work per entry from
// Windows 7 on; older systems refuse them and get the plain search.
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data, bool shortNames) {
  static std::atomic<bool> basicRefused{false};
  if (!shortNames && !basicRefused.load(std::memory_order_relaxed)) {
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE || GetLastError() != ERROR_INVALID_PARAMETER) {
      return find;
    }
    basicRefused.store(true, std::memory_order_relaxed);
  }
  return FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                          nullptr, 0);
}

// The short 8.3 alias of the entry `name` in `folder` (ending in a separator), or "" when it has
// none. `data` holds it already when the search reported short names.
std::wstring ShortName(const std::wstring& folder, const WIN32_FIND_DATAW& data) {
  if (data.cAlternateFileName[0] != L'\0') {
    return data.cAlternateFileName;
  }
  const std::wstring path = folder + data.cFileName;
  std::wstring shortPath(MAX_PATH, L'\0');
  DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), MAX_PATH);
  if (length >= MAX_PATH) {
    shortPath.resize(length);
    length = GetShortPathNameW(path.c_str(), shortPath.data(), length);
  }
  if (length == 0 || length >= shortPath.size()) {
    return {};
  }
  shortPath.resize(length);
  const std::size_t slash = shortPath.find_last_of(L"\\/");
  std::wstring alias = shortPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  return alias == data.cFileName ? std::wstring{} : alias;
}

// Whether a path whose last part is `name` opens a DOS device (CON, NUL, COM1, LPT1, ...): the
// part before the first dot, trailing spaces dropped, is a device name in any case.
bool IsDeviceName(std::wstring_view name) {
  std::wstring_view base = name.substr(0, std::min(name.find(L'.'), name.size()));
  while (!base.empty() && base.back() == L' ') {
    base.remove_suffix(1);
  }
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  const auto is = [&](std::wstring_view device) {
    if (base.size() != device.size()) {
      return false;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (upper(base[i]) != device[i]) {
        return false;
      }
    }
    return true;
  };
  if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL")) {
    return true;
  }
  if (base.size() == 4 &&
      (is(std::wstring(L"COM") + base[3]) || is(std::wstring(L"LPT") + base[3]))) {
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

// Fills `rec` from a search result in `folder` (ending in a separator). The name is the long one
// where the code page holds it exactly; else the short alias, which the ANSI calls reach the same
// file through; else no name reaches the file, and the entry keeps a lossy spelling and no time,
// so that nothing is ever copied to or from it. Returns false for such an unreachable entry.
bool FillEntry(const std::wstring& folder, const WIN32_FIND_DATAW& data, TSearchRec& rec) {
  rec.Size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  rec.Time = PackedTime(data.ftLastWriteTime);
  rec.Attr = data.dwFileAttributes & kEntryAttributes;
  rec.Id = {};
  rec.LongName.clear();
  if (IsDeviceName(data.cFileName)) {
    // A path ending in it opens the device, never this entry (so neither does its alias).
    ToAnsi(data.cFileName, rec.Name);
    rec.LongName = Utf8(data.cFileName);
    rec.Time = kNoTime;
    return false;
  }
  if (ToAnsi(data.cFileName, rec.Name)) {
    return true;
  }
  rec.LongName = Utf8(data.cFileName);
  const std::wstring alias = ShortName(folder, data);
  if (!alias.empty() && ToAnsi(alias, rec.Name)) {
    return true;
  }
  ToAnsi(data.cFileName, rec.Name);
  rec.Time = kNoTime;
  return false;
}

// The wide form of a folder, ready to take a name.
std::wstring FolderPrefixWide(std::string_view folder) {
  std::wstring wide = Wide(folder);
  if (!EndsWithSeparator(folder)) {
    wide.push_back(L'\\');
  }
  return wide;
}

}  // namespace

bool EndsWithSeparator(std::string_view folder) {
  const std::size_t last = LastCharacterStart(folder);
  return last + 1 == folder.size() && folder[last] == '\\';
}

bool HoldsNameSeparator(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) != 0 && at + 1 < name.size()) {
      ++at;  // the trailing byte is part of this character
    } else if (c == '\\' || c == '/' || c == ':') {
      return true;
    }
  }
  return false;
}

struct TFolderScan::TState {
  HANDLE Find = INVALID_HANDLE_VALUE;
  bool Pending = false;  // `Data` holds an entry not yet looked at
  bool Identities = true;
  DWORD Excluded = 0;
  std::wstring Folder;  // ends in a separator
  WIN32_FIND_DATAW Data;
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Excluded = ~mask & 0x1E;
  s.Identities = (mask & kWithoutIdentities) == 0;
  if (folder.empty()) {
    return;  // "\*.*" would scan the root of the current drive
  }
  s.Folder = FolderPrefixWide(folder);
  s.Find = FindFirst(s.Folder + L"*.*", s.Data, false);
  s.Pending = s.Find != INVALID_HANDLE_VALUE;
}

TFolderScan::~TFolderScan() {
  if (state_->Find != INVALID_HANDLE_VALUE) {
    FindClose(state_->Find);
  }
}

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  while (s.Find != INVALID_HANDLE_VALUE) {
    if (!s.Pending && !FindNextFileW(s.Find, &s.Data)) {
      FindClose(s.Find);
      s.Find = INVALID_HANDLE_VALUE;
      return false;
    }
    s.Pending = false;
    if ((s.Data.dwFileAttributes & s.Excluded) != 0) {
      continue;
    }
    const bool reachable = FillEntry(s.Folder, s.Data, rec);
    if ((rec.Attr & faDirectory) != 0 && !IsDotOrDotDot(s.Data.cFileName)) {
      if (!reachable) {
        continue;  // a folder that no name reaches cannot be walked
      }
      if (s.Identities) {
        rec.Id = IdentityOfPath(s.Folder + s.Data.cFileName);
      }
    }
    return true;
  }
  return false;
}

void ScanFileNames(std::string_view folder, std::vector<std::string>& names) {
  TFolderScan scan(folder, kFileMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    names.push_back(rec.Name);
  }
}

TFileId FolderIdentity(const std::string& folder) {
  if (folder.empty()) {
    return {};
  }
  return IdentityOfPath(WideFolder(folder));
}

bool OnPseudoFileSystem(const std::string&) {
  return false;  // Windows has no such file systems
}

bool LookupFile(const std::string& path, TSearchRec& rec) {
  // The path is a search pattern to FindFirstFile; a wildcard in it (an edited caption, or the
  // spelling of a name that nothing reaches) would find some other file.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) {
    return false;
  }
  const std::wstring wide = Wide(path);
  const std::size_t slash = wide.find_last_of(L"\\/:");
  const std::wstring folder = slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirst(wide, data, true);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool found = false;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      FillEntry(folder, data, rec);
      found = true;
    }
  } while (!found && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

TSpelling SpellFolder(std::string_view prefix, std::string_view relative, std::string& spelled) {
  spelled.assign(prefix).append(relative);
  return TSpelling::AsGiven;
}

namespace {

// A folder's entries, read in one scan, keyed for the lookups of names in it.
struct TFolderIndex {
  std::vector<TSearchRec> Files;
  std::unordered_map<std::wstring, std::size_t> ByName;      // equality key of each Name
  std::unordered_map<std::wstring, std::size_t> ByLongName;  // of each long name, made when needed
  bool Twins = false;  // two names share a key (a case-sensitive folder seen through Wine)
  std::wstring Key;    // reused buffer

  explicit TFolderIndex(std::string_view folder) {
    // A folder that a name finds makes the lookup report no file, so folders go in too; the
    // lookups never walk into them.
    TFolderScan scan(folder, kFileMask | faDirectory | kWithoutIdentities);
    for (TSearchRec entry; scan.Next(entry);) {
      if ((entry.Attr & faDirectory) == 0 || (entry.Name != "." && entry.Name != "..")) {
        EqualityKey(Wide(entry.Name), Key);
        Twins = !ByName.emplace(Key, Files.size()).second || Twins;
        Files.push_back(std::move(entry));
      }
    }
  }

  // The entry whose key is `Key` in `map`, or nullptr for none or a folder. Of twins, the one
  // spelt exactly `name` wins, as in the system's own lookup.
  const TSearchRec* FileAt(const std::unordered_map<std::wstring, std::size_t>& map,
                           std::string_view name) {
    const auto found = map.find(Key);
    if (found == map.end()) {
      return nullptr;
    }
    const TSearchRec* entry = &Files[found->second];
    if (Twins && entry->Name != name) {
      if (Exact.empty()) {
        for (std::size_t i = 0; i < Files.size(); ++i) {
          Exact.emplace(Files[i].Name, i);
        }
      }
      const auto exact = Exact.find(std::string(name));
      if (exact != Exact.end()) {
        entry = &Files[exact->second];
      }
    }
    return (entry->Attr & faDirectory) != 0 ? nullptr : entry;
  }

 private:
  std::unordered_map<std::string, std::size_t> Exact;  // by exact Name, made when twins need it
};

}  // namespace

struct TFolderLookup::TState {
  std::string Folder;
  std::string Path;  // reused buffer for a name's whole path
  std::unique_ptr<TFolderIndex> Index;

  // The folder's entries, read in one scan at the first lookup.
  TFolderIndex& Entries() {
    if (!Index) {
      Index = std::make_unique<TFolderIndex>(Folder);
    }
    return *Index;
  }
};

TFolderLookup::TFolderLookup(std::string_view folder) : state_(std::make_unique<TState>()) {
  state_->Folder.assign(folder);
}

// Windows matches names without regard to case in every folder.
bool TFolderLookup::FoldsCase() {
  return true;
}

TFileId TFolderLookup::Identity() {
  return {};  // copies go by path here and check no folder's identity
}

TFolderLookup::~TFolderLookup() = default;

bool TFolderLookup::Find(std::string_view name, TSearchRec& rec) {
  TFolderIndex& index = state_->Entries();
  EqualityKey(Wide(name), index.Key);
  if (index.ByName.count(index.Key) == 0) {
    // Only an alias of a long name (which the scan does not report) or a path through a
    // subfolder can still name a file.
    if (name.find('~') == std::string_view::npos && !HoldsNameSeparator(name)) {
      return false;
    }
    JoinPath(state_->Folder, name, state_->Path);
    return LookupFile(state_->Path, rec);
  }
  const TSearchRec* file = index.FileAt(index.ByName, name);
  if (file == nullptr) {
    return false;
  }
  rec = *file;
  return true;
}

bool TFolderLookup::FindCounterpart(const TSearchRec& listed, TSearchRec& rec) {
  if (listed.LongName.empty()) {
    return Find(listed.Name, rec);
  }
  TFolderIndex& index = state_->Entries();
  if (index.ByLongName.empty()) {
    for (std::size_t i = 0; i < index.Files.size(); ++i) {
      const TSearchRec& entry = index.Files[i];
      EqualityKey(entry.LongName.empty() ? Wide(entry.Name) : WideFromUtf8(entry.LongName),
                  index.Key);
      index.ByLongName.emplace(index.Key, i);
    }
  }
  EqualityKey(WideFromUtf8(listed.LongName), index.Key);
  const TSearchRec* file = index.FileAt(index.ByLongName, listed.Name);
  if (file == nullptr) {
    return false;
  }
  rec = *file;
  return true;
}

namespace {

// Closes a handle on every path out; closing is explicit where its result matters.
class THandle {
 public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~THandle() {
    if (Valid()) {
      CloseHandle(handle_);
    }
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  void Reset(HANDLE handle) {
    if (Valid()) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

std::error_code CopyContents(HANDLE in, HANDLE out) {
  static constexpr DWORD kBufferSize = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kBufferSize);
  while (true) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.get(), kBufferSize, &got, nullptr)) {
      return LastError();
    }
    if (got == 0) {
      return {};
    }
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(out, buffer.get() + done, got - done, &put, nullptr)) {
        return LastError();
      }
      done += put;
    }
  }
}

// The part of `path` up to and including its last separator, or its drive ("C:"), or "" for a
// bare name: the folder in which the temporary file goes, ready to take a name.
std::string FolderPrefix(const std::string& path) {
  std::size_t end = 0;
  if (path.size() >= 2 && path[1] == ':') {
    end = 2;
  }
  for (std::size_t at = 0; at < path.size();) {
    const bool lead = IsDBCSLeadByte(static_cast<BYTE>(path[at])) != 0;
    if (!lead && (path[at] == '\\' || path[at] == '/')) {
      end = at + 1;
    }
    at += lead ? 2 : 1;
  }
  return path.substr(0, end);
}

// The characters (not bytes) of an ANSI text, as MAX_PATH counts them.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    at += IsDBCSLeadByte(static_cast<BYTE>(text[at])) != 0 && at + 1 < text.size() ? 2 : 1;
  }
  return count;
}

// A temporary name for the copy's `n`th attempt that fits in `room` characters: the name that says
// whose file it is where it fits, else a shorter one, down to a single character, so that every
// destination short enough to be written at all can also have its temporary file beside it.
std::string TemporaryName(unsigned n, std::size_t room) {
  std::string name =
      "~veltrane-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".tmp";
  if (name.size() <= room) {
    return name;
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  name = "~";
  for (unsigned rest = n; rest != 0; rest /= 36) {
    name.push_back(kDigits[rest % 36]);
  }
  if (name.size() > room) {
    name.erase(0, name.size() - std::max<std::size_t>(room, 1));  // the fastest-changing digits
  }
  return name;
}

// The path of an existing file with every short alias in it spelled out: a name that stands in
// for a long one the code page cannot hold is an alias, and a rename onto the alias itself would
// give the new file the alias for its name. A path that names nothing yet stays as it is.
std::wstring LongPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  std::wstring spelled(MAX_PATH, L'\0');
  const DWORD length = GetLongPathNameW(wide.c_str(), spelled.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return wide;
  }
  spelled.resize(length);
  return spelled;
}

// Creates a new file beside the destination, with a name no other file has.
std::error_code CreateTemporary(const std::string& to, std::string& temporary, THandle& out) {
  static std::atomic<unsigned> counter{0};  // copies may run on several threads
  const std::string prefix = FolderPrefix(to);
  const std::size_t used = CharacterCount(prefix);
  const std::size_t room = used < MAX_PATH - 1 ? MAX_PATH - 1 - used : 1;
  for (int attempt = 0;; ++attempt) {
    temporary = prefix + TemporaryName(++counter, room);
    const HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      out.Reset(handle);
      return {};
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt > 100) {
      temporary.clear();
      return {static_cast<int>(error), std::system_category()};
    }
  }
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

struct TSafeCopy::TState {
  std::string To;
  THandle In;
  BY_HANDLE_FILE_INFORMATION Source;
  TSearchRec SourceRec;
  bool Exists = false;  // something stands at the destination, as Destination says
  WIN32_FILE_ATTRIBUTE_DATA Destination;
  TSearchRec DestinationRec;
  bool Opened = false;

  // What stands at the destination now; false when nothing does, with the reason in `error` when
  // the lookup itself failed.
  bool LookAtDestination(WIN32_FILE_ATTRIBUTE_DATA& data, std::error_code& error) const {
    if (GetFileAttributesExA(To.c_str(), GetFileExInfoStandard, &data)) {
      return true;
    }
    const DWORD code = GetLastError();
    // A missing folder shows when the temporary file is made.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      error = {static_cast<int>(code), std::system_category()};
    }
    return false;
  }

  std::error_code CheckDestination() const {
    if (!Exists) {
      return {};
    }
    if ((Destination.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return TCopyError::DestinationNotAFile;
    }
    if ((Destination.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return TCopyError::DestinationReadOnly;
    }
    if ((Destination.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
      return TCopyError::DestinationHidden;
    }
    return {};  // a file link is replaced by the rename, not written through
  }

  // The last look before the destination is replaced. The source is open without write sharing,
  // so nobody can write it meanwhile; it is asked all the same.
  std::error_code Recheck() const {
    BY_HANDLE_FILE_INFORMATION source;
    if (!GetFileInformationByHandle(In.Get(), &source)) {
      return LastError();
    }
    if (source.nFileSizeHigh != Source.nFileSizeHigh ||
        source.nFileSizeLow != Source.nFileSizeLow ||
        !SameTime(source.ftLastWriteTime, Source.ftLastWriteTime)) {
      return TCopyError::SourceChangedDuringCopy;
    }
    std::error_code error;
    WIN32_FILE_ATTRIBUTE_DATA now;
    const bool exists = LookAtDestination(now, error);
    if (error) {
      return error;
    }
    if (exists != Exists ||
        (exists && (now.dwFileAttributes != Destination.dwFileAttributes ||
                    now.nFileSizeHigh != Destination.nFileSizeHigh ||
                    now.nFileSizeLow != Destination.nFileSizeLow ||
                    !SameTime(now.ftLastWriteTime, Destination.ftLastWriteTime) ||
                    !SameTime(now.ftCreationTime, Destination.ftCreationTime)))) {
      return TCopyError::DestinationChangedDuringCopy;
    }
    return {};
  }
};

TSafeCopy::TSafeCopy() : state_(std::make_unique<TState>()) {}

TSafeCopy::~TSafeCopy() = default;

// The Win32 copy works by path, as CopyFileA does; the listing reads no folder identities for it
// to check.
std::error_code TSafeCopy::Open(const std::string& from, const std::string& to, TFileId, TFileId) {
  state_ = std::make_unique<TState>();
  TState& s = *state_;
  CallCopyHook(TCopyStage::Opening, to);
  const DWORD sourceAttributes = GetFileAttributesA(from.c_str());
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
    return LastError();
  }
  if ((sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return TCopyError::SourceNotAFile;
  }
  // No FILE_SHARE_WRITE: a file that another program is writing is not copied half-written.
  s.In.Reset(CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!s.In.Valid()) {
    return LastError();
  }
  // Attributes and time from the open file, so they belong to the contents that are copied.
  if (!GetFileInformationByHandle(s.In.Get(), &s.Source)) {
    return LastError();
  }
  const std::string prefix = FolderPrefix(from);
  s.SourceRec.Name = from.substr(prefix.size());
  s.SourceRec.Size =
      static_cast<std::uint64_t>(s.Source.nFileSizeHigh) << 32 | s.Source.nFileSizeLow;
  s.SourceRec.Time = PackedTime(s.Source.ftLastWriteTime);
  s.SourceRec.Attr = s.Source.dwFileAttributes & kEntryAttributes;

  s.To = to;
  std::error_code error;
  s.Exists = s.LookAtDestination(s.Destination, error);
  if (error) {
    return error;
  }
  if (s.Exists && (s.Destination.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    s.DestinationRec.Name = to.substr(FolderPrefix(to).size());
    s.DestinationRec.Size =
        static_cast<std::uint64_t>(s.Destination.nFileSizeHigh) << 32 | s.Destination.nFileSizeLow;
    s.DestinationRec.Time = PackedTime(s.Destination.ftLastWriteTime);
    s.DestinationRec.Attr = s.Destination.dwFileAttributes & kEntryAttributes;
  }
  s.Opened = true;
  return {};
}

const TSearchRec& TSafeCopy::Source() const {
  return state_->SourceRec;
}

bool TSafeCopy::Destination(TSearchRec& rec) const {
  const TState& s = *state_;
  if (!s.Exists || (s.Destination.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  rec = s.DestinationRec;
  return true;
}

std::error_code TSafeCopy::Commit(TFolderFlush) {
  TState& s = *state_;
  if (!s.Opened) {
    return {ERROR_INVALID_HANDLE, std::system_category()};
  }
  s.Opened = false;
  if (std::error_code error = s.CheckDestination()) {
    return error;
  }
  std::string temporary;
  THandle out;
  std::error_code error = CreateTemporary(s.To, temporary, out);
  if (error) {
    return error;
  }
  error = CopyContents(s.In.Get(), out.Get());
  // The time is set on the temporary file after the last write, so an interrupted copy never
  // looks newer than what it replaces.
  if (!error && (!SetFileTime(out.Get(), nullptr, nullptr, &s.Source.ftLastWriteTime) ||
                 !FlushFileBuffers(out.Get()))) {
    error = LastError();
  }
  if (!error && !out.Close()) {
    error = LastError();
  }
  CallCopyHook(TCopyStage::Written, s.To);
  if (!error) {
    error = s.Recheck();
  }
  // Read-only goes on before the rename too: renaming a read-only file is allowed, and the
  // destination then never exists without it.
  const DWORD carried = s.Source.dwFileAttributes & kCopiedAttributes;
  if (!error &&
      !SetFileAttributesA(temporary.c_str(), carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL)) {
    error = LastError();
  }
  if (!error && !MoveFileExW(Wide(temporary).c_str(), LongPath(s.To).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
  }
  if (error) {
    if (out.Valid()) {
      out.Close();
    }
    SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary.c_str());
  }
  return error;
}

std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.find_last_of("\\/");
  return slash == std::string::npos ? "." : to.substr(0, slash);
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH has put the folder entry on disk by the time a copy
// returns, so there is nothing left to flush; the folder is only told for the caller's bookkeeping.
void FlushFolder(const std::string&, TFileId) {}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A console's Ctrl+C ends the process without a chance to remove anything; the temporary file
// it may leave says by its name what it is.
void RemoveTemporariesOnSignals() {}

TFolderState ProbeFolder(const std::string& root) {
  if (root.empty()) {
    return TFolderState::Missing;
  }
  const std::wstring folder = WideFolder(root);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_PATHNAME:
      case ERROR_NOT_READY:
        return TFolderState::Missing;
      default:
        return TFolderState::Unreadable;
    }
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return TFolderState::NotAFolder;
  }
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirst(FolderPrefixWide(root) + L"*.*", data, false);
  if (find == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED ? TFolderState::Unreadable
                                                 : TFolderState::Readable;
  }
  FindClose(find);
  return TFolderState::Readable;
}

namespace {

struct TLocale {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  bool Loaded = false;
};

TLocale& Locale() {
  static TLocale locale;
  return locale;
}

char LocaleCharacter(LCTYPE type, char fallback) {
  char value[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, sizeof value) <= 1) {
    return fallback;
  }
  return value[0];
}

const TLocale& LoadedLocale() {
  TLocale& locale = Locale();
  if (!locale.Loaded) {
    locale.DateSeparator = LocaleCharacter(LOCALE_SDATE, '/');
    locale.TimeSeparator = LocaleCharacter(LOCALE_STIME, ':');
    locale.Loaded = true;
  }
  return locale;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  const int order =
      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                     b.data(), static_cast<int>(b.size()));
  if (order != 0 && order != CSTR_EQUAL) {
    return order - CSTR_EQUAL;
  }
  // Names the locale calls equal are one name only when the file system says so too; otherwise
  // (or should CompareStringA fail, which it does only on bad arguments) the file system's
  // ordinal order decides, so the order stays total.
  thread_local std::wstring keyA;
  thread_local std::wstring keyB;
  EqualityKey(Wide(a), keyA);
  EqualityKey(Wide(b), keyB);
  const int ordinal = keyA.compare(keyB);
  return ordinal < 0 ? -1 : (ordinal > 0 ? 1 : 0);
}

bool NameSortKey(std::string_view, std::string&) {
  return false;
}

void FoldedNameKey(std::string_view name, std::string& key) {
  key.assign(name);
  if (!key.empty()) {
    CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
  }
}

char DateSeparator() {
  return LoadedLocale().DateSeparator;
}

char TimeSeparator() {
  return LoadedLocale().TimeSeparator;
}

void ReloadLocale() {
  Locale() = TLocale{};
}

std::string CurrentDirectory() {
  std::string buffer(MAX_PATH, '\0');
  while (true) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // too small: `length` is the size needed, terminator included
  }
}

bool PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (!SetCurrentDirectoryA(folder.c_str())) {
    return LastError();
  }
  return {};
}

}  // namespace veltrane
