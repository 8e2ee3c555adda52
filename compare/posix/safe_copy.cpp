// The safe copy on POSIX: an anonymous or temporary file beside the destination, filled, flushed
// and renamed over it.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <limits>
#include <utility>

#include "platform.h"
#include "posix/internal.h"
#include "temporary_registry.h"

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

// Runs one system call of a copy, unless a test's fault seam fails it first as the system would:
// with -1 and errno set.
template <typename TCall>
auto Faultable(TCopyCall kind, TCall call) -> decltype(call()) {
  if (const int error = InjectedFault(kind)) {
    errno = error;
    return -1;
  }
  return call();
}

// Copies bytes of `in` from `offset` to the same offset of `out`: `length` of them, or up to the
// end of `in` when it ends first; adds the bytes copied to `copied`. The kernel copies them where
// it can (`rangeWorks` turns false where it cannot, for the calls after); else they are read and
// written here. A write that writes nothing fails the copy: the file system takes no more.
std::error_code CopyRange(int in, int out, off_t offset, std::uint64_t length,
                          std::uint64_t& copied, bool& rangeWorks) {
  off_t inAt = offset;
  off_t outAt = offset;
  std::uint64_t left = length;
  while (rangeWorks && left > 0) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 30));
    const ssize_t done = Faultable(
        TCopyCall::CopyRange, [&] { return copy_file_range(in, &inAt, out, &outAt, chunk, 0); });
    if (done > 0) {
      copied += static_cast<std::uint64_t>(done);
      left -= static_cast<std::uint64_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return LastError();
    }
    // An empty answer after bytes were copied is the end of the file. A first empty answer is
    // the end too, or, on some FUSE and network file systems, a copy they do not do; as is an
    // error saying so: reading tells which.
    if (done == 0 && left < length) {
      return {};
    }
    rangeWorks = false;
  }
  static constexpr std::size_t kBufferSize = 256 * 1024;
  std::unique_ptr<char[]> buffer;
  while (left > 0) {
    if (buffer == nullptr) {
      buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
    const ssize_t got =
        Faultable(TCopyCall::Read, [&] { return pread(in, buffer.get(), chunk, inAt); });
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
      const ssize_t put = Faultable(TCopyCall::Write, [&] {
        return pwrite(out, buffer.get() + done, static_cast<std::size_t>(got - done), outAt);
      });
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        return put == 0 ? std::make_error_code(std::errc::io_error) : LastError();
      }
      done += put;
      outAt += put;
    }
    inAt += got;
    copied += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  return {};
}

// Copies the contents of `in`, whose size is `st`'s, into the empty file `out`, and counts the
// bytes that the source gave in `copied`. A file with holes (fewer blocks than its size needs)
// has only its data copied, hole by hole, so the copy takes no more room than the source; the
// size is then set after the last data. Everything else is read to its end.
std::error_code CopyContents(int in, int out, const struct stat& st, std::uint64_t& copied) {
  copied = 0;
  bool rangeWorks = true;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const bool holes = st.st_size > 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < size;
  if (!holes) {
    return CopyRange(in, out, 0, std::numeric_limits<std::uint64_t>::max(), copied, rangeWorks);
  }
  off_t at = 0;
  while (static_cast<std::uint64_t>(at) < size) {
    const off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) {
        break;  // nothing but a hole up to the end
      }
      // The file system finds no holes: everything from here on is data.
      return CopyRange(in, out, at, std::numeric_limits<std::uint64_t>::max(), copied, rangeWorks);
    }
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) {
      hole = st.st_size;
    }
    if (hole <= data) {
      break;
    }
    const std::uint64_t before = copied;
    if (std::error_code error =
            CopyRange(in, out, data, static_cast<std::uint64_t>(hole - data), copied, rangeWorks)) {
      return error;
    }
    if (copied - before < static_cast<std::uint64_t>(hole - data)) {
      return TCopyError::SourceSizeMismatch;  // the data ended before its range did
    }
    at = hole;
  }
  // The holes count as bytes the source gave: the size check after compares the whole file.
  copied = size;
  if (Faultable(TCopyCall::Write, [&] { return ftruncate(out, st.st_size); }) != 0) {
    return LastError();
  }
  return {};
}

