// The platform boundary on Linux and other POSIX systems: readdir plus one fstatat per entry,
// stat for lookups, user.DOSATTRIB for the hidden and system bits, ICU for the name order.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// Linux 6.13's getxattrat, which glibc does not wrap yet: the attribute of `name` inside the
// folder open as `folderFd`, without walking the folder's whole path again for every entry.
struct TXattrArgs {
  std::uint64_t Value;
  std::uint32_t Size;
  std::uint32_t Flags;
};
constexpr long kGetxattratCall = 464;  // the same number on every architecture's unified table
std::atomic<bool> getxattratMissing = false;

// The hidden and system bits of `name` in the folder open as `folderFd`; `path` is its whole
// path, used where the kernel is older.
std::uint32_t DosAttributesAt(int folderFd, const char* name, const char* path) {
#if defined(__linux__)
  if (!getxattratMissing.load(std::memory_order_relaxed)) {
    char value[256];
    TXattrArgs args{reinterpret_cast<std::uintptr_t>(value), sizeof value, 0};
    const long length =
        syscall(kGetxattratCall, folderFd, name, 0, kDosAttributeName, &args, sizeof args);
    if (length >= 0 || (errno != ENOSYS && errno != EINVAL && errno != EPERM)) {
      return length > 0 ? ParseDosAttributes(value, length) : 0;
    }
    getxattratMissing.store(true, std::memory_order_relaxed);
  }
#else
  (void)folderFd;
  (void)name;
#endif
  return DosAttributes(path);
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

namespace {

// Reads a folder's entries with getdents64, record by record.
class TEntryReader {
 public:
  TEntryReader() = default;
  ~TEntryReader() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  TEntryReader(const TEntryReader&) = delete;
  TEntryReader& operator=(const TEntryReader&) = delete;

  // Opens the folder at `path` (NUL-terminated), or the folder `at` itself refers to with "."
  // (a descriptor of any kind); false when it cannot be read (the reading is then empty).
  bool Open(const char* path, int at = AT_FDCWD) {
    fd_ = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      return false;
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kDirBufferSize);
    return true;
  }

  // The open folder, for lookups relative to it; -1 when it could not be opened.
  int Fd() const { return fd_; }

  // The next entry, or nullptr at the end or on a read error (the reading then simply ends).
  const TDirent64* Next() {
    if (at_ >= filled_) {
      filled_ = syscall(SYS_getdents64, fd_, buffer_.get(), kDirBufferSize);
      at_ = 0;
      if (filled_ <= 0) {
        return nullptr;
      }
    }
    const auto* entry = reinterpret_cast<const TDirent64*>(buffer_.get() + at_);
    at_ += entry->Length;
    return entry;
  }

 private:
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  long filled_ = 0;  // bytes of buffer_ that the last getdents64 filled
  long at_ = 0;      // the next record in buffer_
};

}  // namespace

struct TFolderScan::TState {
  TEntryReader Entries;
  std::uint32_t Mask = 0;
  std::uint32_t Excluded = 0;
  std::int64_t UtcOffset = 0;
  std::string Folder;
  std::string Path;  // reused buffer for the paths that getxattr needs
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Mask = mask;
  s.Excluded = ~mask & 0x1E;
  s.Folder.assign(folder);
  if (!folder.empty() && s.Entries.Open(s.Folder.c_str())) {
    s.UtcOffset = CurrentUtcOffset();
  }
}

