// The one boundary between the comparison core and the operating system. Everything the core
// learns about files, names and the user's locale comes through here. Each system implements it in
// files of the same names, one per concern, in compare/posix/ and compare/win32/ (folder_scan,
// safe_copy, locale, times, process, paths, mounts, and internal for what a side's files share);
// what both share is kept once beside them (safe_copy.cpp, locale.cpp, platform_shared.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "directory_entry.h"
#include "platform_paths.h"

namespace veltrane {

class TFolderLookup;
class TNameList;

// A scan of the entries directly inside one folder, in the file system's own enumeration order,
// "." and ".." included where the folder mask lets folders through. Entries that the mask excludes
// are passed over. A folder that does not exist, cannot be read or is not a folder yields nothing;
// no error is reported. The scan holds an open handle until it is destroyed.
//
// POSIX: only directories and regular files (after following links) are ever yielded. Hidden and
// system bits are read for folders only (no scan step depends on a file's); with the folder mask
// alone plain files are not yielded at all, since the callers keep only folders. The file mask and
// the folder mask together (a walk's one reading of a folder) yield every file and every folder.
class TFolderScan {
 public:
  TFolderScan(std::string_view folder, std::uint32_t mask);
  // A scan of the folder that `lookup` looks up in. POSIX reads it through the lookup's own
  // handle where the lookup was made TLookupOpen::ForScanToo and could open the folder for
  // reading, so that the folder is not opened a second time; by path otherwise. At most one
  // such scan per lookup, which must outlive it.
  TFolderScan(TFolderLookup& lookup, std::uint32_t mask);
  ~TFolderScan();
  TFolderScan(const TFolderScan&) = delete;
  TFolderScan& operator=(const TFolderScan&) = delete;

  // Fills `rec` with the next entry and returns true, or returns false at the end. `rec` is
  // overwritten in place so its name buffer is reused from entry to entry.
  bool Next(TSearchRec& rec);

