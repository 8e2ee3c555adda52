// What the POSIX files of the platform layer share: file attributes, times, descriptors.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform.h"

namespace veltrane {

constexpr const char* kDosAttributeName = "user.DOSATTRIB";

std::int64_t CurrentUtcOffset();

// Makes the next CurrentUtcOffset on this thread read the offset again (after a change of TZ).
void ForgetUtcOffset();

std::uint32_t PackedTime(const struct stat& st, std::int64_t utcOffset);

// The hidden and system bits, from the leading "0x" hex number that Wine and Samba store.
std::uint32_t ParseDosAttributes(const char* value, ssize_t length);

std::uint32_t DosAttributes(const char* path);

std::uint32_t ReadOnlyBit(const struct stat& st);

bool IsDotOrDotDot(const char* name);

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

// Opens the folder at `path` with `flags`: relative to the handle on its root where the calling
// thread has TRootHandles in force that it lies below, else by the whole path.
int OpenFolder(const char* path, int flags);

// A buffer of kDirBufferSize bytes for a folder's reading, and its return for the thread's next
// reading: a walk reads thousands of folders, and a buffer that size from the allocator each
// time costs more than reading a small folder.
std::unique_ptr<char[]> TakeDirBuffer();
void GiveBackDirBuffer(std::unique_ptr<char[]> buffer);

// Reads a folder's entries with getdents64, record by record.
class TEntryReader {
 public:
  TEntryReader() = default;
  ~TEntryReader() {
    if (fd_ >= 0 && !borrowed_) {
      close(fd_);
    }
    GiveBackDirBuffer(std::move(buffer_));
  }
  TEntryReader(const TEntryReader&) = delete;
  TEntryReader& operator=(const TEntryReader&) = delete;

  // Opens the folder at `path` (NUL-terminated), or the folder `at` itself refers to with "."
  // (a descriptor of any kind); false when it cannot be read (the reading is then empty).
  bool Open(const char* path, int at = AT_FDCWD) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    fd_ = at == AT_FDCWD ? OpenFolder(path, kFlags) : openat(at, path, kFlags);
    if (fd_ < 0) {
      error_ = errno;
      return false;
    }
    buffer_ = TakeDirBuffer();
    return true;
  }

  // Reads the folder open as `fd`, from where its reading stands, and leaves it open.
  void Borrow(int fd) {
    fd_ = fd;
    borrowed_ = true;
    buffer_ = TakeDirBuffer();
  }

  // The open folder, for lookups relative to it; -1 when it could not be opened.
  int Fd() const { return fd_; }

  // The errno value with which the folder could not be opened, or its reading ended early; 0
  // while neither happened.
  int Error() const { return error_; }

  // Calls f(entry) for each entry that Next would hand out before it reads the folder again,
  // without handing any out.
  template <class F>
  void ForEachBuffered(F f) const {
    for (long at = at_; at < filled_;) {
      const auto* entry = reinterpret_cast<const TDirent64*>(buffer_.get() + at);
      at += entry->Length;
      f(entry);
    }
  }

  // The next entry, or nullptr at the end or on a read error (the reading then simply ends).
  const TDirent64* Next() {
    if (at_ >= filled_) {
      filled_ = syscall(SYS_getdents64, fd_, buffer_.get(), kDirBufferSize);
      at_ = 0;
      if (filled_ <= 0) {
        if (filled_ < 0 && error_ == 0) {
          error_ = errno;
        }
        return nullptr;
      }
    }
    const auto* entry = reinterpret_cast<const TDirent64*>(buffer_.get() + at_);
    at_ += entry->Length;
    return entry;
  }

 private:
  int fd_ = -1;
  bool borrowed_ = false;  // fd_ belongs to someone else, who closes it
  std::unique_ptr<char[]> buffer_;
  long filled_ = 0;  // bytes of buffer_ that the last getdents64 filled
  long at_ = 0;      // the next record in buffer_
  int error_ = 0;
};

// Notes `folder` as unreadable, with the errno value `error`, where the calling thread has
// TReadFailures in force; not where the error only says that no such folder is there.
void NoteUnreadableFolder(std::string_view folder, int error);

// A looked-up file's record: the last part of `path` as its name, and what `st` says of it.
void FillFileRecord(std::string_view path, const struct stat& st, TSearchRec& rec);

// The same for a file named `name`, its time shifted by `utcOffset` (CurrentUtcOffset's).
void FillNamedFileRecord(std::string_view name, const struct stat& st, std::int64_t utcOffset,
                         TSearchRec& rec);

// File systems that may match a name to a file held under another spelling in any folder, and
// those that do so only in folders whose casefold flag is set. FUSE and the network file systems
// match names as the server behind them does (sshfs exactly, exfat-fuse or a Windows share without
// regard to case): the mount is asked once, by looking up a name it lists with its case changed.
constexpr std::uint32_t kMsdosMagic = 0x4d44;
constexpr std::uint32_t kExfatMagic = 0x2011BAB0;
constexpr std::uint32_t kFuseMagic = 0x65735546;
constexpr std::uint32_t kCifsMagic = 0xFF534D42;
constexpr std::uint32_t kSmb2Magic = 0xFE534D42;
constexpr std::uint32_t kSmbMagic = 0x517B;
constexpr std::uint32_t kNfsMagic = 0x6969;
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
constexpr std::uint32_t kRamfsMagic = 0x858458f6;
constexpr std::uint32_t kBcachefsMagic = 0xca451a4e;

// Whether a file system of this statfs type is a server's to answer for (network shares, FUSE).
bool ServedFileSystemType(unsigned long type);

// Whether the folder `folder` (any descriptor of it, O_PATH too) on `device` may match names
// without regard to case. A lookup thread meets few devices, so each is asked once per thread;
// a mount whose type does not tell is asked once for the process (a folder read and a lookup),
// and is taken to fold until a folder of it can tell.
bool MayFoldCase(int folder, dev_t device);

bool MayFoldCase(int folder);

// The device and inode of what the open `fd` refers to, into `st` (its other fields are left as
// they were): what the kernel holds already, so a network file system is not asked. False where
// not even fstat can tell.
bool HandleIdentity(int fd, struct stat& st);

// Whether two stats found under two names are one file. Inode numbers cannot tell: a FUSE file
// system gives each spelling a number of its own.
bool OneFileUnderTwoNames(const struct stat& a, const struct stat& b);

// The names a folder holds, for telling the spelling under which it holds a file it found.
struct TFolderSpellings {
  std::unordered_set<std::string> Names;
  std::unordered_multimap<std::string, const std::string*> ByFold;  // filled at the first need
  bool Folded = false;
};

void ReadNames(int folder, TFolderSpellings& spellings);

std::error_code LastError();

}  // namespace veltrane