TFolderScan::~TFolderScan() = default;

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  if (s.Entries.Fd() < 0) {
    return false;
  }
  const bool foldersWanted = (s.Excluded & faDirectory) == 0;
  const bool filesWanted = (s.Mask & ~faDirectory) != 0;
  while (const TDirent64* entry = s.Entries.Next()) {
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
    if ((!filesWanted && entry->Type == DT_REG) || (!foldersWanted && entry->Type == DT_DIR)) {
      continue;
    }
    struct stat st;
    if (fstatat(s.Entries.Fd(), name, &st, 0) != 0) {
      continue;  // a dangling link, or gone since readdir
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder ? !foldersWanted : !(filesWanted && S_ISREG(st.st_mode))) {
      continue;  // FIFOs, sockets and devices are no files here; a FIFO would hang a copy
    }
    std::uint32_t attr = (isFolder ? faDirectory : 0) | ReadOnlyBit(st);
    if (isFolder) {
      s.Path.assign(s.Folder);
      if (!EndsWithSeparator(s.Folder)) {
        s.Path.push_back('/');
      }
      s.Path.append(name);
      attr |= DosAttributesAt(s.Entries.Fd(), name, s.Path.c_str());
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
  const std::string path(folder);
  TEntryReader entries;
  if (path.empty() || !entries.Open(path.c_str())) {
    return;
  }
  while (const TDirent64* entry = entries.Next()) {
    // Links and entries of unknown type are told by a stat, as the scan tells them.
    struct stat st;
    if (entry->Type == DT_DIR ||
        (entry->Type != DT_REG &&
         (fstatat(entries.Fd(), entry->Name, &st, 0) != 0 || !S_ISREG(st.st_mode)))) {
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

// The kernel's own file systems, by the type statfs reports.
constexpr std::array<unsigned long, 16> kPseudoTypes = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
    0x42494e4d,  // binfmt_misc
    0x0187,      // autofs
};
constexpr unsigned long kTmpfsType = 0x01021994;
constexpr unsigned long kRamfsType = 0x858458f6;

// devtmpfs reports the type of the tmpfs (or ramfs) it is made of; only the mount table names
// it. Each line of /proc/self/mountinfo holds the device as "major:minor" in its third field and
// the type after the " - " separator.
bool IsDevtmpfs(dev_t device) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) {
    return false;
  }
  const std::string wanted =
      std::to_string(major(device)) + ":" + std::to_string(minor(device)) + " ";
  bool found = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (!found && ::getline(&line, &capacity, table) > 0) {
    const std::string_view text(line);
    std::size_t field = 0;
    for (int skip = 0; skip < 2 && field != std::string_view::npos; ++skip) {
      field = text.find(' ', field);
      field = field == std::string_view::npos ? field : field + 1;
    }
    const std::size_t type = text.find(" - ");
    found = field != std::string_view::npos && text.compare(field, wanted.size(), wanted) == 0 &&
            type != std::string_view::npos && text.substr(type + 3).starts_with("devtmpfs ");
  }
  std::free(line);
  std::fclose(table);
  return found;
}

}  // namespace

bool OnPseudoFileSystem(const std::string& folder) {
  struct statfs fs;
  if (folder.empty() || statfs(folder.c_str(), &fs) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), type) != kPseudoTypes.end()) {
    return true;
  }
  struct stat st;
  return (type == kTmpfsType || type == kRamfsType) && stat(folder.c_str(), &st) == 0 &&
         IsDevtmpfs(st.st_dev);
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