 private:
  struct TState;  // each platform's own
  std::unique_ptr<TState> state_;
};

// Appends to `names` the names of the entries that a scan of `folder` with the file mask yields,
// in the same order, for callers that look every name up again anyway: POSIX takes an entry that
// the folder itself reports as a regular file without a stat of its own. The names go straight
// into the list's blocks, with no allocation of their own.
void ScanFileNames(std::string_view folder, TNameList& names);

// The identity of the folder at `folder`, for the loop guard; a zero TFileId when it cannot be
// told (the guard then never matches it).
TFileId FolderIdentity(const std::string& folder);

// What the platform's calls cost, where the core's scheduling depends on it.
//
// kLookupsShareAReading: the lookups in one folder all answer from one reading of it (Windows,
// whose lookups read their folder whole once), so spreading a big folder's lookups over helpers
// only adds work; elsewhere each lookup asks the file system, and helpers overlap the waits.
//
// kCopiesMayOverlap: copies of different rows may run at the same time. Not on Windows, where one
// file may be reached through its 8.3 alias as well as its long name, so rows that share a file
// cannot be told apart by name.
// A call to the file system that takes this long waited for a server's answer (a network or FUSE
// mount), not for the kernel's cache: where calls are seen to take it, the core and the scans
// keep more of them in flight.
inline constexpr auto kServerRoundTrip = std::chrono::microseconds(200);
// How many such calls for one folder, its stats or its files' lookups, are kept waiting at once
// (bench/run, section latency: a folder of 20,000 files took 5.9 s with 16, 3.3 s with 32 and
// 2.1 s with 64).
inline constexpr std::size_t kRoundTripsAtOnce = 64;

#ifdef _WIN32
inline constexpr bool kLookupsShareAReading = true;
inline constexpr bool kCopiesMayOverlap = false;
#else
inline constexpr bool kLookupsShareAReading = false;
inline constexpr bool kCopiesMayOverlap = true;
#endif

// True when `folder` lies on one of the kernel's pseudo file systems (proc, sysfs, devtmpfs,
// devpts, cgroup, cgroup2, debugfs, tracefs, securityfs, selinuxfs, pstore, efivarfs, bpf, nsfs,
// configfs, fusectl, mqueue, hugetlbfs, binfmt_misc, autofs, rpc_pipefs, and the desktop's
// document portal, fuse.portal), which hold no user files. False when it cannot be told, and
// always on Windows. Costs a statfs, and a read of the mount table for a tmpfs, ramfs or FUSE
// mount. ParseMounts leaves out the same file systems.
bool OnPseudoFileSystem(const std::string& folder);

// Looks up the file at `path` with the file system's own name matching (exact bytes on most
// POSIX file systems; without regard to case on Windows, where 8.3 aliases match too, and on
// exFAT, FAT, SMB shares and casefolded folders). Returns false when there is no such file, when
// the name is a folder (or, on POSIX, anything but a regular file after links), or when the lookup
// fails for any reason. On success `rec.Name` is the name as the file system holds it; on POSIX a
// file found under another spelling whose own spelling cannot be told counts as not found.
bool LookupFile(const std::string& path, TSearchRec& rec);

// How the file systems that hold a folder spell it, for a counterpart built from the other side's
// relative path: AsGiven where each folder name on the way is held as given, Otherwise where a
// file system that ignores case holds one under another spelling, Unknown where the folder is not
// there or a spelling cannot be told.
enum class TSpelling { AsGiven, Otherwise, Unknown };

// Tells how the folder `prefix` + `relative` (folder names joined by the separator; `prefix` ends
// in one) is spelled below `prefix`, and writes the path so spelled into `spelled`. Reads each
// folder on the way that may fold case, so call it only where a lookup in the folder FoldsCase.
// Windows keeps a counterpart's path as built: always AsGiven there.
TSpelling SpellFolder(std::string_view prefix, std::string_view relative, std::string& spelled);

// Looks up names directly inside one folder, each exactly as LookupFile(JoinPath(folder, name))
// would, but without walking the folder's own path again for every name (POSIX opens the folder
// once and looks up relative to it; Windows reads the whole folder once, at the first lookup, and
// answers every name from what it read with the file system's own equality). A folder that
// cannot be opened finds nothing. One lookup object belongs to one thread at a time. Where the
// folder may match names without regard to case, POSIX reads the folder's names once, at the
// first name found, to tell its spelling.
enum class TLookupOpen { ForLookups, ForScanToo };
class TFolderLookup {
 public:
  // ForScanToo, for a folder that is scanned as well (TFolderScan(lookup, mask)): POSIX then opens
  // it for reading where it may, not only for lookups.
  explicit TFolderLookup(std::string_view folder, TLookupOpen open = TLookupOpen::ForLookups);
  ~TFolderLookup();
  TFolderLookup(const TFolderLookup&) = delete;
  TFolderLookup& operator=(const TFolderLookup&) = delete;

  bool Find(std::string_view name, TSearchRec& rec);

  // True when the folder may find a name as a file it holds under another spelling, so that
  // several names can find one file. POSIX tells it from the file system's type, known once per
  // device and thread, and where the system can casefold single folders (ext4, f2fs, tmpfs), from
  // the folder's casefold flag; a FUSE or network mount, whose type does not tell, is asked once
  // per process by looking up a name it lists with its case changed, and counts as folding until
  // one of its folders can tell. After a name was found it costs nothing more.
  bool FoldsCase();

  // The device and inode of the folder the lookups are made in, as it was when the lookup was
  // made; unknown where it could not be opened (and on Windows, where copies go by path).
  TFileId Identity();

  // Looks up the file that pairs with `listed`, an entry of the other side: Find(listed.Name),
  // except that on Windows an entry whose Name stands in for a long name (TSearchRec::LongName)
  // pairs only with a file of that long name, never with another file that has the same alias.
  bool FindCounterpart(const TSearchRec& listed, TSearchRec& rec);

 private:
  friend class TFolderScan;
  struct TState;  // each platform's own
  std::unique_ptr<TState> state_;
};

// While one is alive, the folder scans and lookups of the thread that made it, and of the helpers
// that thread starts, open each folder below one of its roots relative to a handle on that root,
// opened when it was made: the system then walks only the part of the path below the root
// instead of every folder from the top again, at every folder. So a comparison keeps reading the
// trees its roots named when it began, even if a root is renamed meanwhile. A root that cannot
// be opened is read by its path as before. Below a root on a network or FUSE mount, where each
// folder on the way is a round trip, POSIX goes further: each thread holds the folders on the way
// to the last folder it opened below each root, and opens the next from the nearest of them; they
// are closed with the handles (a helper's, when it ends). Made and destroyed on one thread, they
// nest; helpers must be done before the handles they use are destroyed. Windows opens every folder
// by path.
class TRootHandles {
 public:
  explicit TRootHandles(std::initializer_list<std::string_view> roots);
  ~TRootHandles();
  TRootHandles(const TRootHandles&) = delete;
  TRootHandles& operator=(const TRootHandles&) = delete;

