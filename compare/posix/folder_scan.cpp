// Folder scans and file lookups on POSIX: getdents64 plus one fstatat per entry, stat for
// lookups, user.DOSATTRIB for the hidden and system bits, and the file system's own name matching.
#include <dirent.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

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

}  // namespace

namespace {

// Changes whenever root handles are made or destroyed, so that a thread's chain of folders on the
// way, built under other handles, is known to be stale.
std::atomic<std::uint64_t> rootHandlesAge = 0;

// The folders on the way to the last folder this thread opened below a served root, each held open
// (O_PATH), so that the next folder opened near it is reached from its nearest ancestor: a walk of
// the path from the root asks the server for every folder on the way again, one round trip each,
// and most folders a walk opens one after the other are siblings or cousins. Per thread, since a
// helper's table of open files may be its own.
class TFoldersOnTheWay {
 public:
  ~TFoldersOnTheWay() { Clear(); }

  // Whether `relative` is folder names joined by single separators, with none of them "." or
  // "..", as the paths of a walk are: only those are opened part by part.
  static bool PlainPath(std::string_view relative) {
    std::size_t at = 0;
    while (at <= relative.size()) {
      const std::size_t end = std::min(relative.find(kSeparator, at), relative.size());
      const std::string_view name = relative.substr(at, end - at);
      if (name.empty() || name == "." || name == "..") {
        return false;
      }
      at = end + 1;
    }
    return true;
  }

  // Opens `relative` (folder names joined by the separator) below `root` with `flags`.
  int Open(int root, std::string_view relative, int flags) {
    // A trailing separator says only that the path is a folder, which O_DIRECTORY says too.
    while (relative.size() > 1 && relative.back() == kSeparator) {
      relative.remove_suffix(1);
    }
    if (!PlainPath(relative)) {
      return openat(root, std::string(relative).c_str(), flags);
    }
    const std::uint64_t age = rootHandlesAge.load(std::memory_order_relaxed);
    if (age != age_ || root != root_) {
      Clear();
      age_ = age;
      root_ = root;
    }
    const std::size_t last = relative.rfind(kSeparator);
    if (last == std::string_view::npos) {
      return openat(root, std::string(relative).c_str(), flags);
    }
    const std::string_view parent = relative.substr(0, last);
    // Keep the levels that are ancestors of this folder (or its parent itself).
    std::size_t keep = 0;
    while (keep < levels_.size()) {
      const std::size_t end = levels_[keep].End;
      if (end > parent.size() || parent.compare(0, end, path_, 0, end) != 0 ||
          (end < parent.size() && parent[end] != kSeparator)) {
        break;
      }
      ++keep;
    }
    DropFrom(keep);
    std::size_t at = path_.size() == 0 ? 0 : path_.size() + 1;
    while (at < parent.size() && levels_.size() < kMostLevels && TakeHandle()) {
      const std::size_t end = std::min(parent.find(kSeparator, at), parent.size());
      const int next = openat(Top(), std::string(parent.substr(at, end - at)).c_str(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) {
        const int error = errno;
        GiveBackHandle();
        errno = error;
        return -1;  // errno as the walk of the whole path would have stopped with
      }
      path_.assign(parent, 0, end);
      levels_.push_back({end, next});
      at = end + 1;
    }
    // Past kMostLevels, or past the handles all threads may hold, the rest of the path is walked
    // from the deepest folder held.
    return openat(Top(), std::string(relative.substr(at)).c_str(), flags);
  }

  // The root handle the chain was last built below, or -1.
  int Root() const { return root_; }

  // Closes every folder held.
  void Clear() {
    DropFrom(0);
    root_ = -1;
  }

 private:
  // A chain as deep as a deep tree would hold as many handles: past this depth, the rest of a
  // path is walked in one call.
  static constexpr std::size_t kMostLevels = 32;
  // Where the threads share one table of open files, their chains together hold no more than
  // this many, well below the common limit of 1024 open files a process.
  static constexpr int kMostHeld = 256;
  static inline std::atomic<int> held_ = 0;

  static bool TakeHandle() {
    if (held_.fetch_add(1, std::memory_order_relaxed) < kMostHeld) {
      return true;
    }
    GiveBackHandle();
    return false;
  }
  static void GiveBackHandle() { held_.fetch_sub(1, std::memory_order_relaxed); }

  struct TLevel {
    std::size_t End;  // where the folder's relative path ends in path_
    int Handle;
  };

  int Top() const { return levels_.empty() ? root_ : levels_.back().Handle; }

  void DropFrom(std::size_t keep) {
    while (levels_.size() > keep) {
      close(levels_.back().Handle);
      GiveBackHandle();
      levels_.pop_back();
    }
    path_.resize(levels_.empty() ? 0 : levels_.back().End);
  }

  std::uint64_t age_ = 0;
  int root_ = -1;
  std::string path_;
  std::vector<TLevel> levels_;
};

// One chain for each root a thread opens below: a listing opens a folder of one tree and then its
// counterpart in the other, turn about.
class TChainsOfRoots {
 public:
  int Open(int root, std::string_view relative, int flags) {
    TFoldersOnTheWay* chain = &chains_[0];
    for (TFoldersOnTheWay& candidate : chains_) {
      if (candidate.Root() == root) {
        chain = &candidate;
        break;
      }
      if (candidate.Root() < 0) {
        chain = &candidate;
      }
    }
    return chain->Open(root, relative, flags);
  }

