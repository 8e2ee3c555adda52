// The least work any comparison of two trees needs: every folder of every root is opened and
// read, and every entry in it is stat'ed once (following links, as a comparison must to tell a
// file's size and time), and nothing else. No paths are built, nothing is sorted, compared or
// printed but the totals. Benchmarks put a comparison's time next to this one's.
//
//   floor_walk ROOT...

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct TTotals {
  std::uint64_t Folders = 0;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

// The entries of a folder as getdents64 returns them; glibc does not declare the record.
struct TDirent64 {
  std::uint64_t Inode;
  std::int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[1];  // NUL-terminated, as long as the record allows
};

// Walks the folder open as `fd` and closes it. Entries are read with getdents64 straight into a
// buffer on the stack (readdir's fdopendir would add two fcntl calls per folder). Recursion depth
// is the tree's depth, which is small in the benchmark trees.
void Walk(int fd, TTotals& totals) {
  ++totals.Folders;
  alignas(8) char buffer[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0)
      break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const TDirent64*>(buffer + at);
      at += entry->Length;
      const char* name = entry->Name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        continue;
      struct stat st;
      if (fstatat(fd, name, &st, 0) != 0)
        continue;
      if (S_ISDIR(st.st_mode)) {
        const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child >= 0)
          Walk(child, totals);
      } else if (S_ISREG(st.st_mode)) {
        ++totals.Files;
        totals.Bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: floor_walk ROOT...\n", stderr);
    return 2;
  }
  TTotals totals;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "floor_walk: %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
    Walk(fd, totals);
  }
  std::printf(
      "%llu folders, %llu files, %llu bytes\n", static_cast<unsigned long long>(totals.Folders),
      static_cast<unsigned long long>(totals.Files), static_cast<unsigned long long>(totals.Bytes));
  return 0;
}