  // The handles in force on the calling thread, or nullptr; and the call by which a helper puts
  // the handles of the thread that started it in force on itself.
  static const TRootHandles* Current() { return current_; }
  static void Use(const TRootHandles* handles) { current_ = handles; }

  // The handle of the root that `path` lies below, with `rest` set to the part of `path` after
  // the root's prefix (JoinPath(root, "")) and `served` to whether that root's file system is a
  // server's (a network or FUSE mount, where every folder looked up on the way is a round trip);
  // -1 where it lies below none.
  int Below(std::string_view path, std::size_t& rest, bool& served) const;

  // What the platform keeps of the roots beside their handles: on Windows each root's one reading,
  // which every scan and lookup of the root shares while the handles live; none on POSIX.
  struct TReadings;
  TReadings* Readings() const { return readings_.get(); }

 private:
  struct TRoot {
    std::string Prefix;
    int Handle = -1;
    bool Served = false;
  };
  static inline thread_local const TRootHandles* current_ = nullptr;
  std::vector<TRoot> roots_;
  std::shared_ptr<TReadings> readings_;
  const TRootHandles* previous_ = Current();
};

// Copies the file `from` over `to` so that nothing is lost on failure: the new contents,
// permission bits, hidden/system attributes and last-write time go into a temporary file in the
// destination folder, which is flushed to disk and then renamed over the destination; the folder
// is flushed after. A destination that is read-only or hidden makes the copy fail; a symbolic link
// at the destination is replaced, not written through. On failure the destination is unchanged,
// no temporary file is left, and the error says why. With TFolderFlush::Later the folder is not
// flushed here: the caller flushes it with FlushFolder after its last copy into it, so a batch of
// copies into one folder flushes it once. Copies may run on several threads at once, each with
// its own files.
enum class TFolderFlush { Now, Later };

// A file that a failed copy left in the destination's folder under a temporary name: the
// unfinished or unplaced copy; the file the destination held, which the copy replaced and which
// could not be removed or put back; or one that can no longer be told. Name is empty when nothing
// was left.
struct TLeftover {
  enum TKind { Copy, Replaced, Unknown };
  std::string Name;
  TKind Kind = Copy;
};
std::error_code CopyFileSafely(const std::string& from, const std::string& to,
                               TFolderFlush flush = TFolderFlush::Now);

// The same copy in two steps, so that a caller can judge the two files the copy has opened before
// anything is written. Open opens the destination's folder once (on POSIX every later step is
// done relative to it; its device and inode must be `folderId` when that is known, else the copy
// fails with DestinationFolderChanged) and the source file (on POSIX relative to its folder,
// which likewise must be `sourceFolderId` when that is known), and notes what stands at the
// destination. Commit writes the temporary file and, just before it replaces the destination,
// checks that the destination is still what Open found (device, inode, size, modification and
// change times, or still absent) and that the source did not change while it was read; otherwise
// the temporary file is discarded and the error is DestinationChangedDuringCopy or
// SourceChangedDuringCopy, with both files left as they are. Where the file system numbers its
// files afresh as they come back into its cache (FAT, exFAT, FUSE), inode numbers are left out of
// both checks and the device and the rest of the state decide.
class TSafeCopy {
 public:
  TSafeCopy();
  ~TSafeCopy();
  TSafeCopy(const TSafeCopy&) = delete;
  TSafeCopy& operator=(const TSafeCopy&) = delete;

  std::error_code Open(const std::string& from, const std::string& to, TFileId folderId = {},
                       TFileId sourceFolderId = {});
  // The opened source as LookupFile would show it. Only after a successful Open.
  const TSearchRec& Source() const;
  // The destination as LookupFile showed it at Open; false when there was no such file.
  bool Destination(TSearchRec& rec) const;
  std::error_code Commit(TFolderFlush flush = TFolderFlush::Now);
  // What a failed Commit left beside the destination under a temporary name, when it could not
  // be removed (or, for the file the destination held, put back).
  const TLeftover& Leftover() const { return leftover_; }

