// The safe copy on POSIX: an anonymous or temporary file beside the destination, filled, flushed
// and renamed over it.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <condition_variable>
#include <csignal>
#include <utility>

#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

// Whether `folder` holds `name` spelled exactly so; false also where its names cannot be read.
bool HoldsExactly(int folder, const std::string& name) {
  TFolderSpellings spellings;
  ReadNames(folder, spellings);
  return spellings.Names.contains(name);
}

// Owns a file descriptor; closing is explicit where its result matters.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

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
        // Some FUSE and network file systems answer with an empty copy instead of an error:
        // read and write the bytes instead. (Files of procfs report a size of 0, so they never
        // come this way.)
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

bool ProcMounted() {
  static const bool mounted = access("/proc/self/fd", X_OK) == 0;
  return mounted;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A name for a temporary file, unused so far, that says whose it is.
std::string TemporaryName() {
  static std::atomic<unsigned> counter = 0;
  return ".veltrane-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

// Every temporary file that has a name, with the open folder it is in. Names appear and go only
// inside naming sections, outside the lock; the signal thread closes the registry, so that no
// section starts any more, waits for those under way to end, and removes every name left.
struct TTemporaries {
  struct TEntry {
    int Folder;
    std::string Name;
  };
  std::mutex Mutex;
  std::condition_variable SectionEnded;
  std::vector<TEntry> Entries;
  std::size_t Sections = 0;
  bool Closed = false;
};

TTemporaries& Temporaries() {
  // Never destroyed: the signal thread may use it while the process ends.
  static auto* temporaries = new TTemporaries;
  return *temporaries;
}

// A stretch of a copy in which one of its temporary names may appear or go. Once the registry is
// closed a section never starts: the process is about to end.
class TNamingSection {
 public:
  TNamingSection() : temporaries_(Temporaries()) {
    std::unique_lock lock(temporaries_.Mutex);
    temporaries_.SectionEnded.wait(lock, [&] { return !temporaries_.Closed; });
    ++temporaries_.Sections;
  }
  ~TNamingSection() {
    {
      const std::lock_guard lock(temporaries_.Mutex);
      --temporaries_.Sections;
    }
    temporaries_.SectionEnded.notify_all();
  }
  TNamingSection(const TNamingSection&) = delete;
  TNamingSection& operator=(const TNamingSection&) = delete;

  void Register(int folder, const std::string& name) {
    const std::lock_guard lock(temporaries_.Mutex);
    temporaries_.Entries.push_back({folder, name});
  }
  void Forget(int folder, const std::string& name) {
    const std::lock_guard lock(temporaries_.Mutex);
    std::vector<TTemporaries::TEntry>& entries = temporaries_.Entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].Folder == folder && entries[i].Name == name) {
        entries[i] = std::move(entries.back());
        entries.pop_back();
        return;
      }
    }
  }

 private:
  TTemporaries& temporaries_;
};

// Creates a file under a new temporary name in `folder` (where the anonymous kind is refused).
int CreateNamedTemporary(int folder, std::string& name) {
  TNamingSection section;
  for (int attempt = 0;; ++attempt) {
    name = TemporaryName();
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      section.Register(folder, name);
      return fd;
    }
    if (errno != EEXIST || attempt > 100) {
      return -1;
    }
  }
}

void RemoveNamedTemporary(int folder, const std::string& name) {
  TNamingSection section;
  unlinkat(folder, name.c_str(), 0);
  section.Forget(folder, name);
}

