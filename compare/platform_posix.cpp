// The platform boundary on Linux and other POSIX systems: readdir plus one fstatat per entry,
// stat for lookups, user.DOSATTRIB for the hidden and system bits, ICU for the name order.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "platform.h"

namespace veltrane {

namespace {

constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// The UTC offset in force now, daylight saving included. Scans and lookups convert every time
// with the offset of the moment they run, not the one at the file's own date; it is read at most
// once a second, per thread, since a comparison run scans on helper threads too.
thread_local time_t cachedAt = -1;
thread_local std::int64_t cachedOffset = 0;

std::int64_t CurrentUtcOffset() {
  const time_t now = time(nullptr);
  if (now != cachedAt) {
    struct tm local;
    cachedOffset = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    cachedAt = now;
  }
  return cachedOffset;
}

std::uint32_t PackedTime(const struct stat& st, std::int64_t utcOffset) {
  // Far outside what the packed form holds, and adding the offset could overflow.
  constexpr std::int64_t kFarOut = std::int64_t{1} << 40;
  if (st.st_mtim.tv_sec > kFarOut || st.st_mtim.tv_sec < -kFarOut) {
    return kNoTime;
  }
  return PackLocalSeconds(static_cast<std::int64_t>(st.st_mtim.tv_sec) + utcOffset);
}

// The hidden and system bits, from the leading "0x" hex number that Wine and Samba store.
std::uint32_t ParseDosAttributes(const char* value, ssize_t length) {
  if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
    return 0;
  }
  std::uint32_t bits = 0;
  for (ssize_t i = 2; i < length; ++i) {
    const char c = value[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    bits = bits << 4 | digit;
  }
  return bits & (faHidden | faSysFile);
}

std::uint32_t DosAttributes(const char* path) {
  char value[256];  // Samba follows the hex text with a binary record of its own
  const ssize_t length = getxattr(path, kDosAttributeName, value, sizeof value);
  return length > 0 ? ParseDosAttributes(value, length) : 0;
}

std::uint32_t ReadOnlyBit(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? faReadOnly : 0;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool EndsWithSeparator(std::string_view folder) {
  return !folder.empty() && folder.back() == '/';
}

bool HoldsNameSeparator(std::string_view name) {
  return name.find('/') != std::string_view::npos;
}

// A folder's entries as getdents64 returns them; glibc declares no type for the record. Reading
// them directly spares the fstat and fcntl calls with which opendir and fdopendir start.
struct TDirent64 {
  std::uint64_t Inode;
  std::int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[1];  // NUL-terminated, as long as the record allows
};

constexpr std::size_t kDirBufferSize = 32 * 1024;

struct TFolderScan::TState {
  int Fd = -1;
  std::uint32_t Mask = 0;
  std::uint32_t Excluded = 0;
  std::int64_t UtcOffset = 0;
  std::string Folder;
  std::string Path;  // reused buffer for the paths that getxattr needs
  std::unique_ptr<char[]> Buffer;
  long Filled = 0;  // bytes of Buffer that the last getdents64 filled
  long At = 0;      // the next record in Buffer

  ~TState() {
    if (Fd >= 0) {
      close(Fd);
    }
  }

  // Opens `folder` for reading its entries; false when it cannot be (the scan is then empty).
  bool Open(std::string_view folder) {
    Folder.assign(folder);
    if (folder.empty() || (Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
      return false;
    }
    Buffer = std::make_unique_for_overwrite<char[]>(kDirBufferSize);
    return true;
  }

  // The next entry, or nullptr at the end or on a read error (the scan then simply ends).
  const TDirent64* NextEntry() {
    if (At >= Filled) {
      Filled = syscall(SYS_getdents64, Fd, Buffer.get(), kDirBufferSize);
      At = 0;
      if (Filled <= 0) {
        return nullptr;
      }
    }
    const auto* entry = reinterpret_cast<const TDirent64*>(Buffer.get() + At);
    At += entry->Length;
    return entry;
  }
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  state_->Mask = mask;
  state_->Excluded = ~mask & 0x1E;
  if (state_->Open(folder)) {
    state_->UtcOffset = CurrentUtcOffset();
  }
}

TFolderScan::~TFolderScan() = default;

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  if (s.Fd < 0) {
    return false;
  }
  const bool foldersWanted = (s.Excluded & faDirectory) == 0;
  while (const TDirent64* entry = s.NextEntry()) {
    const char* name = entry->Name;
    if (IsDotOrDotDot(name)) {
      if (!foldersWanted) {
        continue;
      }
      rec.Name.assign(name);
      rec.Size = 0;
      rec.Time = kNoTime;
      rec.Attr = faDirectory;
      rec.Id = {};
      return true;
    }
    // The entry type from readdir saves a stat for what the mask drops anyway: real folders under
    // the file mask, plain files under the folder mask (whose callers keep only folders).
    if (foldersWanted ? entry->Type == DT_REG : entry->Type == DT_DIR) {
      continue;
    }
    struct stat st;
    if (fstatat(s.Fd, name, &st, 0) != 0) {
      continue;  // a dangling link, or gone since readdir
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (foldersWanted ? !isFolder : !S_ISREG(st.st_mode)) {
      continue;  // FIFOs, sockets and devices are no files here; a FIFO would hang a copy
    }
    std::uint32_t attr = (isFolder ? faDirectory : 0) | ReadOnlyBit(st);
    if (foldersWanted) {
      s.Path.assign(s.Folder);
      if (!EndsWithSeparator(s.Folder)) {
        s.Path.push_back('/');
      }
      s.Path.append(name);
      attr |= DosAttributes(s.Path.c_str());
      if ((attr & s.Excluded) != 0) {
        continue;
      }
    }
    rec.Name.assign(name);
    rec.Size = static_cast<std::uint64_t>(st.st_size);
    rec.Time = PackedTime(st, s.UtcOffset);
    rec.Attr = attr;
    rec.Id = isFolder ? TFileId{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)}
                      : TFileId{};
    return true;
  }
  return false;
}

void ScanFileNames(std::string_view folder, std::vector<std::string>& names) {
  TFolderScan::TState s;
  if (!s.Open(folder)) {
    return;
  }
  while (const TDirent64* entry = s.NextEntry()) {
    // Links and entries of unknown type are told by a stat, as the scan tells them.
    struct stat st;
    if (entry->Type == DT_DIR ||
        (entry->Type != DT_REG &&
         (fstatat(s.Fd, entry->Name, &st, 0) != 0 || !S_ISREG(st.st_mode)))) {
      continue;
    }
    names.emplace_back(entry->Name);
  }
}

TFileId FolderIdentity(const std::string& folder) {
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0) {
    return {};
  }
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// A looked-up file's record: the last part of `path` as its name, and what `st` says of it.
void FillFileRecord(std::string_view path, const struct stat& st, TSearchRec& rec) {
  const std::size_t slash = path.rfind('/');
  rec.Name.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
  rec.Size = static_cast<std::uint64_t>(st.st_size);
  rec.Time = PackedTime(st, CurrentUtcOffset());
  rec.Attr = ReadOnlyBit(st);
  rec.Id = {};
}

}  // namespace

bool LookupFile(const std::string& path, TSearchRec& rec) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  FillFileRecord(path, st, rec);
  return true;
}

TFolderLookup::TFolderLookup(std::string_view folder) : folder_(folder) {
  // The folder's prefix, as JoinPath puts it before every name. O_PATH needs no right on the
  // folder itself, so the lookups below need exactly the rights a lookup by the whole path needs.
  path_.assign(folder_);
  if (!EndsWithSeparator(path_)) {
    path_.push_back('/');
  }
  fd_ = open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TFolderLookup::~TFolderLookup() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool TFolderLookup::Find(std::string_view name, TSearchRec& rec) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
    // Not a plain name inside the folder: the whole path gives the answer.
    path_.assign(folder_);
    if (!EndsWithSeparator(path_)) {
      path_.push_back('/');
    }
    path_.append(name);
    return LookupFile(path_, rec);
  }
  struct stat st;
  path_.assign(name);
  if (fd_ < 0 || fstatat(fd_, path_.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  FillFileRecord(name, st, rec);
  return true;
}

namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Owns a file descriptor; closing is explicit where its result matters.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::error_code CopyContents(int in, int out, std::uint64_t size) {
  bool copyRangeWorks = true;
  bool first = true;
  while (copyRangeWorks) {
    const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (copied == 0) {
      if (first && size > 0) {
        // Some file systems (procfs, some FUSE and network ones) answer with an empty copy
        // instead of an error: read and write the bytes instead.
        break;
      }
      return {};
    }
    first = false;
    if (copied < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return LastError();
      }
      copyRangeWorks = false;  // not across these file systems: plain reads and writes below
    }
  }
  static constexpr std::size_t kBufferSize = 256 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  while (true) {
    const ssize_t got = read(in, buffer.get(), kBufferSize);
    if (got == 0) {
      return {};
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LastError();
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) {
          continue;
        }
        return LastError();
      }
      done += put;
    }
  }
}

