// Folder scans and file lookups on Windows: FindFirstFileW scans and lookups, names in the ANSI
// code page byte for byte as the system gives them, reached through the short name where the code
// page cannot hold the long one.
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folder_failures.h"
#include "join_path.h"
#include "name_list.h"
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

// A scan reads a folder one of two ways. Where its folders' identities are wanted it reads the
// folder's listing through an open handle (GetFileInformationByHandleEx), which reports every
// entry's file number, so a plain subfolder's identity costs nothing more: a plain folder is always
// on its parent's volume, and Windows (like Wine) has no second name for a folder but a reparse
// point (a junction, a directory link, a mounted volume), which is still opened to be told. Other
// scans, and any folder the listing cannot read, take FindFirstFileExW.
struct TSystemScan {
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

  // Moves to the next entry; false at the end, with the scan closed. A listing that fails before
  // its end is noted: the folder holds only what was read of it.
  bool Advance() {
    if (Pending) {
      Pending = false;
      return true;
    }
    if (Listing != INVALID_HANDLE_VALUE) {
      if (ReadListing()) {
        return true;
      }
      NoteFailure(GetLastError());
    } else if (Find != INVALID_HANDLE_VALUE) {
      if (FindNextFileW(Find, &Data)) {
        return true;
      }
      NoteFailure(GetLastError());
    }
    Close();
    return false;
  }

