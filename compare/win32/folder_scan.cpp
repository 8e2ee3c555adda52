// Folder scans and file lookups on Windows: FindFirstFileW scans and lookups, names in the ANSI
// code page byte for byte as the system gives them, reached through the short name where the code
// page cannot hold the long one.
#include <unordered_map>

#include "join_path.h"
#include "platform.h"
#include "win32/internal.h"

namespace veltrane {

namespace {

// A scan mask bit of this file's own: the folders' identities are left unread, for scans whose
// caller never walks into the folders they report. Each identity costs an open of the folder.
constexpr std::uint32_t kWithoutIdentities = 0x80000000;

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

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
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

// Bytes read from a folder's listing at a time, as much as a large fetch of FindFirstFileExW takes
// (and the most a network share hands out at once).
constexpr DWORD kListingBytes = 64 * 1024;

}  // namespace

// A scan reads a folder one of two ways. Where its folders' identities are wanted it reads the
// folder's listing through an open handle (GetFileInformationByHandleEx), which reports every
// entry's file number, so a plain subfolder's identity costs nothing more: a plain folder is always
// on its parent's volume, and Windows (like Wine) has no second name for a folder but a reparse
// point (a junction, a directory link, a mounted volume), which is still opened to be told. Other
// scans, and any folder the listing cannot read, take FindFirstFileExW.
struct TFolderScan::TState {
  HANDLE Find = INVALID_HANDLE_VALUE;
  HANDLE Listing = INVALID_HANDLE_VALUE;
  bool Pending = false;  // `Data` holds an entry not yet looked at
  bool Identities = true;
  DWORD Excluded = 0;
  std::wstring Folder;  // ends in a separator
  WIN32_FIND_DATAW Data;
  std::uint64_t FileNumber = 0;  // of the entry in `Data`, where the listing gave one; else 0
  std::unique_ptr<char[]> Buffer;
  const char* Entry = nullptr;  // the next entry in `Buffer`, or nullptr when it is used up

  // Opens the folder's listing and reads its first entry; false where it cannot be read so, and
  // nothing is left open then.
  bool OpenListing() {
    // FindFirstFileExW cannot take a pattern that does not fit MAX_PATH on Windows, and such a
    // folder must look the same to every scan.
    if (Folder.size() + 3 >= MAX_PATH) {
      return false;
    }
    Listing = CreateFileW(Folder.c_str(), FILE_LIST_DIRECTORY,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Listing == INVALID_HANDLE_VALUE) {
      return false;
    }
    Buffer = std::make_unique<char[]>(kListingBytes);
    if (ReadListing()) {
      return true;
    }
    CloseHandle(Listing);
    Listing = INVALID_HANDLE_VALUE;
    return false;
  }

  // Fills `Data` and `FileNumber` with the listing's next entry; false at its end or on failure.
  bool ReadListing() {
    if (Entry == nullptr) {
      if (!GetFileInformationByHandleEx(Listing, FileIdBothDirectoryInfo, Buffer.get(),
                                        kListingBytes)) {
        return false;
      }
      Entry = Buffer.get();
    }
    const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(Entry);
    Entry = info->NextEntryOffset == 0 ? nullptr : Entry + info->NextEntryOffset;
    Data.dwFileAttributes = info->FileAttributes;
    Data.ftCreationTime = {info->CreationTime.LowPart,
                           static_cast<DWORD>(info->CreationTime.HighPart)};
    Data.ftLastAccessTime = {info->LastAccessTime.LowPart,
                             static_cast<DWORD>(info->LastAccessTime.HighPart)};
    Data.ftLastWriteTime = {info->LastWriteTime.LowPart,
                            static_cast<DWORD>(info->LastWriteTime.HighPart)};
    Data.nFileSizeHigh = static_cast<DWORD>(info->EndOfFile.HighPart);
    Data.nFileSizeLow = info->EndOfFile.LowPart;
    const std::size_t length =
        std::min<std::size_t>(info->FileNameLength / sizeof(WCHAR), MAX_PATH - 1);
    std::copy_n(info->FileName, length, Data.cFileName);
    Data.cFileName[length] = L'\0';
    const std::size_t shortLength = std::min<std::size_t>(info->ShortNameLength / sizeof(WCHAR),
                                                          std::size(Data.cAlternateFileName) - 1);
    std::copy_n(info->ShortName, shortLength, Data.cAlternateFileName);
    Data.cAlternateFileName[shortLength] = L'\0';
    FileNumber = static_cast<std::uint64_t>(info->FileId.QuadPart);
    return true;
  }

  // Moves to the next entry; false at the end, with the scan closed.
  bool Advance() {
    if (Pending) {
      Pending = false;
      return true;
    }
    if (Listing != INVALID_HANDLE_VALUE) {
      if (ReadListing()) {
        return true;
      }
    } else if (Find != INVALID_HANDLE_VALUE && FindNextFileW(Find, &Data)) {
      return true;
    }
    Close();
    return false;
  }

  // The identity of the subfolder in `Data`. A plain folder's is its file number on its parent's
  // volume, which AppendSubfolder fills in (Device 0 says so).
  TFileId SubfolderIdentity() const {
    if (FileNumber != 0 && (Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return {0, FileNumber};
    }
    // Opening follows the reparse point to the folder it stands for.
    return IdentityOfPath(Folder + Data.cFileName);
  }

  void Close() {
    if (Find != INVALID_HANDLE_VALUE) {
      FindClose(Find);
      Find = INVALID_HANDLE_VALUE;
    }
    if (Listing != INVALID_HANDLE_VALUE) {
      CloseHandle(Listing);
      Listing = INVALID_HANDLE_VALUE;
    }
  }
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Excluded = ~mask & 0x1E;
  s.Identities = (mask & kWithoutIdentities) == 0 && (mask & faDirectory) != 0;
  if (folder.empty()) {
    return;  // "\*.*" would scan the root of the current drive
  }
  s.Folder = FolderPrefixWide(folder);
  if (s.Identities && s.OpenListing()) {
    s.Pending = true;
    return;
  }
  s.Find = FindFirst(s.Folder + L"*.*", s.Data, false);
  s.Pending = s.Find != INVALID_HANDLE_VALUE;
}

TFolderScan::~TFolderScan() {
  state_->Close();
}

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  while (s.Advance()) {
    if ((s.Data.dwFileAttributes & s.Excluded) != 0) {
      continue;
    }
    const bool reachable = FillEntry(s.Folder, s.Data, rec);
    if ((rec.Attr & faDirectory) != 0 && !IsDotOrDotDot(s.Data.cFileName)) {
      if (!reachable) {
        continue;  // a folder that no name reaches cannot be walked
      }
      if (s.Identities) {
        rec.Id = s.SubfolderIdentity();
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

// A lookup here holds no handle of the folder between its lookups: both open it by path.
TFolderLookup::TFolderLookup(std::string_view folder, TLookupOpen)
    : state_(std::make_unique<TState>()) {
  state_->Folder.assign(folder);
}

TFolderScan::TFolderScan(TFolderLookup& lookup, std::uint32_t mask)
    : TFolderScan(lookup.state_->Folder, mask) {}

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

// Windows opens every folder by its path: root handles hold nothing here, they only nest.
TRootHandles::TRootHandles(std::initializer_list<std::string_view>) {
  Use(this);
}

TRootHandles::~TRootHandles() {
  Use(previous_);
}

int TRootHandles::Below(std::string_view, std::size_t&) const {
  return -1;
}

}  // namespace veltrane