std::error_code CarryDosAttributes(int in, int out) {
  char value[256];
  const ssize_t length = fgetxattr(in, kDosAttributeName, value, sizeof value);
  if (length < 0) {
    return {};  // the source has none (or its file system keeps none): nothing to carry
  }
  if (fsetxattr(out, kDosAttributeName, value, static_cast<std::size_t>(length), 0) != 0 &&
      errno != ENOTSUP) {
    return LastError();
  }
  return {};
}

// Writes the new file beside the destination and fills it; the caller renames it into place.
// A name for the temporary file, unused so far, beside the destination.
std::string TemporaryName(const std::string& folder) {
  static std::atomic<unsigned> counter = 0;
  return folder + "/.veltrane-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
         ".tmp";
}

// Gives the filled anonymous file `fd` a name in `folder`.
std::error_code LinkAnonymous(int fd, const std::string& folder, std::string& temporary) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryName(folder);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return {};
    }
    if (errno != EEXIST || attempt > 100) {
      temporary.clear();
      return LastError();
    }
  }
}

// Opens the file the copy is written into. Where the file system allows, it is anonymous until
// it is complete, so a copy that is killed halfway leaves nothing behind; elsewhere it is a new
// file with a temporary name.
int OpenTemporary(const std::string& folder, std::string& temporary) {
  static const bool procMounted = access("/proc/self/fd", X_OK) == 0;
  temporary.clear();
  if (procMounted) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
      return fd;
    }
  }
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryName(folder);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt > 100) {
      if (fd < 0) {
        temporary.clear();
      }
      return fd;
    }
  }
}