  struct TState;

 private:
  std::unique_ptr<TState> state_;
  TLeftover leftover_;
};

// The folder that CopyFileSafely writes `to`'s temporary file into and flushes.
std::string DestinationFolder(const std::string& to);

// Puts the folder's entries (the renames of the copies into it) on disk. A failure leaves every
// copied file complete, but not surely on disk, and is returned: the copies into that folder are
// not yet safe from a power cut. When `id` is known and the folder now at that path is another
// one, nothing is flushed (DestinationFolderChanged). A folder the user may not read cannot be
// flushed at all and counts as flushed (its copies held it as a bare path).
std::error_code FlushFolder(const std::string& folder, TFileId id = {});

// Removes from `folder` (when it is still the folder `id`, where that is known) the temporary
// files that copies of an earlier run left there when they were ended outright (SIGKILL, a power
// cut): the names a copy gives its temporary files, of a process id that no running process has.
// Those of this process and of every running one stay. Nothing on Windows.
void RemoveLeftoverTemporaries(const std::string& folder, TFileId id = {});

// Raises the limit of open files to the most the process may have, once; returns how many more
// files it may open now, for a caller that opens many at once (a very large number where there
// is no such limit).
std::size_t OpenFilesToSpare();

// True when `path` itself is a symbolic link (a file reached through it could be any other).
bool IsSymbolicLink(const std::string& path);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end the process as they would by default, but only
// once every temporary file of the copies under way is removed; no copy starts after the signal.
// Those ignored at start stay ignored. SIGXFSZ is ignored, so a file-size limit fails only the
// copy that reaches it. Call it before any other thread starts: it blocks these signals in the
// calling thread (and so in every thread started after) and waits for them on a thread of its
// own. On Windows the same for Ctrl+C, Ctrl+Break, the console's closing and the session's end,
// through a console control handler; the process then ends with STATUS_CONTROL_C_EXIT, as by the
// system's own handler.
void RemoveTemporariesOnSignals();

// For tests only: called by every copy on the copying thread, at `stage`, with the copy's `to`.
// Checked comes after the last look at both files, just before the destination is replaced
// (POSIX only).
enum class TCopyStage { Opening, Written, Checked };
using TCopyHook = void (*)(TCopyStage stage, const std::string& to);
void SetCopyHook(TCopyHook hook);
// Calls the hook set, if any; the platform's copy calls it.
void CallCopyHook(TCopyStage stage, const std::string& to);

// For tests only: the system calls a copy makes, any of which a test may make fail. Open and
// OpenFolder open the source and the folders; LookBefore and LookAfter are the looks at the
// destination and the source before anything is written and just before and after the
// destination is replaced; Metadata sets the copy's mode, owner, times and extended attributes;
// Link and Rename name the finished copy (an exchange is a Rename); Unlink removes a temporary
// name; FlushFolder is the flush of a destination folder after its copies.
enum class TCopyCall {
  Open,
  OpenFolder,
  LookBefore,
  CreateTemporary,
  Read,
  Write,
  CopyRange,
  Fsync,
  Metadata,
  Link,
  Rename,
  LookAfter,
  Unlink,
  FlushFolder,
};
inline constexpr int kCopyCallKinds = static_cast<int>(TCopyCall::FlushFolder) + 1;
// Returns the errno value the call is to fail with, or 0 to let it run. May be called on several
// threads at once.
using TCallFault = int (*)(TCopyCall call);
void SetCallFault(TCallFault fault);
// The errno value the fault set, if any, gives this call, or 0; the platform's copy asks it just
// before each such call.
int InjectedFault(TCopyCall call);

// What a root of a comparison turns out to be before it is compared. A bare drive ("C:") is
// that drive's root folder, as in every scan of it.
enum class TFolderState { Readable, Unreadable, NotAFolder, Missing };
TFolderState ProbeFolder(const std::string& folder);

// The total order of file names used by every name list: the user's locale's case-insensitive
// order, with its ties broken so that 0 means the file system's equality. POSIX breaks them by
// bytes (exact bytes are the file system's equality); Windows by the ordinal case-insensitive
// order of the names' UTF-16 forms, which is how NTFS tells names apart (CompareStringA alone
// calls "strasse" and "stra\xDFe" equal, and ignores a soft hyphen). Returns <0, 0 or >0.
// Several threads may compare at once (on POSIX each with its own copy of the locale's collator,
// which no thread uses but to copy it), as long as no ReloadLocale runs meanwhile.
int CompareNames(std::string_view a, std::string_view b);

// Writes into `key` bytes whose order, as std::string compares them, is CompareNames' order, so
// that sorting many names costs one collation each instead of one per comparison; equal keys mean
// CompareNames returns 0. Returns false where no key can be made; callers then compare with
// CompareNames. POSIX keys are ICU's sort keys, Windows' those of LCMapStringA with the flags
// CompareNames passes to CompareStringA. Several threads may make keys at once (each uses its own
// copy of the collator on POSIX), as long as no ReloadLocale runs meanwhile.
bool NameSortKey(std::string_view name, std::string& key);

// Writes into `key` bytes that are equal for any two names that a file system matching names
// without regard to case may take for one (and for some that it keeps apart): case, width and
// composition are folded away. For finding the names that may be one file's, never for equality.
void FoldedNameKey(std::string_view name, std::string& key);

// The user's date and time separators for time texts ('/' and ':' when the locale names none).
char DateSeparator();
char TimeSeparator();

// Re-reads the user's locale (collation and separators) and time zone, after a change of LC_*,
// LANG or TZ at run time. The first use reads them by itself, on whichever thread it comes;
// ReloadLocale itself must not run while another thread compares names or reads separators.
void ReloadLocale();

// The process's current directory, or "" when it cannot be read.
std::string CurrentDirectory();
// Moves the process's current directory; returns the reason on failure.
std::error_code ChangeDirectory(const std::string& folder);

// The cores the calling thread may run on: fewer than the machine has where the process is pinned
// to some (taskset, a container's CPU set). At least one.
unsigned UsableCores();

// Gives the calling thread, a helper that scans and looks up, a table of open files and a copy of
// the process's credentials of its own. Threads that share the table take and drop a reference to
// a folder's handle at every lookup in it, and every open and close counts references on the one
// set of credentials that each permission check reads: with several helpers, those few cache lines
// move from core to core at every call. The copies are equal to what they replace (handles open
// before the call stay open for the thread; no credential changes), only their place in memory
// differs, so a handle the thread opens after the call is no handle on any other thread. Where it
// fails, the thread keeps sharing the process's, which works as before. Nothing on Windows.
void UseOwnFilesAndCredentials();

// The mount points named in a mount table in the format of /proc/self/mounts, octal escapes
// decoded, without the pseudo file systems that OnPseudoFileSystem tells and without anything
// mounted below /proc, /sys, /dev or /run (except /run/media, where removable media go). "/"
// comes first, the rest in byte order, each once. Nothing on Windows, which has no mount table.
std::vector<std::string> ParseMounts(std::string_view mountTable);

// The mount points a user would pick as a drive: ParseMounts of the process's own mount table,
// keeping only mount points that are folders (containers bind-mount single files too); just "/"
// when the table cannot be read. Nothing on Windows, whose drives the window lists itself.
std::vector<std::string> MountedFolders();

// Readies the standard streams of a command-line run. POSIX: a standard descriptor (0, 1 or 2)
// that is closed is opened on /dev/null, since the first file opened later would take its number
// and receive what is written to it; a reader that went away makes writes fail instead of ending
// the process with SIGPIPE. Windows: stdout and stderr write bytes as they are (no CR is added
// before LF). Returns false when a standard descriptor cannot be made valid.
bool PrepareStandardStreams();

// Errors of this program's own, beside the system's errno values.
enum class TCopyError {
  DestinationReadOnly = 1,
  DestinationHidden,
  SourceNotAFile,
  DestinationNotAFile,
  BadName,
  SourceMissing,
  ChangedSinceComparison,
  NoTime,
  DestinationFolderChanged,
  DestinationChangedDuringCopy,
  SourceChangedDuringCopy,
  DestinationSpelledOtherwise,
  SourceSizeMismatch,
};
const std::error_category& CopyErrorCategory();
inline std::error_code make_error_code(TCopyError e) {
  return {static_cast<int>(e), CopyErrorCategory()};
}

}  // namespace veltrane

template <>
struct std::is_error_code_enum<veltrane::TCopyError> : std::true_type {};
