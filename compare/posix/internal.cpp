// What the POSIX files of the platform layer share: file attributes, times, descriptors.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "folder_failures.h"
#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

// Enough for the readings one thread has open at once: a scan, the scan of the folder its
// lookups were made in, and the one that tells a spelling.
constexpr std::size_t kSpareDirBuffers = 3;
thread_local std::vector<std::unique_ptr<char[]>> spareDirBuffers;

}  // namespace

std::unique_ptr<char[]> TakeDirBuffer() {
  if (spareDirBuffers.empty()) {
    return std::make_unique_for_overwrite<char[]>(kDirBufferSize);
  }
  std::unique_ptr<char[]> buffer = std::move(spareDirBuffers.back());
  spareDirBuffers.pop_back();
  return buffer;
}

void GiveBackDirBuffer(std::unique_ptr<char[]> buffer) {
  if (buffer != nullptr && spareDirBuffers.size() < kSpareDirBuffers) {
    spareDirBuffers.push_back(std::move(buffer));
  }
}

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

void FillFileRecord(std::string_view path, const struct stat& st, TSearchRec& rec) {
  const std::size_t slash = path.rfind('/');
  FillNamedFileRecord(slash == std::string_view::npos ? path : path.substr(slash + 1), st,
                      CurrentUtcOffset(), rec);
}

void FillNamedFileRecord(std::string_view name, const struct stat& st, std::int64_t utcOffset,
                         TSearchRec& rec) {
  rec.Name.assign(name);
  rec.Size = static_cast<std::uint64_t>(st.st_size);
  rec.Time = PackedTime(st, utcOffset);
  rec.Attr = ReadOnlyBit(st);
  rec.Id = {};
}

bool ServedFileSystemType(unsigned long type) {
  switch (static_cast<std::uint32_t>(type)) {
    case kFuseMagic:
    case kNfsMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kSmbMagic:
    case kV9fsMagic:
    case kVboxsfMagic:
      return true;
    default:
      return false;
  }
}

namespace {

// Whether a file system of this type may match names without regard to case everywhere, in
// folders whose casefold flag is set, nowhere, or as its server does, which only asking it tells.
enum class TFolding { Never, PerFolder, Always, AsServed };

TFolding FoldingOfType(std::uint32_t type) {
  // Folders are casefolded only where the kernel was built to: it says so per file system.
  static const bool ext4Folds = access("/sys/fs/ext4/features/casefold", F_OK) == 0;
  static const bool f2fsFolds = access("/sys/fs/f2fs/features/casefold", F_OK) == 0;
  static const bool tmpfsFolds = access("/sys/fs/tmpfs/features/casefold", F_OK) == 0;
  // NFS keeps case; every other file system that a server answers for folds as the server does.
  if (type != kNfsMagic && ServedFileSystemType(type)) {
    return TFolding::AsServed;
  }
  switch (type) {
    case kMsdosMagic:
    case kExfatMagic:
    case kNtfsMagic:
    case kNtfs3Magic:
    case kHfsPlusMagic:
    case kHfsMagic:
    case kJfsMagic:
      return TFolding::Always;
    case kExt4Magic:
      return ext4Folds ? TFolding::PerFolder : TFolding::Never;
    case kF2fsMagic:
      return f2fsFolds ? TFolding::PerFolder : TFolding::Never;
    case kTmpfsMagic:
      return tmpfsFolds ? TFolding::PerFolder : TFolding::Never;
    case kBcachefsMagic:
      return TFolding::PerFolder;
    default:
      return TFolding::Never;
  }
}

// 1 where the file system finds a name the folder lists under the name's other case too, 0 where
// it finds nothing there or another file, -1 where this folder cannot tell: it cannot be read, or
// none of its first names has a letter. Only the names of the first reading are asked about, so
// that a big folder costs no more than a small one.
// Whether `folder` lists `name`, spelled exactly so.
bool Lists(int folder, const std::string& name) {
  TEntryReader entries;
  if (!entries.Open(".", folder)) {
    return false;
  }
  while (const TDirent64* entry = entries.Next()) {
    if (name == entry->Name) {
      return true;
    }
  }
  return false;
}

int FindsOtherCase(int folder) {
  TEntryReader entries;
  if (!entries.Open(".", folder)) {
    return -1;
  }
  std::string other;
  int tries = 0;
  while (const TDirent64* entry = entries.Next()) {
    if (IsDotOrDotDot(entry->Name)) {
      continue;
    }
    other = entry->Name;
    bool changed = false;
    for (char& c : other) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        c = static_cast<char>(c ^ 0x20);
        changed = true;
      }
    }
    if (!changed) {
      continue;
    }
    struct stat asListed;
    struct stat asChanged;
    if (fstatat(folder, other.c_str(), &asChanged, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        return 0;
      }
    } else if (fstatat(folder, entry->Name, &asListed, AT_SYMLINK_NOFOLLOW) == 0) {
      // Where both spellings are listed, a file system that keeps case holds two files, even
      // two that their stats cannot tell apart (the same size, written within one clock tick).
      return OneFileUnderTwoNames(asListed, asChanged) && !Lists(folder, other) ? 1 : 0;
    }
    if (++tries == 3) {
      break;
    }
  }
  return -1;
}

