// veltrane-lying-fs: a FUSE file system for tests that shows a backing folder as it is, except
// for the lies it is told to tell, so that a sync can be shown a file system that misbehaves in
// ways no fault from inside the program reproduces.
//
//   veltrane-lying-fs BACKING MOUNTPOINT [-f] [-o LIE[,LIE...]]
//
//   short_reads=N   every file ends at byte N when read, while its size stays the backing file's
//   zero_writes     every write writes nothing and says so (answers 0)
//   no_modes        chmod and chown fail with ENOSYS, as on a file system without modes or owners
//   fail_fsyncdir   fsync of a folder fails with EIO
//   hidden_tail=N   every file's size leaves out its last N bytes, which reads still give
//   broken_listings a folder whose name begins with "Broken" lists its first kBrokenAfter entries
//                   ("." and ".." among them), and then fails with EIO
//
// Attributes are never cached and every read and write comes here, so what a caller sees is what
// this file system answers at that moment. It ends with its parent (a test that crashed leaves
// no mount behind).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct TLies {
  long ShortReads = -1;  // the byte every file ends at when read; -1: where it really ends
  int ZeroWrites = 0;
  int NoModes = 0;
  int FailFsyncdir = 0;
  int BrokenListings = 0;
  long HiddenTail = 0;  // bytes at every file's end that its size leaves out
};

constexpr off_t kBrokenAfter = 4;

TLies lies;
int backing = -1;  // the backing folder, which every path is taken relative to
int nonOptions = 0;

// The path below the backing folder of a path in the mounted file system ("/a/b" is "a/b").
const char* Below(const char* path) {
  while (*path == '/') {
    ++path;
  }
  return *path == '\0' ? "." : path;
}

int Result(int returned) {
  return returned < 0 ? -errno : 0;
}

DIR* Folder(const fuse_file_info* fi) {
  return reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh));
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;
  config->hard_remove = 1;  // a name removed while open goes at once, not to .fuse_hidden*
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  const int result = Result(fi != nullptr ? fstat(static_cast<int>(fi->fh), st)
                                          : fstatat(backing, Below(path), st, AT_SYMLINK_NOFOLLOW));
  if (result == 0 && S_ISREG(st->st_mode) && lies.HiddenTail > 0) {
    st->st_size = std::max<off_t>(0, st->st_size - lies.HiddenTail);
  }
  return result;
}

int ReadLink(const char* path, char* target, std::size_t size) {
  if (size == 0) {
    return -EINVAL;
  }
  const ssize_t length = readlinkat(backing, Below(path), target, size - 1);
  if (length < 0) {
    return -errno;
  }
  target[length] = '\0';
  return 0;
}

int MakeFolder(const char* path, mode_t mode) {
  return Result(mkdirat(backing, Below(path), mode));
}

int Unlink(const char* path) {
  return Result(unlinkat(backing, Below(path), 0));
}

int RemoveFolder(const char* path) {
  return Result(unlinkat(backing, Below(path), AT_REMOVEDIR));
}

int Symlink(const char* target, const char* path) {
  return Result(symlinkat(target, backing, Below(path)));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  return Result(renameat2(backing, Below(from), backing, Below(to), flags));
}

int Link(const char* from, const char* to) {
  return Result(linkat(backing, Below(from), backing, Below(to), 0));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  if (lies.NoModes != 0) {
    return -ENOSYS;
  }
  return Result(fi != nullptr ? fchmod(static_cast<int>(fi->fh), mode)
                              : fchmodat(backing, Below(path), mode, 0));
}

