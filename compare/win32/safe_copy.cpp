// The safe copy on Windows: a temporary file beside the destination, filled, flushed and moved
// over it with MOVEFILE_WRITE_THROUGH.
#include <atomic>
#include <limits>

#include "platform.h"
#include "temporary_registry.h"
#include "win32/internal.h"

namespace veltrane {

namespace {

// The attributes a copy carries over to its destination.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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

// Every temporary file that has a name, by its path; the console's control handler removes every
// one left (TTemporaryRegistry).
using TTemporaries = TTemporaryRegistry<std::wstring>;

// A stretch of a copy in which one of its temporary names may appear or go.
class TNamingSection {
 public:
  void Register(const std::string& path) const { section_.Register(Wide(path)); }
  void Forget(const std::string& path) const { section_.Forget(Wide(path)); }

 private:
  TTemporaries::TSection section_;
};

// Removes a temporary file that a copy no longer needs, read-only or not.
void DeleteTemporary(const std::string& temporary) {
  const TNamingSection section;
  SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temporary.c_str());
  section.Forget(temporary);
}

// Creates a new file beside the destination, with a name no other file has. Others may delete it
// while it is open (FILE_SHARE_DELETE), so the control handler can remove it under a copy that is
// still writing: it goes as the process's handles close.
std::error_code CreateTemporary(const std::string& to, std::string& temporary, THandle& out) {
  static std::atomic<unsigned> counter{0};  // copies may run on several threads
  const std::string prefix = FolderPrefix(to);
  const std::size_t used = CharacterCount(prefix);
  const std::size_t room = used < MAX_PATH - 1 ? MAX_PATH - 1 - used : 1;
  const TNamingSection section;
  for (int attempt = 0;; ++attempt) {
    temporary = prefix + TemporaryName(++counter, room);
    const HANDLE handle =
        CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      out.Reset(handle);
      section.Register(temporary);
      return {};
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt > 100) {
      temporary.clear();
      return {static_cast<int>(error), std::system_category()};
    }
  }
}

// The folder that `path` is in, as a path the system opens: "." for a bare name, a bare drive's
// root for "C:".
std::wstring FolderOf(const std::string& path) {
  const std::string prefix = FolderPrefix(path);
  if (prefix.empty()) {
    return L".";
  }
  return WideFolder(prefix);
}

// Opens a folder of the copy for its length. Without FILE_SHARE_DELETE nobody can rename, move or
// remove it meanwhile (nor so put another folder or a junction in its place), and Windows renames
// no folder with an open file below it either: the copy's names, which go by path, stay in this
// folder. It must be the folder the comparison saw, where that is known. A folder that cannot be
// listed is still opened for its identity, and then held without that guarantee.
std::error_code HoldFolder(const std::wstring& folder, TFileId expected, THandle& held,
                           TFileId& id) {
  held.Reset(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held.Valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    held.Reset(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }
  if (!held.Valid()) {
    return LastError();
  }
  id = IdentityOf(held.Get());
  if (expected.Known() && id != expected) {
    return TCopyError::DestinationFolderChanged;
  }
  return {};
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

struct TSafeCopy::TState {
  std::string To;
  THandle SourceFolder;       // held open from Open to the end of the copy
  THandle DestinationFolder;  // likewise
  std::wstring DestinationFolderPath;
  TFileId DestinationFolderId;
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

// The Win32 copy works by path, as CopyFileA does, in two folders it holds open meanwhile: each the
// one the comparison saw, where the listing read its identity.
std::error_code TSafeCopy::Open(const std::string& from, const std::string& to, TFileId folderId,
                                TFileId sourceFolderId) {
  state_ = std::make_unique<TState>();
  TState& s = *state_;
  CallCopyHook(TCopyStage::Opening, to);
  TFileId sourceFolder;
  if (std::error_code error =
          HoldFolder(FolderOf(from), sourceFolderId, s.SourceFolder, sourceFolder)) {
    return error;
  }
  s.DestinationFolderPath = FolderOf(to);
  if (std::error_code error = HoldFolder(s.DestinationFolderPath, folderId, s.DestinationFolder,
                                         s.DestinationFolderId)) {
    return error;
  }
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
  // The names go by path: the folder at the destination's path must still be the one held, just
  // before the move and again after it (a folder the program does not hold open, on a file system
  // that keeps no sharing rules, could still be swapped).
  const auto stillTheFolder = [&] {
    return IdentityOfPath(s.DestinationFolderPath) == s.DestinationFolderId;
  };
  if (!error && !stillTheFolder()) {
    error = TCopyError::DestinationFolderChanged;
  }
  if (!error) {
    // The temporary name goes with the move, in one naming section: the control handler never
    // sees it half gone.
    const TNamingSection section;
    if (MoveFileExW(Wide(temporary).c_str(), LongPath(s.To).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      section.Forget(temporary);
      return stillTheFolder() ? std::error_code() : TCopyError::DestinationFolderChanged;
    }
    error = LastError();
  }
  if (out.Valid()) {
    out.Close();
  }
  DeleteTemporary(temporary);
  return error;
}

std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.find_last_of("\\/");
  return slash == std::string::npos ? "." : to.substr(0, slash);
}

// MoveFileExA with MOVEFILE_WRITE_THROUGH has put the folder entry on disk by the time a copy
// returns, so there is nothing left to flush; the folder is only told for the caller's bookkeeping.
std::error_code FlushFolder(const std::string&, TFileId) {
  return {};
}

// A temporary file's name says whose it was; removing those of ended processes is left to the
// user here.
void RemoveLeftoverTemporaries(const std::string&, TFileId) {}

// Windows sets no small limit of open handles.
std::size_t OpenFilesToSpare() {
  return std::numeric_limits<std::size_t>::max();
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// Ctrl+C, Ctrl+Break, the console's closing and the session's end: no copy names a file after
// this, the namings under way end, every temporary file left is removed, and the process ends as
// the system's own handler ends it. The handler runs on a thread of its own; the lock is never
// given back.
BOOL WINAPI RemoveTemporariesAndEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  TTemporaries::Get().RemoveAll([](const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  });
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

// A console control handler is the Windows form of the signals: Ctrl+C that the process was
// started to ignore (CREATE_NEW_PROCESS_GROUP, or a parent's SetConsoleCtrlHandler(NULL, TRUE))
// never reaches it, and stays ignored.
void RemoveTemporariesOnSignals() {
  SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE);
}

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
  // Opening the folder to list it is where the system checks the right to: a search would read
  // the listing itself (Wine reads all of it at the first entry, in a large folder a good part of
  // a scan's time), only to be read again by the comparison.
  const HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED ? TFolderState::Unreadable
                                                 : TFolderState::Readable;
  }
  CloseHandle(handle);
  return TFolderState::Readable;
}

}  // namespace veltrane