// The mount a descriptor is on, as the kernel numbers it: the number never given to another
// mount where the kernel has one, else the one that a later mount may take over. Asked of the
// attributes the kernel already holds, so a network file system is not asked.
constexpr unsigned kStatxMountIdUnique = 0x4000;  // STATX_MNT_ID_UNIQUE, newer than the headers

std::uint64_t MountOf(int folder) {
  // A kernel that has the unique number gives it when asked for both; an older one passes over
  // the bit it does not know and gives the other.
  constexpr unsigned kEither = kStatxMountIdUnique | STATX_MNT_ID;
  struct statx st;
  if (statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kEither, &st) == 0 &&
      (st.stx_mask & kEither) != 0) {
    return st.stx_mnt_id;
  }
  return 0;
}

// Whether the mount that `folder` is on (device `device`) folds case, as its server answers:
// asked once for the whole process, at the first folder that can tell. Until one can, it is taken
// to fold, which costs only the spelling checks; after eight folders that could not tell, it is
// taken so for good.
bool ServerFoldsCase(int folder, dev_t device) {
  struct TAnswer {
    dev_t Device;
    std::uint64_t Mount;
    int Folds = -1;  // 1 or 0 once told
    int Untold = 0;  // folders asked that could not tell
  };
  thread_local std::vector<TAnswer> knownHere;
  static std::mutex guard;
  static std::vector<TAnswer> known;
  constexpr int kFoldersToAsk = 8;

  const std::uint64_t mount = MountOf(folder);
  const auto same = [&](const TAnswer& answer) {
    return answer.Device == device && answer.Mount == mount;
  };
  if (const auto at = std::find_if(knownHere.begin(), knownHere.end(), same);
      at != knownHere.end()) {
    return at->Folds != 0;
  }
  const std::lock_guard lock(guard);
  auto at = std::find_if(known.begin(), known.end(), same);
  if (at == known.end()) {
    at = known.insert(known.end(), TAnswer{device, mount});
  }
  if (at->Folds < 0) {
    const int answer = FindsOtherCase(folder);
    if (answer >= 0) {
      at->Folds = answer;
    } else if (++at->Untold == kFoldersToAsk) {
      at->Folds = 1;
    } else {
      return true;
    }
  }
  knownHere.push_back(*at);
  return at->Folds != 0;
}

}  // namespace

bool MayFoldCase(int folder, dev_t device) {
  thread_local std::vector<std::pair<dev_t, TFolding>> known;
  TFolding folding = TFolding::Never;
  const auto at = std::find_if(known.begin(), known.end(),
                               [&](const auto& entry) { return entry.first == device; });
  if (at != known.end()) {
    folding = at->second;
  } else {
    struct statfs fs;
    if (fstatfs(folder, &fs) != 0) {
      return false;
    }
    folding = FoldingOfType(static_cast<std::uint32_t>(fs.f_type));
    known.emplace_back(device, folding);
  }
  if (folding == TFolding::AsServed) {
    return ServerFoldsCase(folder, device);
  }
  if (folding != TFolding::PerFolder) {
    return folding == TFolding::Always;
  }
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;  // the kernel reads and writes an int, whatever the request's type says
  const bool folds = readable >= 0 && ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags & FS_CASEFOLD_FL) != 0;
  if (readable >= 0) {
    close(readable);
  }
  return folds;
}

bool OneFileUnderTwoNames(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_size == b.st_size &&
         a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool MayFoldCase(int folder) {
  struct stat st;
  return HandleIdentity(folder, st) && MayFoldCase(folder, st.st_dev);
}

bool HandleIdentity(int fd, struct stat& st) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0 ||
      (sx.stx_mask & STATX_INO) == 0) {
    return fstat(fd, &st) == 0;
  }
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  return true;
}

void ReadNames(int folder, TFolderSpellings& spellings) {
  TEntryReader entries;
  if (!entries.Open(".", folder)) {
    return;
  }
  while (const TDirent64* entry = entries.Next()) {
    if (!IsDotOrDotDot(entry->Name)) {
      spellings.Names.emplace(entry->Name);
    }
  }
}

// Whether a folder whose path is too long to be opened in one call is there, found a part of its
// path at a time, each relative to the one before; true where that cannot be told either.
bool LongFolderIsThere(std::string_view folder) {
  int at = folder.starts_with('/') ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
  bool there = at != -1;
  std::string part;
  for (std::size_t start = 0; there && start < folder.size();) {
    const std::size_t end = std::min(folder.find('/', start), folder.size());
    part.assign(folder.substr(start, end - start));
    start = end + 1;
    if (part.empty()) {
      continue;
    }
    const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      there = errno != ENOENT && errno != ENOTDIR;
      break;
    }
    if (at != AT_FDCWD) {
      close(at);
    }
    at = next;
  }
  if (at >= 0) {
    close(at);
  }
  return there;
}

void NoteUnreadableFolder(std::string_view folder, int error) {
  // Past PATH_MAX every folder fails alike, also one that is not there (the counterpart of a
  // folder only the other side holds), which looks empty without a word as any missing folder.
  if (error == ENAMETOOLONG && !LongFolderIsThere(folder)) {
    return;
  }
  if (error != 0 && error != ENOENT && error != ENOTDIR) {
    if (TReadFailures* failures = TReadFailures::Current()) {
      failures->Note(folder, std::error_code(error, std::generic_category()));
    }
  }
}

std::error_code LastError() {
  return {errno, std::generic_category()};
}

}  // namespace veltrane
