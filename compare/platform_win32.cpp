// The platform boundary on Windows: FindFirstFileA scans and lookups, the packed local time from
// FileTimeToLocalFileTime, CompareStringA for the name order and the locale's own separators.
// Every text is in the ANSI code page, byte for byte as the system gives it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "platform.h"

#include "join_path.h"

namespace veltrane {

namespace {

// The attribute bits a TSearchRec carries; the rest (compressed, reparse point, ...) play no part.
constexpr DWORD kEntryAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | 0x08 /* volume label */ |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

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

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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

// Opening follows junctions and directory links, so a link back to an ancestor has that
// ancestor's identity and the loop guard stops there.
TFileId IdentityOfPath(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  const TFileId id = IdentityOf(handle);
  CloseHandle(handle);
  return id;
}

void FillEntry(const WIN32_FIND_DATAA& data, TSearchRec& rec) {
  rec.Name.assign(data.cFileName);
  rec.Size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  rec.Time = PackedTime(data.ftLastWriteTime);
  rec.Attr = data.dwFileAttributes & kEntryAttributes;
  rec.Id = {};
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
  DWORD Excluded = 0;
  std::string Folder;
  std::string Path;  // reused buffer for the paths whose identity a folder entry needs
  WIN32_FIND_DATAA Data;
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Excluded = ~mask & 0x1E;
  if (folder.empty()) {
    return;  // "\*.*" would scan the root of the current drive
  }
  s.Folder.assign(folder);
  std::string pattern = s.Folder;
  if (!EndsWithSeparator(pattern)) {
    pattern.push_back('\\');
  }
  pattern.append("*.*");
  s.Find = FindFirstFileA(pattern.c_str(), &s.Data);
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
    if (!s.Pending && !FindNextFileA(s.Find, &s.Data)) {
      FindClose(s.Find);
      s.Find = INVALID_HANDLE_VALUE;
      return false;
    }
    s.Pending = false;
    if ((s.Data.dwFileAttributes & s.Excluded) != 0) {
      continue;
    }
    FillEntry(s.Data, rec);
    if ((rec.Attr & faDirectory) != 0 && !IsDotOrDotDot(s.Data.cFileName)) {
      s.Path.assign(s.Folder);
      if (!EndsWithSeparator(s.Path)) {
        s.Path.push_back('\\');
      }
      s.Path.append(s.Data.cFileName);
      rec.Id = IdentityOfPath(s.Path);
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
  return IdentityOfPath(folder);
}

bool OnPseudoFileSystem(const std::string&) {
  return false;  // Windows has no such file systems
}

bool LookupFile(const std::string& path, TSearchRec& rec) {
  // The path is a search pattern to FindFirstFileA; a wildcard in it (an edited caption, say)
  // would find some other file, which is no lookup of this name.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) {
    return false;
  }
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool found = false;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      FillEntry(data, rec);
      found = true;
    }
  } while (!found && FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

TSpelling SpellFolder(std::string_view prefix, std::string_view relative, std::string& spelled) {
  spelled.assign(prefix).append(relative);
  return TSpelling::AsGiven;
}

// Windows matches names without regard to case in every folder.
TFolderLookup::TFolderLookup(std::string_view folder) : folder_(folder), foldsCase_(true) {}

TFolderLookup::~TFolderLookup() = default;

bool TFolderLookup::Find(std::string_view name, TSearchRec& rec) {
  JoinPath(folder_, name, path_);
  return LookupFile(path_, rec);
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
std::error_code TSafeCopy::Open(const std::string& from, const std::string& to, TFileId) {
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
  if (!error && !MoveFileExA(temporary.c_str(), s.To.c_str(),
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

// MoveFileExA with MOVEFILE_WRITE_THROUGH has put the folder entry on disk by the time a copy
// returns, so there is nothing left to flush; the folder is only told for the caller's bookkeeping.
std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.find_last_of("\\/");
  return slash == std::string::npos ? "." : to.substr(0, slash);
}

void FlushFolder(const std::string&, TFileId) {}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A console's Ctrl+C ends the process without a chance to remove anything; the temporary file
// it may leave says by its name what it is.
void RemoveTemporariesOnSignals() {}

TFolderState ProbeFolder(const std::string& folder) {
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? TFolderState::Missing
                                                                        : TFolderState::Unreadable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return TFolderState::NotAFolder;
  }
  std::string pattern = folder;
  if (!EndsWithSeparator(pattern)) {
    pattern.push_back('\\');
  }
  pattern.append("*.*");
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(pattern.c_str(), &data);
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
  if (order != 0) {
    return order - CSTR_EQUAL;
  }
  // CompareStringA fails only on bad arguments; bytes still give a total order.
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) {
    return bytes < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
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

std::error_code ChangeDirectory(const std::string& folder) {
  if (!SetCurrentDirectoryA(folder.c_str())) {
    return LastError();
  }
  return {};
}

}  // namespace veltrane