// Whether a failed call that sets a file's metadata means only that the file system keeps no such
// thing.
bool NotKeptThere(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The POSIX access ACL as the kernel stores it in its extended attribute: a version, then entries
// of a tag, permissions and an id, little-endian.
constexpr const char* kAccessAclName = "system.posix_acl_access";
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclMask = 0x10;

// The permission bits that a file of mode `mode` with the access ACL `acl` grants through its
// plain mode alone, granting no one more than the ACL: the group bits are what the owning group's
// entry grants under the mask (the mode's group bits show the mask, which also covers the named
// users and groups the plain mode cannot hold).
mode_t ModeWithoutAcl(mode_t mode, const std::string& acl) {
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  int groupObject = -1;
  int mask = -1;
  for (std::size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
    const auto byte = [&](std::size_t n) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(acl[at + n]));
    };
    const std::uint16_t tag = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
    const int permissions = (byte(2) | byte(3) << 8) & 07;
    if (tag == kAclGroupObject) {
      groupObject = permissions;
    } else if (tag == kAclMask) {
      mask = permissions;
    }
  }
  if (groupObject < 0 || mask < 0) {
    return mode;  // no mask: the mode's group bits are the owning group's own
  }
  return (mode & ~mode_t{070}) | static_cast<mode_t>((groupObject & mask) << 3);
}

// The extended attributes that a copy carries, as `cp -a` does: the access ACL, the user's own
// attributes (among them the hidden and system bits Wine and Samba keep) and the security ones
// where the system lets them be set. Others (trusted.*, a folder's default ACL) stay behind.
enum class TAttributeKind { None, Acl, User, Security };
TAttributeKind AttributeKind(std::string_view name) {
  if (name == kAccessAclName) {
    return TAttributeKind::Acl;
  }
  if (name.starts_with("user.")) {
    return TAttributeKind::User;
  }
  if (name.starts_with("security.")) {
    return TAttributeKind::Security;
  }
  return TAttributeKind::None;
}

// Reads the value of the attribute `name` of `in` into `value`; false where it has none (any
// more) or cannot be read, with errno set.
bool ReadAttribute(int in, const char* name, std::string& value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t length = fgetxattr(in, name, nullptr, 0);
    if (length < 0) {
      return false;
    }
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = fgetxattr(in, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
  return false;
}

// The names of `in`'s extended attributes, each ended by a NUL; empty where it has none or its
// file system keeps none.
std::error_code ListAttributes(int in, std::string& names) {
  names.clear();
  // Most files have no attributes or a few short ones: one call with a small buffer lists them.
  char small[512];
  const ssize_t listed =
      Faultable(TCopyCall::Metadata, [&] { return flistxattr(in, small, sizeof small); });
  if (listed >= 0) {
    names.assign(small, static_cast<std::size_t>(listed));
    return {};
  }
  if (errno != ERANGE) {
    return NotKeptThere(errno) ? std::error_code{} : LastError();
  }
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t length =
        Faultable(TCopyCall::Metadata, [&] { return flistxattr(in, nullptr, 0); });
    if (length < 0) {
      return NotKeptThere(errno) ? std::error_code{} : LastError();
    }
    names.resize(static_cast<std::size_t>(length));
    const ssize_t got = flistxattr(in, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return {};
    }
    if (errno != ERANGE) {
      return LastError();
    }
  }
  return std::make_error_code(std::errc::resource_unavailable_try_again);
}