  void Clear() {
    for (TFoldersOnTheWay& chain : chains_) {
      chain.Clear();
    }
  }

 private:
  std::array<TFoldersOnTheWay, 2> chains_;
};

thread_local TChainsOfRoots foldersOnTheWay;

// Whether the folders of the file system that `handle` is on are a server's to answer for.
bool HandleOnServedFileSystem(int handle) {
  struct statfs fs;
  return fstatfs(handle, &fs) == 0 && ServedFileSystemType(fs.f_type);
}

}  // namespace

TRootHandles::TRootHandles(std::initializer_list<std::string_view> roots) {
  for (const std::string_view root : roots) {
    if (root.empty() || root.find('\0') != std::string_view::npos) {
      continue;  // no path the scans are given lies below it
    }
    TRoot entry;
    entry.Prefix = JoinPath(root, "");
    // O_PATH: a handle to walk from needs no right on the root beyond what its path needs.
    entry.Handle = OpenFolder(std::string(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (entry.Handle >= 0) {
      entry.Served = HandleOnServedFileSystem(entry.Handle);
      roots_.push_back(std::move(entry));
    }
  }
  rootHandlesAge.fetch_add(1, std::memory_order_relaxed);
  Use(this);
}

TRootHandles::~TRootHandles() {
  Use(previous_);
  // The helpers that held folders below these roots have ended, and their tables with them.
  foldersOnTheWay.Clear();
  rootHandlesAge.fetch_add(1, std::memory_order_relaxed);
  for (const TRoot& root : roots_) {
    close(root.Handle);
  }
}

int TRootHandles::Below(std::string_view path, std::size_t& rest, bool& served) const {
  for (const TRoot& root : roots_) {
    if (path.size() > root.Prefix.size() && path.starts_with(root.Prefix)) {
      rest = root.Prefix.size();
      served = root.Served;
      return root.Handle;
    }
  }
  return -1;
}

int OpenFolder(const char* path, int flags) {
  if (const TRootHandles* handles = TRootHandles::Current()) {
    std::size_t rest = 0;
    bool served = false;
    if (const int root = handles->Below(path, rest, served); root >= 0) {
      const std::string_view relative(path + rest);
      // A path too long for the system stays too long: it is not reached part by part.
      if (served && relative.size() < PATH_MAX) {
        return foldersOnTheWay.Open(root, relative, flags);
      }
      return openat(root, path + rest, flags);
    }
  }
  return ::open(path, flags);
}

// Stats of a scan that wait for a server are taken ahead, several at once: one after the other,
// a folder of many entries on a network mount waits for each round trip in turn. A scan counts
// as waiting once its first kStatsToGauge stats took a server's round trip each on average; the
// rest of each reading is then stat'ed on up to kRoundTripsAtOnce threads, where at least
// kStatsAheadFrom of its entries are left to stat (past the gauged ones). Small folders count too:
// a walk that waits for each of their stats in turn learns of their subfolders late, and reads
// fewer folders at once for it.
constexpr std::size_t kStatsToGauge = 4;
constexpr std::size_t kStatsAheadFrom = 8;

struct TStatAhead {
  const TDirent64* Entry;
  int Result;  // fstatat's
  struct stat Stat;
};

struct TFolderScan::TState {
  TEntryReader Entries;
  std::size_t Gauged = 0;  // stats timed so far, up to kStatsToGauge
  std::chrono::steady_clock::duration GaugedTime{};
  std::vector<TStatAhead> Ahead;  // in the reading's order
  std::size_t AheadNext = 0;
  std::size_t StatHere = 0;  // entries of a reading too short to take ahead, left to stat here
  std::uint32_t Mask = 0;
  std::uint32_t Excluded = 0;
  std::int64_t UtcOffset = 0;
  std::string Folder;
  std::string Path;  // reused buffer for the paths that getxattr needs

  TState(std::string_view folder, std::uint32_t mask)
      : Mask(mask), Excluded(~mask & 0x1E), Folder(folder) {}

  // Opens the folder by its path; false where it cannot be read.
  bool OpenByPath() { return !Folder.empty() && Entries.Open(Folder.c_str()); }

  bool FoldersWanted() const { return (Excluded & faDirectory) == 0; }
  bool FilesWanted() const { return (Mask & ~faDirectory) != 0; }
  // Whether the entry type from readdir drops `entry` without a stat: a real folder under the
  // file mask, a plain file under the folder mask (whose callers keep only folders).
  bool DroppedByType(const TDirent64* entry) const {
    return (!FilesWanted() && entry->Type == DT_REG) || (!FoldersWanted() && entry->Type == DT_DIR);
  }

  // Stats `entry` into `st`, from what was taken ahead where it was; takes the rest of the
  // reading's stats (of the entries that are stat'ed: all but the dots and what DroppedByType
  // drops) ahead once the scan's stats are seen to wait.
  int StatEntry(const TDirent64* entry, struct stat& st);
};

TFolderScan::TFolderScan(std::string_view folder, std::uint32_t mask)
    : state_(std::make_unique<TState>(folder, mask)) {
  TState& s = *state_;
  if (s.OpenByPath()) {
    s.UtcOffset = CurrentUtcOffset();
  } else {
    NoteUnreadableFolder(s.Folder, s.Entries.Error());
  }
}

TFolderScan::~TFolderScan() = default;

int TFolderScan::TState::StatEntry(const TDirent64* entry, struct stat& st) {
  TState& s = *this;
  if (s.AheadNext < s.Ahead.size() && s.Ahead[s.AheadNext].Entry == entry) {
    const TStatAhead& ahead = s.Ahead[s.AheadNext++];
    st = ahead.Stat;
    return ahead.Result;
  }
  const int fd = s.Entries.Fd();
  if (s.Gauged < kStatsToGauge) {
    const auto began = std::chrono::steady_clock::now();
    const int result = fstatat(fd, entry->Name, &st, 0);
    s.GaugedTime += std::chrono::steady_clock::now() - began;
    ++s.Gauged;
    return result;
  }
  if (s.GaugedTime < kServerRoundTrip * kStatsToGauge || s.StatHere > 0) {
    s.StatHere -= s.StatHere > 0 ? 1 : 0;
    return fstatat(fd, entry->Name, &st, 0);
  }
  s.Ahead.clear();
  s.AheadNext = 0;
  s.Ahead.push_back({entry, 0, {}});
  s.Entries.ForEachBuffered([&](const TDirent64* next) {
    if (!IsDotOrDotDot(next->Name) && !DroppedByType(next)) {
      s.Ahead.push_back({next, 0, {}});
    }
  });
  if (s.Ahead.size() < kStatsAheadFrom) {
    s.StatHere = s.Ahead.size() - 1;  // no need to look through the reading again for them
    s.Ahead.clear();
    return fstatat(fd, entry->Name, &st, 0);
  }
  // Each thread takes every n-th entry; the threads share the scan's table of open files.
  const std::size_t threads = std::min(kRoundTripsAtOnce, s.Ahead.size() / 2);
  std::vector<std::thread> statting;
  const auto take = [&](std::size_t first) {
    for (std::size_t i = first; i < s.Ahead.size(); i += threads) {
      TStatAhead& ahead = s.Ahead[i];
      ahead.Result = fstatat(fd, ahead.Entry->Name, &ahead.Stat, 0);
    }
  };
  for (std::size_t t = 1; t < threads; ++t) {
    statting.emplace_back(take, t);
  }
  take(0);
  for (std::thread& thread : statting) {
    thread.join();
  }
  const TStatAhead& ahead = s.Ahead[s.AheadNext++];
  st = ahead.Stat;
  return ahead.Result;
}

bool TFolderScan::Next(TSearchRec& rec) {
  TState& s = *state_;
  if (s.Entries.Fd() < 0) {
    return false;
  }
  const bool foldersWanted = s.FoldersWanted();
  const bool filesWanted = s.FilesWanted();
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
    if (s.DroppedByType(entry)) {
      continue;
    }
    struct stat st;
    if (s.StatEntry(entry, st) != 0) {
      continue;  // a dangling link, or gone since readdir
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder ? !foldersWanted : !(filesWanted && S_ISREG(st.st_mode))) {
      continue;  // FIFOs, sockets and devices are no files here; a FIFO would hang a copy
    }
    std::uint32_t attr = (isFolder ? faDirectory : 0) | ReadOnlyBit(st);
    if (isFolder) {
      JoinPath(s.Folder, name, s.Path);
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
  NoteUnreadableFolder(s.Folder, s.Entries.Error());  // a reading cut short
  return false;
}

void ScanFileNames(std::string_view folder, TNameList& names) {
  const std::string path(folder);
  TEntryReader entries;
  if (path.empty() || !entries.Open(path.c_str())) {
    NoteUnreadableFolder(path, entries.Error());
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
    names.Add(entry->Name);
  }
  NoteUnreadableFolder(path, entries.Error());
}

TFileId FolderIdentity(const std::string& folder) {
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0) {
    return {};
  }
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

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
    spelled = JoinPath(spelled, name);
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
  bool Readable = false;       // Fd was opened for reading and not yet read (a scan may borrow it)
  signed char FoldsCase = -1;  // not told yet
  bool Stated = false;         // Stat holds the folder's fstat
  struct stat Stat;
  std::int64_t UtcOffset = 0;  // for the times of the files found, as a scan keeps it
  std::unique_ptr<TFolderSpellings> Spellings;  // the folder's names, read at the first need

  ~TState() {
    if (Fd >= 0) {
      close(Fd);
    }
  }
};

TFolderLookup::TFolderLookup(std::string_view folder, TLookupOpen open)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Folder.assign(folder);
  s.UtcOffset = CurrentUtcOffset();
  // The folder's prefix, as JoinPath puts it before every name. O_PATH needs no right on the
  // folder itself, so the lookups below need exactly the rights a lookup by the whole path needs;
  // a folder that is also scanned is opened for reading first, and for lookups only where it may
  // not be read.
  JoinPath(s.Folder, "", s.Path);
  if (open == TLookupOpen::ForScanToo) {
    s.Fd = OpenFolder(s.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    s.Readable = s.Fd >= 0;
  }
  if (s.Fd < 0) {
    s.Fd = OpenFolder(s.Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s.Fd < 0) {
      NoteUnreadableFolder(s.Folder, errno);
    }
  }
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
    if (s.Fd < 0 || !HandleIdentity(s.Fd, s.Stat)) {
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
    JoinPath(s.Folder, name, s.Path);
    return LookupFile(s.Path, rec);
  }
  struct stat st;
  s.Path.assign(name);
  if (s.Fd < 0) {
    return false;
  }
  if (fstatat(s.Fd, s.Path.c_str(), &st, 0) != 0) {
    // A folder the user may not search, or one that fails to read, finds nothing in it.
    if (errno == EACCES || errno == EIO) {
      NoteUnreadableFolder(s.Folder, errno);
    }
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    return false;
  }
  if (!FoldsCase()) {
    FillNamedFileRecord(name, st, s.UtcOffset, rec);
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
  FillNamedFileRecord(*spelled, st, s.UtcOffset, rec);
  return true;
}

TFolderScan::TFolderScan(TFolderLookup& lookup, std::uint32_t mask)
    : state_(std::make_unique<TState>(lookup.state_->Folder, mask)) {
  TState& s = *state_;
  TFolderLookup::TState& folder = *lookup.state_;
  if (folder.Readable) {
    s.Entries.Borrow(folder.Fd);
    folder.Readable = false;  // read to its end by this scan
  } else if (!s.OpenByPath()) {
    NoteUnreadableFolder(s.Folder, s.Entries.Error());
    return;
  }
  s.UtcOffset = CurrentUtcOffset();
}

}  // namespace veltrane