int ChangeOwner(const char* path, uid_t owner, gid_t group, fuse_file_info* fi) {
  if (lies.NoModes != 0) {
    return -ENOSYS;
  }
  return Result(fi != nullptr ? fchown(static_cast<int>(fi->fh), owner, group)
                              : fchownat(backing, Below(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) {
    return Result(ftruncate(static_cast<int>(fi->fh), size));
  }
  const int fd = openat(backing, Below(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  const int result = Result(ftruncate(fd, size));
  close(fd);
  return result;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = openat(backing, Below(path), fi->flags | O_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = openat(backing, Below(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) {
    return -errno;
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  if (lies.ShortReads >= 0) {
    if (offset >= lies.ShortReads) {
      return 0;
    }
    size = std::min(size, static_cast<std::size_t>(lies.ShortReads - offset));
  }
  const ssize_t got = pread(static_cast<int>(fi->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  if (lies.ZeroWrites != 0) {
    return 0;
  }
  const ssize_t put = pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  return put < 0 ? -errno : static_cast<int>(put);
}

int StatFs(const char*, struct statvfs* fs) {
  return Result(fstatvfs(backing, fs));
}

int Release(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return Result(dataOnly != 0 ? fdatasync(fd) : fsync(fd));
}

int OpenFolder(const char* path, fuse_file_info* fi) {
  const int fd = openat(backing, Below(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    const int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(folder);
  return 0;
}

bool Broken(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return lies.BrokenListings != 0 &&
         std::strncmp(slash != nullptr ? slash + 1 : path, "Broken", 6) == 0;
}

// Hands out the whole folder in one go, without offsets: the library keeps the entries and asks
// again only when the folder is read from its start once more. A broken folder's listing goes
// with offsets instead, so that the reader is asked again for what follows its first entries, and
// fails there.
int ReadFolder(const char* path, void* entries, fuse_fill_dir_t fill, off_t offset,
               fuse_file_info* fi, fuse_readdir_flags) {
  DIR* folder = Folder(fi);
  const bool broken = Broken(path);
  if (broken && offset >= kBrokenAfter) {
    return -EIO;
  }
  rewinddir(folder);
  errno = 0;
  off_t given = 0;
  while (const dirent* entry = readdir(folder)) {
    struct stat st = {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    ++given;
    if (fill(entries, entry->d_name, &st, broken ? given : 0,
             static_cast<fuse_fill_dir_flags>(0)) != 0 ||
        (broken && given == kBrokenAfter)) {
      break;
    }
  }
  return -errno;
}

int ReleaseFolder(const char*, fuse_file_info* fi) {
  closedir(Folder(fi));
  return 0;
}

int FsyncFolder(const char*, int dataOnly, fuse_file_info* fi) {
  if (lies.FailFsyncdir != 0) {
    return -EIO;
  }
  const int fd = dirfd(Folder(fi));
  return Result(dataOnly != 0 ? fdatasync(fd) : fsync(fd));
}

int Access(const char* path, int mask) {
  return Result(faccessat(backing, Below(path), mask, AT_EACCESS));
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  return Result(fi != nullptr ? futimens(static_cast<int>(fi->fh), times)
                              : utimensat(backing, Below(path), times, AT_SYMLINK_NOFOLLOW));
}

fuse_operations Operations() {
  fuse_operations ops = {};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mkdir = MakeFolder;
  ops.unlink = Unlink;
  ops.rmdir = RemoveFolder;
  ops.symlink = Symlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolder;
  ops.releasedir = ReleaseFolder;
  ops.fsyncdir = FsyncFolder;
  ops.access = Access;
  ops.utimens = SetTimes;
  return ops;
}

const fuse_opt kLieOptions[] = {
    {"short_reads=%ld", offsetof(TLies, ShortReads), 0},
    {"zero_writes", offsetof(TLies, ZeroWrites), 1},
    {"no_modes", offsetof(TLies, NoModes), 1},
    {"fail_fsyncdir", offsetof(TLies, FailFsyncdir), 1},
    {"broken_listings", offsetof(TLies, BrokenListings), 1},
    {"hidden_tail=%ld", offsetof(TLies, HiddenTail), 0},
    FUSE_OPT_END,
};

// Takes the first argument that is not an option as the backing folder; the library gets the rest.
int TakeBacking(void*, const char* arg, int key, fuse_args*) {
  if (key != FUSE_OPT_KEY_NONOPT || nonOptions++ != 0) {
    return 1;
  }
  backing = open(arg, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (backing < 0) {
    std::fprintf(stderr, "veltrane-lying-fs: cannot open %s: %s\n", arg, std::strerror(errno));
    return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) {
    return 1;  // the parent ended before the signal was asked for
  }
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &lies, kLieOptions, TakeBacking) != 0 || backing < 0) {
    std::fprintf(stderr, "usage: veltrane-lying-fs BACKING MOUNTPOINT [-f] [-o LIE[,LIE...]]\n");
    return 2;
  }
  const fuse_operations ops = Operations();
  const int status = fuse_main(args.argc, args.argv, &ops, nullptr);
  fuse_opt_free_args(&args);
  return status;
}