// Gives `out` the permission bits of the source (`st`, no set-id bits) and the extended attributes
// above. Where the destination's file system cannot hold an ACL the source has, the copy's plain
// mode grants no one more than the ACL did; where it keeps no modes at all (FAT mounted through
// FUSE answers ENOSYS, the kernel's FAT and exFAT EPERM), the copy goes on without them: the
// file was made for the owner alone, so that never widens who may read it.
std::error_code CarryPermissionsAndAttributes(int in, int out, const struct stat& st) {
  std::string names;
  if (std::error_code error = ListAttributes(in, names)) {
    return error;
  }
  std::string acl;
  bool hasAcl = false;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    if (AttributeKind(names.c_str() + at) == TAttributeKind::Acl) {
      hasAcl = ReadAttribute(in, kAccessAclName, acl);
      if (!hasAcl && errno != ENODATA) {
        return LastError();  // the mode alone could grant more than the ACL does
      }
    }
  }
  const mode_t mode = hasAcl ? ModeWithoutAcl(st.st_mode & 0777, acl) : st.st_mode & 0777;
  if (Faultable(TCopyCall::Metadata, [&] { return fchmod(out, mode); }) != 0) {
    struct statfs fs;
    const bool withoutModes =
        NotKeptThere(errno) || (errno == EPERM && fstatfs(out, &fs) == 0 &&
                                (static_cast<std::uint32_t>(fs.f_type) == kMsdosMagic ||
                                 static_cast<std::uint32_t>(fs.f_type) == kExfatMagic));
    if (!withoutModes) {
      return LastError();
    }
  }
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    const TAttributeKind kind = AttributeKind(name);
    if (kind == TAttributeKind::None) {
      continue;
    }
    if (kind == TAttributeKind::Acl ? !hasAcl : !ReadAttribute(in, name, value)) {
      if (kind == TAttributeKind::Acl || errno == ENODATA) {
        continue;  // gone since it was listed
      }
      return LastError();
    }
    const std::string& carried = kind == TAttributeKind::Acl ? acl : value;
    if (Faultable(TCopyCall::Metadata,
                  [&] { return fsetxattr(out, name, carried.data(), carried.size(), 0); }) == 0) {
      continue;
    }
    // An ACL the destination cannot hold leaves the narrowed mode set above; security
    // attributes are carried only where the system allows it.
    if (NotKeptThere(errno) || (kind == TAttributeKind::Security &&
                                (errno == EPERM || errno == EACCES || errno == EINVAL))) {
      continue;
    }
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

// A temporary file is named kTemporaryPrefix, the process id, '-', a number and
// kTemporarySuffix; one that holds a file the destination held, when it could be put neither
// back nor away, ends in kKeptSuffix instead.
constexpr const char* kTemporaryPrefix = ".veltrane-";
constexpr const char* kTemporarySuffix = ".tmp";
constexpr const char* kKeptSuffix = ".kept";

// A name for a temporary file, unused so far, that says whose it is.
std::string TemporaryName() {
  static std::atomic<unsigned> counter = 0;
  return kTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(++counter) +
         kTemporarySuffix;
}

// The process id in a temporary file's name, or 0 where `name` is no such name.
pid_t TemporaryOwner(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  const std::string_view suffix = kTemporarySuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
    return 0;
  }
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
    return 0;
  }
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1)) || dash > 9) {
    return 0;
  }
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// A temporary file that has a name: the open folder it is in and its name there. The signal
// thread removes every one left (TTemporaryRegistry).
struct TTemporaryEntry {
  int Folder;
  std::string Name;
  bool operator==(const TTemporaryEntry&) const = default;
};
using TTemporaries = TTemporaryRegistry<TTemporaryEntry>;

// A stretch of a copy in which one of its temporary names may appear or go.
class TNamingSection {
 public:
  void Register(int folder, const std::string& name) const { section_.Register({folder, name}); }
  void Forget(int folder, const std::string& name) const { section_.Forget({folder, name}); }

 private:
  TTemporaries::TSection section_;
};

// Creates a file under a new temporary name in `folder` (where the anonymous kind is refused).
int CreateNamedTemporary(int folder, std::string& name) {
  TNamingSection section;
  for (int attempt = 0;; ++attempt) {
    name = TemporaryName();
    const int fd = Faultable(TCopyCall::CreateTemporary, [&] {
      return openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    });
    if (fd >= 0) {
      section.Register(folder, name);
      return fd;
    }
    if (errno != EEXIST || attempt > 100) {
      return -1;
    }
  }
}

// Removes a temporary name from `folder`; false, with errno set, where it stays.
bool UnlinkTemporary(int folder, const std::string& name) {
  return Faultable(TCopyCall::Unlink, [&] { return unlinkat(folder, name.c_str(), 0); }) == 0 ||
         errno == ENOENT;
}