namespace {

// File systems that may match a name to a file held under another spelling in any folder, and
// those that do so only in folders whose casefold flag is set. FUSE and the network file systems
// are counted in whatever they serve: reading a folder's names there costs a little where the
// names turn out to match exactly, and nothing is lost.
constexpr std::uint32_t kMsdosMagic = 0x4d44;
constexpr std::uint32_t kExfatMagic = 0x2011BAB0;
constexpr std::uint32_t kFuseMagic = 0x65735546;
constexpr std::uint32_t kCifsMagic = 0xFF534D42;
constexpr std::uint32_t kSmb2Magic = 0xFE534D42;
constexpr std::uint32_t kSmbMagic = 0x517B;
constexpr std::uint32_t kNtfsMagic = 0x5346544e;
constexpr std::uint32_t kNtfs3Magic = 0x7366746e;
constexpr std::uint32_t kHfsPlusMagic = 0x482b;
constexpr std::uint32_t kHfsMagic = 0x4244;
constexpr std::uint32_t kJfsMagic = 0x3153464a;
constexpr std::uint32_t kV9fsMagic = 0x01021997;
constexpr std::uint32_t kVboxsfMagic = 0x786f4256;
constexpr std::uint32_t kExt4Magic = 0xEF53;
constexpr std::uint32_t kF2fsMagic = 0xF2F52010;
constexpr std::uint32_t kTmpfsMagic = 0x01021994;
constexpr std::uint32_t kBcachefsMagic = 0xca451a4e;

// Whether a file system of this type may match names without regard to case everywhere, in
// folders whose casefold flag is set, or nowhere.
enum class TFolding { Never, PerFolder, Always };

TFolding FoldingOfType(std::uint32_t type) {
  // Folders are casefolded only where the kernel was built to: it says so per file system.
  static const bool ext4Folds = access("/sys/fs/ext4/features/casefold", F_OK) == 0;
  static const bool f2fsFolds = access("/sys/fs/f2fs/features/casefold", F_OK) == 0;
  static const bool tmpfsFolds = access("/sys/fs/tmpfs/features/casefold", F_OK) == 0;
  switch (type) {
    case kMsdosMagic:
    case kExfatMagic:
    case kFuseMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kSmbMagic:
    case kNtfsMagic:
    case kNtfs3Magic:
    case kHfsPlusMagic:
    case kHfsMagic:
    case kJfsMagic:
    case kV9fsMagic:
    case kVboxsfMagic:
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

// Whether the folder `folder` (any descriptor of it, O_PATH too) on `device` may match names
// without regard to case. A lookup thread meets few devices, so each is asked once per thread.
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

bool MayFoldCase(int folder) {
  struct stat st;
  return fstat(folder, &st) == 0 && MayFoldCase(folder, st.st_dev);
}

// Whether two stats found under two names are one file. Inode numbers cannot tell: a FUSE file
// system gives each spelling a number of its own.
bool OneFileUnderTwoNames(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_mode == b.st_mode && a.st_size == b.st_size &&
         a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// The names a folder holds, for telling the spelling under which it holds a file it found.
struct TFolderSpellings {
  std::unordered_set<std::string> Names;
  std::unordered_multimap<std::string, const std::string*> ByFold;  // filled at the first need
  bool Folded = false;
};

namespace {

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

// Whether `folder` holds `name` spelled exactly so; false also where its names cannot be read.
bool HoldsExactly(int folder, const std::string& name) {
  TFolderSpellings spellings;
  ReadNames(folder, spellings);
  return spellings.Names.contains(name);
}

// The spelling under which `folder` holds the file that `name` found (`found`): the name itself
// where the folder holds it so, else the one name of the same folded form that is the same file.
// Null where there is none, or more than one.
const std::string* Spelling(int folder, TFolderSpellings& spellings, const std::string& name,
                            const struct stat& found) {
  if (const auto exact = spellings.Names.find(name); exact != spellings.Names.end()) {
    return &*exact;
  }
  std::string key;
  if (!spellings.Folded) {
    for (const std::string& held : spellings.Names) {
      FoldedNameKey(held, key);
      spellings.ByFold.emplace(key, &held);
    }
    spellings.Folded = true;
  }
  FoldedNameKey(name, key);
  const std::string* spelled = nullptr;
  const auto [first, last] = spellings.ByFold.equal_range(key);
  for (auto at = first; at != last; ++at) {
    struct stat st;
    if (fstatat(folder, at->second->c_str(), &st, 0) == 0 && OneFileUnderTwoNames(st, found)) {
      if (spelled != nullptr) {
        return nullptr;
      }
      spelled = at->second;
    }
  }
  return spelled;
}

}  // namespace

TSpelling SpellFolder(std::string_view prefix, std::string_view relative, std::string& spelled) {
  spelled.assign(prefix);
  const std::string start(prefix.empty() ? std::string_view(".") : prefix);
  int folder = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  TSpelling spelling = TSpelling::AsGiven;
  std::string name;
  for (std::size_t at = 0; at < relative.size() && spelling != TSpelling::Unknown;) {
    const std::size_t end = std::min(relative.find('/', at), relative.size());
    name.assign(relative.substr(at, end - at));
    at = end + 1;
    if (name.empty()) {
      continue;
    }
    struct stat st;
    if (folder < 0 || fstatat(folder, name.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
      spelling = TSpelling::Unknown;
      break;
    }
    if (MayFoldCase(folder)) {
      TFolderSpellings spellings;
      ReadNames(folder, spellings);
      const std::string* held = Spelling(folder, spellings, name, st);
      if (held == nullptr) {
        spelling = TSpelling::Unknown;
        break;
      }
      if (*held != name) {
        spelling = TSpelling::Otherwise;
        name = *held;
      }
    }
    if (!EndsWithSeparator(spelled)) {
      spelled.push_back('/');
    }
    spelled.append(name);
    const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = next;
  }
  if (folder >= 0) {
    close(folder);
  }
  return spelling;
}

bool LookupFile(const std::string& path, TSearchRec& rec) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return false;
    }
    FillFileRecord(path, st, rec);
    return true;
  }
  // The folder tells the spelling where it may hold the file under another.
  TFolderLookup folder(slash == std::string::npos
                           ? std::string_view(".")
                           : std::string_view(path).substr(0, std::max<std::size_t>(slash, 1)));
  return folder.Find(name, rec);
}

struct TFolderLookup::TState {
  std::string Folder;
  std::string Path;  // reused buffer for each name's path or its terminated copy
  int Fd = -1;
  signed char FoldsCase = -1;  // not told yet
  bool Stated = false;         // Stat holds the folder's fstat
  struct stat Stat;
  std::unique_ptr<TFolderSpellings> Spellings;  // the folder's names, read at the first need

  ~TState() {
    if (Fd >= 0) {
      close(Fd);
    }
  }
};

TFolderLookup::TFolderLookup(std::string_view folder) : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Folder.assign(folder);
  // The folder's prefix, as JoinPath puts it before every name. O_PATH needs no right on the
  // folder itself, so the lookups below need exactly the rights a lookup by the whole path needs.
  s.Path.assign(s.Folder);
  if (!EndsWithSeparator(s.Path)) {
    s.Path.push_back('/');
  }
  s.Fd = open(s.Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool TFolderLookup::FoldsCase() {
  TState& s = *state_;
  if (s.FoldsCase < 0) {
    const TFileId id = Identity();
    s.FoldsCase = id.Known() && MayFoldCase(s.Fd, static_cast<dev_t>(s.Stat.st_dev)) ? 1 : 0;
  }
  return s.FoldsCase != 0;
}

TFileId TFolderLookup::Identity() {
  TState& s = *state_;
  if (!s.Stated) {
    if (s.Fd < 0 || fstat(s.Fd, &s.Stat) != 0) {
      return {};
    }
    s.Stated = true;
  }
  return {static_cast<std::uint64_t>(s.Stat.st_dev), static_cast<std::uint64_t>(s.Stat.st_ino)};
}

TFolderLookup::~TFolderLookup() = default;

bool TFolderLookup::FindCounterpart(const TSearchRec& listed, TSearchRec& rec) {
  return Find(listed.Name, rec);
}

bool TFolderLookup::Find(std::string_view name, TSearchRec& rec) {
  TState& s = *state_;
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    // Not a plain name inside the folder: the whole path gives the answer.
    s.Path.assign(s.Folder);
    if (!EndsWithSeparator(s.Path)) {
      s.Path.push_back('/');
    }
    s.Path.append(name);
    return LookupFile(s.Path, rec);
  }
  struct stat st;
  s.Path.assign(name);
  if (s.Fd < 0 || fstatat(s.Fd, s.Path.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  if (!FoldsCase()) {
    FillFileRecord(name, st, rec);
    return true;
  }
  if (!s.Spellings) {
    s.Spellings = std::make_unique<TFolderSpellings>();
    ReadNames(s.Fd, *s.Spellings);
  }
  const std::string* spelled = Spelling(s.Fd, *s.Spellings, s.Path, st);
  if (spelled == nullptr) {
    return false;  // held under a spelling that cannot be told: no name of this folder to show
  }
  FillFileRecord(*spelled, st, rec);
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

void FoldedNameKey(std::string_view name, std::string& key) {
  // NFKC with case folding is wider than what any of these file systems folds (exFAT's table,
  // ext4's casefolding, Windows'), so no two names one of them takes for one file differ here.
  thread_local std::u16string text;
  thread_local std::u16string folded;
  text.resize(name.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, name.data(),
                       static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
  const UNormalizer2* fold = U_SUCCESS(status) ? unorm2_getNFKCCasefoldInstance(&status) : nullptr;
  int32_t size = 0;
  if (U_SUCCESS(status)) {
    folded.resize(static_cast<std::size_t>(length) * 3 + 16);
    size = unorm2_normalize(fold, text.data(), length, folded.data(),
                            static_cast<int32_t>(folded.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      folded.resize(static_cast<std::size_t>(size));
      size = unorm2_normalize(fold, text.data(), length, folded.data(), size, &status);
    }
  }
  if (U_FAILURE(status)) {
    key.assign(name);  // no folding to be had: ASCII case at least
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return;
  }
  key.assign(reinterpret_cast<const char*>(folded.data()),
             static_cast<std::size_t>(size) * sizeof(char16_t));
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

bool PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
      return false;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) {
    return LastError();
  }
  return {};
}

}  // namespace veltrane