// Writes the new file beside the destination and fills it; the caller renames `temporary` into
// place. `owner` is the destination being replaced, if there is one, whose owner and group the new
// file keeps where the system allows.
std::error_code WriteTemporaryCopy(int in, const struct stat& source, const struct stat* owner,
                                   const std::string& folder, std::string& temporary) {
  TFd out(OpenTemporary(folder, temporary));
  if (out.Get() < 0) {
    return LastError();
  }
  const bool anonymous = temporary.empty();
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  std::error_code error = CopyContents(in, out.Get(), static_cast<std::uint64_t>(source.st_size));
  if (!error) {
    error = CarryDosAttributes(in, out.Get());
  }
  if (!error && owner != nullptr && fchown(out.Get(), owner->st_uid, owner->st_gid) != 0) {
    [[maybe_unused]] const int groupOnly = fchown(out.Get(), static_cast<uid_t>(-1), owner->st_gid);
  }
  // The time is set on the temporary file, so an interrupted copy never looks newer.
  if (!error && (fchmod(out.Get(), source.st_mode & 0777) != 0 || futimens(out.Get(), times) != 0 ||
                 fsync(out.Get()) != 0)) {
    error = LastError();
  }
  if (!error && anonymous) {
    error = LinkAnonymous(out.Get(), folder, temporary);
  }
  if (!error && ::close(out.Release()) != 0) {
    error = LastError();
  }
  return error;
}