bool RemoveNamedTemporary(int folder, const std::string& name) {
  TNamingSection section;
  const bool removed = UnlinkTemporary(folder, name);
  // Forgotten either way: the folder's handle closes with the copy, and the signal thread must
  // never remove a name relative to a number that another file may take next.
  section.Forget(folder, name);
  return removed;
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
  std::uint64_t Copied = 0;  // the bytes the source gave
  TLeftover Leftover;        // what a failed commit left beside the destination

  // Notes that `name` stays in the destination's folder, holding `kind`. A file the destination
  // held is moved, where the system still lets it, to a name that no later sync takes for a
  // leftover of its own (RemoveLeftoverTemporaries), so it stays until the user decides.
  void Leave(const std::string& name, TLeftover::TKind kind) {
    Leftover.Name = name;
    Leftover.Kind = kind;
    if (kind == TLeftover::Copy) {
      return;
    }
    std::string kept = name;
    kept.replace(kept.size() - std::strlen(kTemporarySuffix), std::string::npos, kKeptSuffix);
    if (renameat2(Folder.Get(), name.c_str(), Folder.Get(), kept.c_str(), RENAME_NOREPLACE) == 0) {
      Leftover.Name = std::move(kept);
    }
  }

  // Removes the temporary name of an unfinished copy, or says that it stays.
  void Discard(const std::string& temporary) {
    if (!RemoveNamedTemporary(Folder.Get(), temporary)) {
      Leave(temporary, TLeftover::Copy);
    }
  }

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
    if (Faultable(TCopyCall::LookBefore, [&] {
          return faccessat(Folder.Get(), Name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        }) != 0) {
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
      const int fd = Faultable(TCopyCall::CreateTemporary, [&] {
        return openat(Folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      });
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

  // Fills the open temporary file; the destination being replaced, if there is one, keeps its
  // owner and group where the system allows.
  std::error_code Fill(int out) {
    const struct timespec times[2] = {SourceStat.st_atim, SourceStat.st_mtim};
    std::error_code error = CopyContents(In.Get(), out, SourceStat, Copied);
    if (!error && Exists && S_ISREG(DestinationStat.st_mode) &&
        Faultable(TCopyCall::Metadata, [&] {
          return fchown(out, DestinationStat.st_uid, DestinationStat.st_gid);
        }) != 0) {
      [[maybe_unused]] const int groupOnly =
          fchown(out, static_cast<uid_t>(-1), DestinationStat.st_gid);
    }
    if (!error) {
      error = CarryPermissionsAndAttributes(In.Get(), out, SourceStat);
    }
    // The time is set on the temporary file, so an interrupted copy never looks newer.
    if (!error && (Faultable(TCopyCall::Metadata, [&] { return futimens(out, times); }) != 0 ||
                   Faultable(TCopyCall::Fsync, [&] { return fsync(out); }) != 0)) {
      error = LastError();
    }
    return error;
  }

  // The last look before the destination is replaced. A source that gave another number of bytes
  // than its size, yet looks unchanged, is a file system's fault (a FUSE file ending early, say):
  // the copy would be short or cut, and the next comparison could not tell.
  std::error_code Recheck() const {
    struct stat now;
    if (Faultable(TCopyCall::LookAfter, [&] { return fstat(In.Get(), &now); }) != 0) {
      return LastError();
    }
    if (!SameFile(now, SourceStat)) {
      return TCopyError::SourceChangedDuringCopy;
    }
    if (Copied != static_cast<std::uint64_t>(SourceStat.st_size)) {
      return TCopyError::SourceSizeMismatch;
    }
    const bool exists = Faultable(TCopyCall::LookAfter, [&] {
                          return fstatat(Folder.Get(), Name.c_str(), &now, AT_SYMLINK_NOFOLLOW);
                        }) == 0;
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
  std::error_code PutInPlace(int out, const std::string& named) {
    TNamingSection section;
    std::string temporary = named;
    if (named.empty()) {
      const std::string self = ProcPath(out);
      const auto link = [&](const std::string& name) {
        return Faultable(TCopyCall::Link, [&] {
          return linkat(AT_FDCWD, self.c_str(), Folder.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
        });
      };
      if (!Exists) {
        if (link(Name) == 0) {
          return {};
        }
        return errno == EEXIST ? TCopyError::DestinationChangedDuringCopy : LastError();
      }
      for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName();
        if (link(temporary) == 0) {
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

  int Rename(const std::string& from, const std::string& to, unsigned flags) const {
    return Faultable(TCopyCall::Rename, [&] {
      return flags == 0 ? renameat(Folder.Get(), from.c_str(), Folder.Get(), to.c_str())
                        : renameat2(Folder.Get(), from.c_str(), Folder.Get(), to.c_str(), flags);
    });
  }

  int Look(const std::string& name, struct stat& st) const {
    return Faultable(TCopyCall::LookAfter,
                     [&] { return fstatat(Folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); });
  }

  // Renames the temporary file to the destination's name, which was free at the last look; a file
  // saved there since is left as it is, where the file system can tell.
  std::error_code RenameOntoNoFile(const std::string& temporary) {
    if (Rename(temporary, Name, RENAME_NOREPLACE) == 0 ||
        (RenameFlagRefused() && Rename(temporary, Name, 0) == 0)) {
      return {};
    }
    const std::error_code error =
        errno == EEXIST ? TCopyError::DestinationChangedDuringCopy : LastError();
    if (!UnlinkTemporary(Folder.Get(), temporary)) {
      Leave(temporary, TLeftover::Copy);
    }
    return error;
  }

  // Replaces the destination by the temporary file. Where the file system exchanges two names,
  // the old file is looked at once more under the temporary name: a file saved at the
  // destination after the last look goes back to its name, and the copy is given up.
  // Elsewhere (exFAT, FAT, most FUSE file systems) a plain rename replaces it. Whatever fails on
  // the way, the destination ends as the file it was or as the complete copy, and a file that
  // stays under the temporary name is said (Leftover).
  std::error_code Exchange(const std::string& temporary) {
    const int folder = Folder.Get();
    const auto removeCopy = [&] {
      if (!UnlinkTemporary(folder, temporary)) {
        Leave(temporary, TLeftover::Copy);
      }
    };
    struct stat ours;
    if (Look(temporary, ours) != 0) {
      const std::error_code error = LastError();
      removeCopy();
      return error;
    }
    if (Rename(temporary, Name, RENAME_EXCHANGE) != 0) {
      std::error_code error;
      if (!RenameFlagRefused()) {
        error = errno == ENOENT ? TCopyError::DestinationChangedDuringCopy : LastError();
      } else if (Rename(temporary, Name, 0) != 0) {
        error = LastError();
      } else {
        return {};
      }
      removeCopy();
      return error;
    }
    // The copy has the destination's name now, and what it replaced has the temporary one.
    struct stat replaced;
    std::error_code error;
    if (Look(temporary, replaced) != 0) {
      error = LastError();  // what was replaced cannot be told: it goes back
    } else if (SameFileRenamed(replaced, DestinationStat, InodeNumbersLast(folder))) {
      if (!UnlinkTemporary(folder, temporary)) {
        // The copy is in place, but the file it replaced stays beside it.
        const std::error_code kept = LastError();
        Leave(temporary, TLeftover::Replaced);
        return kept;
      }
      return {};
    } else {
      error = TCopyError::DestinationChangedDuringCopy;
    }
    if (Rename(temporary, Name, RENAME_EXCHANGE) != 0) {
      // The copy stays in the destination's place; the file it replaced keeps the temporary
      // name, where the user finds it. That is no skip: the row failed.
      const std::error_code back = LastError();
      Leave(temporary, TLeftover::Replaced);
      return error == TCopyError::DestinationChangedDuringCopy ? back : error;
    }
    // Only the copy is removed: were the file under the temporary name still the user's (yet
    // another save came first), it stays there.
    struct stat back;
    if (Look(temporary, back) != 0) {
      Leave(temporary, TLeftover::Unknown);
    } else if (back.st_dev == ours.st_dev && back.st_ino == ours.st_ino) {
      removeCopy();
    } else {
      Leave(temporary, TLeftover::Unknown);
    }
    return error;
  }
};

namespace {

// Writes the copy and puts it in the destination's place, after its checks.
std::error_code WriteAndPlace(TSafeCopy::TState& s) {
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
    s.Discard(temporary);
  }
  // An anonymous file's descriptor closes with `out`: its data reached the disk with the fsync
  // before, so a late close error would change nothing.
  return error;
}

}  // namespace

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
    sourceFolder.Reset(Faultable(TCopyCall::OpenFolder, [&] {
      return open(DestinationFolder(from).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }));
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
  s.In.Reset(Faultable(TCopyCall::Open, [&] {
    return openat(sourceFolder.Get() >= 0 ? sourceFolder.Get() : AT_FDCWD, sourceName.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }));
  if (s.In.Get() < 0) {
    return LastError();
  }
  if (Faultable(TCopyCall::LookBefore, [&] { return fstat(s.In.Get(), &s.SourceStat); }) != 0) {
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
  const auto openFolder = [&](int flags) {
    return Faultable(TCopyCall::OpenFolder, [&] { return open(folder.c_str(), flags); });
  };
  s.Folder.Reset(openFolder(O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  s.FolderReadable = s.Folder.Get() >= 0;
  if (!s.FolderReadable && errno == EACCES) {
    s.Folder.Reset(openFolder(O_PATH | O_DIRECTORY | O_CLOEXEC));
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
  if (Faultable(TCopyCall::LookBefore, [&] {
        return fstatat(s.Folder.Get(), s.Name.c_str(), &s.DestinationStat, AT_SYMLINK_NOFOLLOW);
      }) == 0) {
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
  std::error_code error = WriteAndPlace(s);
  leftover_ = s.Leftover;
  if (error) {
    return error;
  }
  // The rename is on disk only once the folder is.
  if (flush == TFolderFlush::Now && s.FolderReadable &&
      Faultable(TCopyCall::FlushFolder, [&] { return fsync(s.Folder.Get()); }) != 0) {
    return LastError();
  }
  return {};
}

std::string DestinationFolder(const std::string& to) {
  const std::size_t slash = to.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
}

std::error_code FlushFolder(const std::string& folder, TFileId id) {
  TFd dir(Faultable(TCopyCall::FlushFolder,
                    [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (dir.Get() < 0) {
    // A folder the user may write into but not read is held as a bare path by its copies, which
    // no flush takes: its entries reach the disk as the system writes them back.
    return errno == EACCES ? std::error_code{} : LastError();
  }
  struct stat st;
  if (fstat(dir.Get(), &st) != 0) {
    return LastError();
  }
  if (!StillTheFolder(dir.Get(), st, id)) {
    return TCopyError::DestinationFolderChanged;
  }
  if (Faultable(TCopyCall::FlushFolder, [&] { return fsync(dir.Get()); }) != 0) {
    return LastError();
  }
  return {};
}

void RemoveLeftoverTemporaries(const std::string& folder, TFileId id) {
  TFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.Get() < 0 || fstat(dir.Get(), &st) != 0 || !StillTheFolder(dir.Get(), st, id)) {
    return;
  }
  TEntryReader entries;
  if (!entries.Open(".", dir.Get())) {
    return;
  }
  const pid_t self = getpid();
  while (const TDirent64* entry = entries.Next()) {
    const pid_t owner = TemporaryOwner(entry->Name);
    // A process of that id still running may be writing it (or is another program that took
    // the id since: its files are left alone all the same).
    if (owner <= 0 || owner == self || kill(owner, 0) == 0 || errno != ESRCH) {
      continue;
    }
    struct stat file;
    if (fstatat(dir.Get(), entry->Name, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode)) {
      unlinkat(dir.Get(), entry->Name, 0);
    }
  }
}

std::size_t OpenFilesToSpare() {
  static const bool raised = [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
  }();
  (void)raised;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  std::size_t open = 0;
  TFd fds(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  TEntryReader entries;
  if (fds.Get() >= 0 && entries.Open(".", fds.Get())) {
    while (const TDirent64* entry = entries.Next()) {
      open += IsDotOrDotDot(entry->Name) ? 0 : 1;
    }
  } else {
    for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536)); ++fd) {
      open += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    }
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return most > open ? most - open : 0;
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
    TTemporaries::Get().RemoveAll(
        [](const TTemporaryEntry& entry) { unlinkat(entry.Folder, entry.Name.c_str(), 0); });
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