// SameFile without the change time, for a file that was itself renamed since (a rename sets it).
bool SameFileRenamed(const struct stat& a, const struct stat& b, bool numbersLast) {
  return a.st_dev == b.st_dev && (!numbersLast || a.st_ino == b.st_ino) && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether two states of a file are the same file with the same contents, as far as the system
// tells: a write or a replacement changes the inode, the size or the times.
// Where `numbersLast` is false the inode number is left out.
bool SameFile(const struct stat& a, const struct stat& b, bool numbersLast = true) {
  return SameFileRenamed(a, b, numbersLast) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether a failed renameat2 means only that the file system (or kernel) takes no such flag.
bool RenameFlagRefused() {
  return errno == EINVAL || errno == ENOSYS;
}

// Whether the file system of `folder` keeps its files' inode numbers. FAT and exFAT number a file
// as it is read in and FUSE as it hands it out, so a file or folder that dropped out of the cache
// comes back under a new number; there only the device and the rest of the state can tell.
bool InodeNumbersLast(int folder) {
  struct statfs fs;
  if (fstatfs(folder, &fs) != 0) {
    return true;
  }
  const auto type = static_cast<std::uint32_t>(fs.f_type);
  return type != kMsdosMagic && type != kExfatMagic && type != kFuseMagic;
}

// Whether the folder open as `fd`, as `st` shows it, is the one a comparison saw as `id` (any
// folder where `id` is unknown).
bool StillTheFolder(int fd, const struct stat& st, TFileId id) {
  const TFileId now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return !id.Known() || now == id ||
         (static_cast<std::uint64_t>(st.st_dev) == id.Device && !InodeNumbersLast(fd));
}

}  // namespace

struct TSafeCopy::TState {
  std::string To;
  std::string Name;             // the destination's name inside Folder
  TFd Folder;                   // the destination's folder, opened once
  bool FolderReadable = false;  // opened for reading (else as a bare path: no flush, no flags)
  TFd In;
  struct stat SourceStat;
  TSearchRec SourceRec;
  bool Exists = false;  // something stands at the destination: DestinationStat, not followed
  struct stat DestinationStat;
  bool DestinationFound = false;  // a regular file, after links, as DestinationRec shows
  TSearchRec DestinationRec;
  bool Opened = false;

  // Whether what stands at the destination may be replaced.
  std::error_code CheckDestination() const {
    if (!Exists || S_ISLNK(DestinationStat.st_mode)) {
      return {};  // a link itself is replaced; what it points to is left alone
    }
    if (!S_ISREG(DestinationStat.st_mode)) {
      return TCopyError::DestinationNotAFile;
    }
    if (ReadOnlyBit(DestinationStat) != 0) {
      return TCopyError::DestinationReadOnly;
    }
    const std::string path = ProcMounted() ? ProcPath(Folder.Get()) + "/" + Name : To;
    if ((DosAttributes(path.c_str()) & faHidden) != 0) {
      return TCopyError::DestinationHidden;
    }
    // Replacing needs only the folder's write right; a file the user may not write is refused
    // all the same, as writing it in place would be.
    if (faccessat(Folder.Get(), Name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      return LastError();
    }
    return {};
  }

  // An append-only folder lets new names in but never lets one go (no rename over a file, no
  // removal of a temporary name). statx tells it of a folder held as a bare path too; the flags'
  // ioctl, which needs a folder opened for reading, is left for kernels and file systems that do
  // not report the attribute there.
  bool FolderAppendOnly() const {
    struct statx attributes;
    if (statx(Folder.Get(), "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
        (attributes.stx_attributes_mask & STATX_ATTR_APPEND) != 0) {
      return (attributes.stx_attributes & STATX_ATTR_APPEND) != 0;
    }
    int flags = 0;
    return FolderReadable && ioctl(Folder.Get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_APPEND_FL) != 0;
  }

  // Opens the file the copy is written into: anonymous where the file system allows, so that it
  // has a name only from just before it replaces the destination; else under a temporary name.
  int OpenTemporary(std::string& temporary, std::error_code& error) const {
    temporary.clear();
    if (ProcMounted()) {
      const int fd = openat(Folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        error = fd >= 0 ? std::error_code{} : LastError();
        if (fd >= 0 && Exists && FolderAppendOnly()) {
          ::close(fd);
          error = std::make_error_code(std::errc::operation_not_permitted);
          return -1;
        }
        return fd;
      }
    }
    if (FolderAppendOnly()) {
      error = std::make_error_code(std::errc::operation_not_permitted);
      return -1;
    }
    const int fd = CreateNamedTemporary(Folder.Get(), temporary);
    error = fd >= 0 ? std::error_code{} : LastError();
    return fd;
  }

  // Fills the open temporary file; `owner` is the destination being replaced, if there is one,
  // whose owner and group the new file keeps where the system allows.
  std::error_code Fill(int out) const {
    const struct timespec times[2] = {SourceStat.st_atim, SourceStat.st_mtim};
    std::error_code error =
        CopyContents(In.Get(), out, static_cast<std::uint64_t>(SourceStat.st_size));
    if (!error) {
      error = CarryDosAttributes(In.Get(), out);
    }
    if (!error && Exists && S_ISREG(DestinationStat.st_mode) &&
        fchown(out, DestinationStat.st_uid, DestinationStat.st_gid) != 0) {
      [[maybe_unused]] const int groupOnly =
          fchown(out, static_cast<uid_t>(-1), DestinationStat.st_gid);
    }
    // The time is set on the temporary file, so an interrupted copy never looks newer.
    if (!error && (fchmod(out, SourceStat.st_mode & 0777) != 0 || futimens(out, times) != 0 ||
                   fsync(out) != 0)) {
      error = LastError();
    }
    return error;
  }

  // The last look before the destination is replaced.
  std::error_code Recheck() const {
    struct stat now;
    if (fstat(In.Get(), &now) != 0) {
      return LastError();
    }
    if (!SameFile(now, SourceStat)) {
      return TCopyError::SourceChangedDuringCopy;
    }
    const bool exists = fstatat(Folder.Get(), Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
      return LastError();
    }
    if (exists != Exists ||
        (exists && !SameFile(now, DestinationStat) &&
         (InodeNumbersLast(Folder.Get()) || !SameFile(now, DestinationStat, false)))) {
      return TCopyError::DestinationChangedDuringCopy;
    }
    return {};
  }

  // Puts the finished file in the destination's place. An anonymous file over no destination is
  // linked under the destination's own name, so it never has another; over a destination it is
  // named just before the rename, in one naming section, so no signal comes between them.
  std::error_code PutInPlace(int out, const std::string& named) const {
    TNamingSection section;
    std::string temporary = named;
    if (named.empty()) {
      const std::string self = ProcPath(out);
      if (!Exists) {
        if (linkat(AT_FDCWD, self.c_str(), Folder.Get(), Name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          return {};
        }
        return errno == EEXIST ? TCopyError::DestinationChangedDuringCopy : LastError();
      }
      for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName();
        if (linkat(AT_FDCWD, self.c_str(), Folder.Get(), temporary.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
          break;
        }
        if (errno != EEXIST || attempt > 100) {
          return LastError();
        }
      }
    }
    const std::error_code error = Exists ? Exchange(temporary) : RenameOntoNoFile(temporary);
    if (!named.empty()) {
      section.Forget(Folder.Get(), named);
    }
    return error;
  }

  // Renames the temporary file to the destination's name, which was free at the last look; a file
  // saved there since is left as it is, where the file system can tell.
  std::error_code RenameOntoNoFile(const std::string& temporary) const {
    const int folder = Folder.Get();
    if (renameat2(folder, temporary.c_str(), folder, Name.c_str(), RENAME_NOREPLACE) == 0 ||
        (RenameFlagRefused() && renameat(folder, temporary.c_str(), folder, Name.c_str()) == 0)) {
      return {};
    }
    const std::error_code error =
        errno == EEXIST ? TCopyError::DestinationChangedDuringCopy : LastError();
    unlinkat(folder, temporary.c_str(), 0);
    return error;
  }

  // Replaces the destination by the temporary file. Where the file system exchanges two names,
  // the old file is looked at once more under the temporary name: a file saved at the
  // destination after the last look goes back to its name, and the copy is given up.
  // Elsewhere (exFAT, FAT, most FUSE file systems) a plain rename replaces it.
  std::error_code Exchange(const std::string& temporary) const {
    const int folder = Folder.Get();
    struct stat ours;
    if (fstatat(folder, temporary.c_str(), &ours, AT_SYMLINK_NOFOLLOW) != 0) {
      const std::error_code error = LastError();
      unlinkat(folder, temporary.c_str(), 0);
      return error;
    }
    if (renameat2(folder, temporary.c_str(), folder, Name.c_str(), RENAME_EXCHANGE) != 0) {
      std::error_code error;
      if (!RenameFlagRefused()) {
        error = errno == ENOENT ? TCopyError::DestinationChangedDuringCopy : LastError();
      } else if (renameat(folder, temporary.c_str(), folder, Name.c_str()) != 0) {
        error = LastError();
      } else {
        return {};
      }
      unlinkat(folder, temporary.c_str(), 0);
      return error;
    }
    struct stat replaced;
    if (fstatat(folder, temporary.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFileRenamed(replaced, DestinationStat, InodeNumbersLast(folder))) {
      unlinkat(folder, temporary.c_str(), 0);
      return {};
    }
    renameat2(folder, temporary.c_str(), folder, Name.c_str(), RENAME_EXCHANGE);
    // Only the copy is removed: were the file under the temporary name still the user's (the
    // exchange back failed, or yet another save came first), it stays there.
    struct stat back;
    if (fstatat(folder, temporary.c_str(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
        back.st_dev == ours.st_dev && back.st_ino == ours.st_ino) {
      unlinkat(folder, temporary.c_str(), 0);
    }
    return TCopyError::DestinationChangedDuringCopy;
  }
};

TSafeCopy::TSafeCopy() : state_(std::make_unique<TState>()) {}

TSafeCopy::~TSafeCopy() = default;

std::error_code TSafeCopy::Open(const std::string& from, const std::string& to, TFileId folderId,
                                TFileId sourceFolderId) {
  state_ = std::make_unique<TState>();
  TState& s = *state_;
  CallCopyHook(TCopyStage::Opening, to);
  // The source is opened in the folder the comparison saw, not in one put in its place since.
  TFd sourceFolder;
  std::string sourceName = from;
  if (sourceFolderId.Known()) {
    sourceFolder.Reset(open(DestinationFolder(from).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (sourceFolder.Get() < 0 || fstat(sourceFolder.Get(), &st) != 0) {
      return LastError();
    }
    if (!StillTheFolder(sourceFolder.Get(), st, sourceFolderId)) {
      return TCopyError::DestinationFolderChanged;
    }
    const std::size_t slash = from.rfind('/');
    sourceName = slash == std::string::npos ? from : from.substr(slash + 1);
  }
  // O_NONBLOCK keeps a FIFO put in the source's place from blocking the open.
  s.In.Reset(openat(sourceFolder.Get() >= 0 ? sourceFolder.Get() : AT_FDCWD, sourceName.c_str(),
                    O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (s.In.Get() < 0) {
    return LastError();
  }
  if (fstat(s.In.Get(), &s.SourceStat) != 0) {
    return LastError();
  }
  if (!S_ISREG(s.SourceStat.st_mode)) {
    return TCopyError::SourceNotAFile;
  }
  if (fcntl(s.In.Get(), F_SETFL, 0) != 0) {
    return LastError();
  }
  FillFileRecord(from, s.SourceStat, s.SourceRec);

  s.To = to;
  const std::size_t slash = to.rfind('/');
  s.Name = slash == std::string::npos ? to : to.substr(slash + 1);
  const std::string folder = DestinationFolder(to);
  // Reading the folder is not needed to replace a file in it; without that right the folder is
  // held as a bare path, which every step but the flush can work relative to.
  s.Folder.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  s.FolderReadable = s.Folder.Get() >= 0;
  if (!s.FolderReadable && errno == EACCES) {
    s.Folder.Reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat st;
  if (s.Folder.Get() < 0 || fstat(s.Folder.Get(), &st) != 0) {
    return LastError();
  }
  if (!StillTheFolder(s.Folder.Get(), st, folderId)) {
    return TCopyError::DestinationFolderChanged;
  }
  if (s.Name.empty() || IsDotOrDotDot(s.Name.c_str())) {
    return TCopyError::DestinationNotAFile;
  }
  if (fstatat(s.Folder.Get(), s.Name.c_str(), &s.DestinationStat, AT_SYMLINK_NOFOLLOW) == 0) {
    s.Exists = true;
    struct stat target;
    const struct stat* file = &s.DestinationStat;
    if (S_ISLNK(s.DestinationStat.st_mode)) {
      file = fstatat(s.Folder.Get(), s.Name.c_str(), &target, 0) == 0 ? &target : nullptr;
    }
    if (file != nullptr && S_ISREG(file->st_mode)) {
      s.DestinationFound = true;
      FillFileRecord(to, *file, s.DestinationRec);
    }
    // A folder that ignores case finds the name as a file it may hold under another spelling,
    // which is not the file the row names (rows show names as spelled on disk).
    if (MayFoldCase(s.Folder.Get()) && !HoldsExactly(s.Folder.Get(), s.Name)) {
      return TCopyError::DestinationSpelledOtherwise;
    }
  } else if (errno != ENOENT) {
    return LastError();
  }
  s.Opened = true;
  return {};
}

const TSearchRec& TSafeCopy::Source() const {
  return state_->SourceRec;
}

bool TSafeCopy::Destination(TSearchRec& rec) const {
  if (!state_->DestinationFound) {
    return false;
  }
  rec = state_->DestinationRec;
  return true;
}

std::error_code TSafeCopy::Commit(TFolderFlush flush) {
  TState& s = *state_;
  if (!s.Opened) {
    return std::make_error_code(std::errc::bad_file_descriptor);
  }
  s.Opened = false;  // one commit per open
  if (std::error_code error = s.CheckDestination()) {
    return error;
  }
  std::string temporary;
  std::error_code error;
  TFd out(s.OpenTemporary(temporary, error));
  if (error) {
    return error;
  }
  error = s.Fill(out.Get());
  CallCopyHook(TCopyStage::Written, s.To);
  if (!error) {
    error = s.Recheck();
  }
  // A named file is closed before it is renamed; an anonymous one is linked through its
  // descriptor first.
  if (!error && !temporary.empty() && ::close(out.Release()) != 0) {
    error = LastError();
  }
  if (!error) {
    CallCopyHook(TCopyStage::Checked, s.To);
    error = s.PutInPlace(out.Get(), temporary);
  } else if (!temporary.empty()) {
    RemoveNamedTemporary(s.Folder.Get(), temporary);
  }
  if (error) {
    return error;
  }
  // An anonymous file's descriptor closes with `out`: its data reached the disk with the fsync
  // before, so a late close error would change nothing.
  // The rename is on disk only once the folder is.
  if (flush == TFolderFlush::Now && s.FolderReadable) {
    fsync(s.Folder.Get());
  }
  return {};
}

std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
}

void FlushFolder(const std::string& folder, TFileId id) {
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0) {
    return;
  }
  if (id.Known() && !(TFileId{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)} == id)) {
    return;
  }
  fsync(dir.Get());
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void RemoveTemporariesOnSignals() {
  // A write past the file-size limit fails with EFBIG, as one copy's error, instead of ending the
  // process with that copy's temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  bool any = false;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal ignored at start (nohup, a background job of a script) stays ignored.
    struct sigaction inherited;
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&signals, signal);
    any = true;
  }
  if (!any) {
    return;
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    // The lock is never given back once the sections under way have ended: no copy names a
    // file after this.
    TTemporaries& temporaries = Temporaries();
    std::unique_lock lock(temporaries.Mutex);
    temporaries.Closed = true;
    temporaries.SectionEnded.wait(lock, [&] { return temporaries.Sections == 0; });
    for (const TTemporaries::TEntry& entry : temporaries.Entries) {
      unlinkat(entry.Folder, entry.Name.c_str(), 0);
    }
    lock.release();
    // Anonymous files vanish with the process. The signal's own default action ends it, so the
    // parent sees the usual status.
    std::signal(received, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, received);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(received);
    _exit(128 + received);
  }).detach();
}

TFolderState ProbeFolder(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? TFolderState::Missing : TFolderState::Unreadable;
  }
  if (!S_ISDIR(st.st_mode)) {
    return TFolderState::NotAFolder;
  }
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0 || faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
    return TFolderState::Unreadable;
  }
  return TFolderState::Readable;
}

}  // namespace veltrane