// Whether `to` may be replaced; `st` is what stands there now, `exists` whether anything does.
std::error_code CheckDestination(const std::string& to, struct stat& st, bool& exists) {
  exists = false;
  if (lstat(to.c_str(), &st) != 0) {
    return errno == ENOENT ? std::error_code{} : LastError();
  }
  exists = true;
  if (S_ISLNK(st.st_mode)) {
    return {};  // the link itself is replaced; what it points to is left alone
  }
  if (!S_ISREG(st.st_mode)) {
    return TCopyError::DestinationNotAFile;
  }
  if (ReadOnlyBit(st) != 0) {
    return TCopyError::DestinationReadOnly;
  }
  if ((DosAttributes(to.c_str()) & faHidden) != 0) {
    return TCopyError::DestinationHidden;
  }
  // Replacing needs only the folder's write right; a file the user may not write is refused all
  // the same, as writing it in place would be.
  if (faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0) {
    return LastError();
  }
  return {};
}

}  // namespace

std::error_code CopyFileSafely(const std::string& from, const std::string& to, TFolderFlush flush) {
  // O_NONBLOCK keeps a FIFO put in the source's place from blocking the open.
  TFd in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.Get() < 0) {
    return LastError();
  }
  struct stat source;
  if (fstat(in.Get(), &source) != 0) {
    return LastError();
  }
  if (!S_ISREG(source.st_mode)) {
    return TCopyError::SourceNotAFile;
  }
  if (fcntl(in.Get(), F_SETFL, 0) != 0) {
    return LastError();
  }
  struct stat existing;
  bool exists = false;
  if (std::error_code error = CheckDestination(to, existing, exists)) {
    return error;
  }
  const bool keepOwner = exists && S_ISREG(existing.st_mode);
  const std::string folder = DestinationFolder(to);
  std::string temporary;
  std::error_code error =
      WriteTemporaryCopy(in.Get(), source, keepOwner ? &existing : nullptr, folder, temporary);
  if (!error && rename(temporary.c_str(), to.c_str()) != 0) {
    error = LastError();
  }
  if (error) {
    if (!temporary.empty()) {
      unlink(temporary.c_str());
    }
    return error;
  }
  // The rename is on disk only once the folder is.
  if (flush == TFolderFlush::Now) {
    FlushFolder(folder);
  }
  return {};
}

std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
}

void FlushFolder(const std::string& folder) {
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) {
    fsync(dir.Get());
  }
}

namespace {

struct TLocale {
  UCollator* Collator = nullptr;
  char DateSeparator = '/';
  char TimeSeparator = ':';
};

// Whether Locale() holds the user's locale; the first use may come from several threads at once
// (sort keys are made on helpers), so it is loaded under a lock.
std::atomic<bool> localeLoaded = false;
std::mutex localeLoading;

// Counts the locale's reloads, so a thread's own copy of the collator is known to be stale.
std::atomic<unsigned> localeGeneration = 0;

TLocale& Locale() {
  static TLocale locale;
  return locale;
}

// The first character of a strftime format that is not part of a conversion.
char FirstLiteral(const char* format, char fallback) {
  if (format == nullptr) {
    return fallback;
  }
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at == '%') {
      ++at;
      while (*at == 'E' || *at == 'O' || *at == '-' || *at == '_' || *at == '0' || *at == '^' ||
             *at == '#') {
        ++at;
      }
      if (*at == '\0') {
        break;
      }
      continue;
    }
    if (static_cast<unsigned char>(*at) >= 0x80) {
      return fallback;  // part of a longer character (年, 月): no one-byte separator to show
    }
    if (*at != ' ') {
      return *at;
    }
  }
  return fallback;
}

// The collation locale the user asked for, as ICU names it. C and POSIX map to ICU's root
// locale: ICU's own choice for them, en_US_POSIX, orders case-sensitively.
std::string CollationLocale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  std::string locale = name != nullptr ? name : "";
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") {
    locale.clear();
  }
  return locale;
}

