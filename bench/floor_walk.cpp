// The least work any comparison of two trees needs: every folder of every root is opened and
// read, and every entry in it is stat'ed once (following links, as a comparison must to tell a
// file's size and time), and nothing else. No paths are built, nothing is sorted, compared or
// printed but the totals. Benchmarks put a comparison's time next to this one's.
//
//   floor_walk ROOT...

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Walks the folder open as `fd` and takes ownership of it. Recursion depth is the tree's depth,
// which is small in the benchmark trees.
void Walk(int fd, TTotals& totals) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  ++totals.Folders;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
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
  closedir(dir);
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