  // Notes the folder as one that could not be read, for the system error `code`, unless the code
  // says the reading came to its end, or that there is no such folder (which looks empty without a
  // word, as a folder that is not there should).
  void NoteFailure(DWORD code) const {
    switch (code) {
      case ERROR_NO_MORE_FILES:
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DIRECTORY:
      case ERROR_INVALID_NAME:
      case ERROR_NOT_READY:  // a drive without its disc
        return;
      default:
        break;
    }
    TReadFailures* const failures = TReadFailures::Current();
    if (failures == nullptr) {
      return;
    }
    // The folder as its user wrote it: without the separator the scan added, but for a root.
    std::wstring_view folder = Folder;
    if (folder.size() > 3 && folder.back() == L'\\') {
      folder.remove_suffix(1);
    }
    std::string text;
    ToAnsi(folder, text);
    failures->Note(text, std::error_code(static_cast<int>(code), std::system_category()));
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

  void Start(std::string_view folder, std::uint32_t mask) {
    Excluded = ~mask & 0x1E;
    Identities = (mask & kWithoutIdentities) == 0 && (mask & faDirectory) != 0;
    if (folder.empty()) {
      return;  // "\*.*" would scan the root of the current drive
    }
    Folder = FolderPrefixWide(folder);
    if (Identities && OpenListing()) {
      Pending = true;
      return;
    }
    Find = FindFirst(Folder + L"*.*", Data, false);
    Pending = Find != INVALID_HANDLE_VALUE;
    if (!Pending) {
      NoteFailure(GetLastError());
    }
  }

  bool Next(TSearchRec& rec) {
    while (Advance()) {
      if ((Data.dwFileAttributes & Excluded) != 0) {
        continue;
      }
      const bool reachable = FillEntry(Folder, Data, rec);
      if ((rec.Attr & faDirectory) != 0 && !IsDotOrDotDot(Data.cFileName)) {
        if (!reachable) {
          continue;  // a folder that no name reaches cannot be walked
        }
        if (Identities) {
          rec.Id = SubfolderIdentity();
        }
      }
      return true;
    }
    return false;
  }

  ~TSystemScan() { Close(); }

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

// What a whole reading of a folder gives: every entry the system scan reports, subfolders with
// their identities, in scan order; and the folder's own identity, read through the same handle
// where the listing opened one. Shared, never changed once made.
struct TFolderReading {
  std::vector<TSearchRec> Entries;
  TFileId Id;
};

// Every entry passes this mask, and subfolders get their identities.
constexpr std::uint32_t kWholeReading = kFileMask | faDirectory;

std::shared_ptr<const TFolderReading> ReadWholeFolder(std::string_view folder) {
  auto reading = std::make_shared<TFolderReading>();
  TSystemScan scan;
  scan.Start(folder, kWholeReading);
  reading->Id = scan.Listing != INVALID_HANDLE_VALUE ? IdentityOf(scan.Listing)
                                                     : FolderIdentity(std::string(folder));
  for (TSearchRec rec; scan.Next(rec);) {
    reading->Entries.push_back(std::move(rec));
  }
  return reading;
}

// Entries by a key of each, in one buffer of keys and one table of positions: no allocation per
// entry, where a folder of many thousands of names would spend more on its allocations (and on
// freeing them) than on reading the folder. The first entry of a key keeps it.
class TKeyTable {
 public:
  // Keys every entry for which `key` writes one (returning false for an entry left out).
  template <typename TKeyOf>
  void Build(std::size_t count, const TKeyOf& keyOf) {
    std::wstring key;
    starts_.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
      if (keyOf(i, key)) {
        keys_.append(key);
        keyed_.push_back(static_cast<std::uint32_t>(i));
      } else {
        keyed_.push_back(kNone);
      }
    }
    starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
    std::size_t size = 16;
    while (size < count * 2) {
      size *= 2;
    }
    slots_.assign(size, kNone);
    for (std::size_t i = 0; i < count; ++i) {
      if (keyed_[i] == kNone) {
        continue;
      }
      const std::wstring_view entryKey = KeyOf(i);
      std::size_t at = Hash(entryKey) & (slots_.size() - 1);
      while (slots_[at] != kNone && KeyOf(slots_[at]) != entryKey) {
        at = (at + 1) & (slots_.size() - 1);
      }
      if (slots_[at] == kNone) {
        slots_[at] = static_cast<std::uint32_t>(i);
      } else {
        twins_ = true;
      }
    }
  }

  // The position of the entry whose key is `key`, or -1.
  std::ptrdiff_t Find(std::wstring_view key) const {
    if (slots_.empty()) {
      return -1;
    }
    for (std::size_t at = Hash(key) & (slots_.size() - 1); slots_[at] != kNone;
         at = (at + 1) & (slots_.size() - 1)) {
      if (KeyOf(slots_[at]) == key) {
        return slots_[at];
      }
    }
    return -1;
  }

  bool Twins() const { return twins_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static std::size_t Hash(std::wstring_view key) { return std::hash<std::wstring_view>{}(key); }
  std::wstring_view KeyOf(std::size_t i) const {
    return std::wstring_view(keys_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  std::wstring keys_;
  std::vector<std::uint32_t> starts_;  // entry i's key is keys_[starts_[i], starts_[i + 1])
  std::vector<std::uint32_t> keyed_;   // i, or kNone for an entry left out
  std::vector<std::uint32_t> slots_;   // open addressing by hash: a position, or kNone
  bool twins_ = false;
};

// A folder's entries, from one reading, keyed for the lookups of names in it. Its lookups may come
// from several threads at once (a root's index is shared by the run), so the tables made at a
// first need are made once, under a lock.
struct TFolderIndex {
  std::shared_ptr<const TFolderReading> Reading;
  TKeyTable ByName;  // by the equality key of each Name

  explicit TFolderIndex(std::shared_ptr<const TFolderReading> reading)
      : Reading(std::move(reading)) {
    // A folder that a name finds makes the lookup report no file, so folders go in too; the
    // lookups never walk into them.
    std::wstring wide;
    const std::vector<TSearchRec>& entries = Reading->Entries;
    ByName.Build(entries.size(), [&](std::size_t i, std::wstring& key) {
      if (IsDot(entries[i])) {
        return false;
      }
      WideInto(entries[i].Name, wide);
      EqualityKey(wide, key);
      return true;
    });
  }

  // By the equality key of each long name (of Name where it is the long name).
  const TKeyTable& LongNames() {
    const std::lock_guard lock(making_);
    if (!longNamesMade_) {
      longNamesMade_ = true;
      const std::vector<TSearchRec>& entries = Reading->Entries;
      byLongName_.Build(entries.size(), [&](std::size_t i, std::wstring& key) {
        const TSearchRec& entry = entries[i];
        if (IsDot(entry)) {
          return false;
        }
        EqualityKey(entry.LongName.empty() ? Wide(entry.Name) : WideFromUtf8(entry.LongName), key);
        return true;
      });
    }
    return byLongName_;
  }

  // The entry whose key is `key` in `table`, or nullptr for none or a folder. Of twins, the one
  // spelt exactly `name` wins, as in the system's own lookup.
  const TSearchRec* FileAt(const TKeyTable& table, std::wstring_view key, std::string_view name) {
    const std::ptrdiff_t found = table.Find(key);
    if (found < 0) {
      return nullptr;
    }
    const std::vector<TSearchRec>& entries = Reading->Entries;
    const TSearchRec* entry = &entries[static_cast<std::size_t>(found)];
    if (ByName.Twins() && entry->Name != name) {
      const std::lock_guard lock(making_);
      if (exact_.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
          exact_.emplace(entries[i].Name, i);
        }
      }
      const auto exact = exact_.find(std::string(name));
      if (exact != exact_.end()) {
        entry = &entries[exact->second];
      }
    }
    return (entry->Attr & faDirectory) != 0 ? nullptr : entry;
  }

 private:
  static bool IsDot(const TSearchRec& entry) {
    return (entry.Attr & faDirectory) != 0 && (entry.Name == "." || entry.Name == "..");
  }
  std::mutex making_;  // for the tables made at a first need
  bool longNamesMade_ = false;
  TKeyTable byLongName_;
  std::unordered_map<std::string, std::size_t> exact_;  // by exact Name, made when twins need it
};

}  // namespace

// A run's roots are each read once, at their first scan or lookup, and that reading (and the
// lookups' index made from it) serves every scan and lookup of the root until the run ends: in a
// folder of many thousands of files the reading is most of the run, and the listing reads the
// roots several times over (for the files, for their lookups, for the subfolders).
struct TRootHandles::TReadings {
  struct TRoot {
    std::string Folder;  // as the run names it
    std::string Prefix;  // JoinPath(Folder, "")
    std::mutex Reading;
    std::shared_ptr<TFolderIndex> Index;  // and through it the reading, once read
  };
  std::vector<std::unique_ptr<TRoot>> Roots;

  TRoot* Find(std::string_view folder) {
    if (folder.empty()) {
      return nullptr;
    }
    const std::string prefix = JoinPath(folder, "");
    for (const std::unique_ptr<TRoot>& root : Roots) {
      if (root->Prefix == prefix) {
        return root.get();
      }
    }
    return nullptr;
  }
};

namespace {

// The root of the run in force whose reading `folder` is, or nullptr.
TRootHandles::TReadings::TRoot* RunRoot(std::string_view folder) {
  const TRootHandles* handles = TRootHandles::Current();
  TRootHandles::TReadings* readings = handles != nullptr ? handles->Readings() : nullptr;
  return readings != nullptr ? readings->Find(folder) : nullptr;
}

// The root's reading and its index, both made on the thread that needs either first: its scans
// come first, on the thread that reads that side while the other side is read, so the index is
// made there too rather than at the first lookup, when both sides' lookups wait for it.
TFolderIndex& RootIndex(TRootHandles::TReadings::TRoot& root) {
  const std::lock_guard lock(root.Reading);
  if (!root.Index) {
    root.Index = std::make_shared<TFolderIndex>(ReadWholeFolder(root.Folder));
  }
  return *root.Index;
}

}  // namespace

struct TFolderScan::TState : TSystemScan {
  // Where the folder's entries were read already: they, from `At` on.
  std::shared_ptr<const TFolderReading> Reading;
  std::size_t At = 0;
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  if (TRootHandles::TReadings::TRoot* root = RunRoot(folder)) {
    s.Excluded = ~mask & 0x1E;
    s.Reading = RootIndex(*root).Reading;
    return;
  }
  s.Start(folder, mask);
}

TFolderScan::~TFolderScan() {
  state_->Close();
}

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  if (!s.Reading) {
    return s.Next(rec);
  }
  const std::vector<TSearchRec>& entries = s.Reading->Entries;
  while (s.At < entries.size()) {
    const TSearchRec& entry = entries[s.At++];
    if ((entry.Attr & s.Excluded) == 0) {
      rec = entry;
      return true;
    }
  }
  return false;
}

void ScanFileNames(std::string_view folder, TNameList& names) {
  TFolderScan scan(folder, kFileMask);
  TSearchRec rec;
  while (scan.Next(rec)) {
    names.Add(rec.Name);
  }
}

TFileId FolderIdentity(const std::string& folder) {
  if (folder.empty()) {
    return {};
  }
  return IdentityOfPath(WideFolder(folder));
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

struct TFolderLookup::TState {
  std::string Folder;
  std::string Path;   // reused buffer for a name's whole path
  std::wstring Wide;  // reused buffers for a name in UTF-16
  std::wstring Key;   // and for its equality key
  std::shared_ptr<TFolderIndex> Index;

  // The folder's entries, read at the first need: a root of the run shares its one reading.
  TFolderIndex& Entries() {
    if (!Index) {
      if (TRootHandles::TReadings::TRoot* root = RunRoot(Folder)) {
        RootIndex(*root);
        Index = root->Index;
      } else {
        Index = std::make_shared<TFolderIndex>(ReadWholeFolder(Folder));
      }
    }
    return *Index;
  }
};

// A lookup here holds no handle of the folder: it reads the whole folder once, at its first need,
// and answers every name, the folder's identity and a scan from that reading.
TFolderLookup::TFolderLookup(std::string_view folder, TLookupOpen)
    : state_(std::make_unique<TState>()) {
  state_->Folder.assign(folder);
}

TFolderScan::TFolderScan(TFolderLookup& lookup, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  state_->Excluded = ~mask & 0x1E;
  state_->Reading = lookup.state_->Entries().Reading;
}

// Windows matches names without regard to case in every folder.
bool TFolderLookup::FoldsCase() {
  return true;
}

TFileId TFolderLookup::Identity() {
  return state_->Entries().Reading->Id;
}

TFolderLookup::~TFolderLookup() = default;

bool TFolderLookup::Find(std::string_view name, TSearchRec& rec) {
  TFolderIndex& index = state_->Entries();
  std::wstring& key = state_->Key;
  WideInto(name, state_->Wide);
  EqualityKey(state_->Wide, key);
  if (index.ByName.Find(key) < 0) {
    // Only an alias of a long name (which the scan does not report) or a path through a
    // subfolder can still name a file.
    if (name.find('~') == std::string_view::npos && !HoldsNameSeparator(name)) {
      return false;
    }
    JoinPath(state_->Folder, name, state_->Path);
    return LookupFile(state_->Path, rec);
  }
  const TSearchRec* file = index.FileAt(index.ByName, key, name);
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
  std::wstring& key = state_->Key;
  EqualityKey(WideFromUtf8(listed.LongName), key);
  const TSearchRec* file = index.FileAt(index.LongNames(), key, listed.Name);
  if (file == nullptr) {
    return false;
  }
  rec = *file;
  return true;
}

// Windows opens every folder by its path: root handles hold the roots' readings here.
TRootHandles::TRootHandles(std::initializer_list<std::string_view> roots)
    : readings_(std::make_shared<TReadings>()) {
  for (const std::string_view root : roots) {
    if (!root.empty() && readings_->Find(root) == nullptr) {
      readings_->Roots.push_back(std::make_unique<TReadings::TRoot>());
      readings_->Roots.back()->Folder.assign(root);
      readings_->Roots.back()->Prefix = JoinPath(root, "");
    }
  }
  Use(this);
}

TRootHandles::~TRootHandles() {
  Use(previous_);
}

int TRootHandles::Below(std::string_view, std::size_t&, bool&) const {
  return -1;
}

}  // namespace veltrane