TLocale& LoadedLocale() {
  TLocale& locale = Locale();
  if (localeLoaded.load(std::memory_order_acquire)) {
    return locale;
  }
  const std::lock_guard lock(localeLoading);
  if (localeLoaded.load(std::memory_order_relaxed)) {
    return locale;
  }
  UErrorCode status = U_ZERO_ERROR;
  locale.Collator = ucol_open(CollationLocale().c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    locale.Collator = ucol_open("", &status);
  }
  if (locale.Collator != nullptr) {
    ucol_setStrength(locale.Collator, UCOL_SECONDARY);
  }
  locale.DateSeparator = FirstLiteral(nl_langinfo(D_FMT), '/');
  locale.TimeSeparator = FirstLiteral(nl_langinfo(T_FMT), ':');
  localeLoaded.store(true, std::memory_order_release);
  return locale;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  const TLocale& locale = LoadedLocale();
  if (locale.Collator != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order =
        ucol_strcollUTF8(locale.Collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_SUCCESS(status) && order != UCOL_EQUAL) {
      return order == UCOL_LESS ? -1 : 1;
    }
  }
  // Names the locale calls equal are still different files on this file system unless their
  // bytes are the same, so ties go by bytes.
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) {
    return bytes < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// ICU promises nothing for one collator used on several threads at once, so every thread that
// makes sort keys works with its own copy of the locale's collator (a copy shares the rules).
class TThreadCollator {
 public:
  ~TThreadCollator() { Close(); }
  const UCollator* Get(const UCollator* shared) {
    const unsigned generation = localeGeneration.load(std::memory_order_acquire);
    if (copy_ == nullptr || generation_ != generation) {
      Close();
      UErrorCode status = U_ZERO_ERROR;
      copy_ = ucol_clone(shared, &status);
      if (U_FAILURE(status)) {
        Close();
      }
      generation_ = generation;
    }
    return copy_;
  }

 private:
  void Close() {
    if (copy_ != nullptr) {
      ucol_close(copy_);
      copy_ = nullptr;
    }
  }
  UCollator* copy_ = nullptr;
  unsigned generation_ = 0;
};

}  // namespace

bool NameSortKey(std::string_view name, std::string& key) {
  const TLocale& locale = LoadedLocale();
  key.clear();
  if (locale.Collator != nullptr) {
    thread_local TThreadCollator threadCollator;
    const UCollator* collator = threadCollator.Get(locale.Collator);
    if (collator == nullptr) {
      return false;
    }
    // The text that ucol_strcollUTF8 collates: the bytes as UTF-8, each ill-formed sequence read
    // as U+FFFD. UTF-16 never takes more units than UTF-8 takes bytes.
    thread_local std::u16string text;
    text.resize(name.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, name.data(),
                         static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
      return false;
    }
    // A sort key ends in its only zero byte, so the name's bytes after it break ties exactly as
    // CompareNames does.
    key.resize(static_cast<std::size_t>(length) * 4 + 16);
    const auto write = [&] {
      return ucol_getSortKey(collator, text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                             static_cast<int32_t>(key.size()));
    };
    int32_t size = write();
    if (size > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(size));
      size = write();
    }
    if (size <= 0 || size > static_cast<int32_t>(key.size())) {
      return false;
    }
    key.resize(static_cast<std::size_t>(size));
  }
  key.append(name);
  return true;
}

char DateSeparator() {
  return LoadedLocale().DateSeparator;
}

char TimeSeparator() {
  return LoadedLocale().TimeSeparator;
}

void ReloadLocale() {
  tzset();
  cachedAt = -1;
  const std::lock_guard lock(localeLoading);
  TLocale& locale = Locale();
  if (locale.Collator != nullptr) {
    ucol_close(locale.Collator);
  }
  locale = TLocale{};
  localeLoaded.store(false, std::memory_order_release);
  localeGeneration.fetch_add(1, std::memory_order_release);
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) {
    return LastError();
  }
  return {};
}

}  // namespace veltrane
