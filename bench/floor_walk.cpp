// The least work any comparison of two trees needs: every folder of every root is opened and
// read, and every entry in it is stat'ed once (following links, as a comparison must to tell a
// file's size and time), and nothing else. No paths are built, nothing is sorted, compared or
// printed but the totals. Benchmarks put a comparison's time next to this one's.
//
// With --threads N the same walk is spread over N threads: the least work of a comparison that
// reads folders on N threads, which may cost more processor time than one thread doing it all
// (the threads' caches, the kernel's shared structures, the machine's other load).
// The calling thread reads the top folders, breadth first, until it holds enough subtrees for the
// threads to share; each thread then walks whole subtrees, taken in turn, with a table of open
// files of its own, so that a stat in a folder takes no reference on the folder's handle.
//
//   floor_walk [--threads N] ROOT...

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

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

// Reads the folder open as `fd`, stats every entry and closes it; each subfolder is opened and
// handed to `folder`. Entries are read with getdents64 straight into a buffer on the stack
// (readdir's fdopendir would add two fcntl calls per folder).
template <class TFolder>
void ReadFolder(int fd, TTotals& totals, const TFolder& folder) {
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
          folder(child);
      } else if (S_ISREG(st.st_mode)) {
        ++totals.Files;
        totals.Bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
  }
  close(fd);
}

// Walks the tree below the folder open as `fd`, depth first. Recursion depth is the tree's
// depth, which is small in the benchmark trees.
void Walk(int fd, TTotals& totals) {
  ReadFolder(fd, totals, [&](int child) { Walk(child, totals); });
}

void Add(TTotals& to, const TTotals& from) {
  to.Folders += from.Folders;
  to.Files += from.Files;
  to.Bytes += from.Bytes;
}

// Walks the trees below the open `folders` on `threads` threads and closes their handles.
void WalkOnThreads(std::deque<int> folders, unsigned threads, TTotals& totals) {
  // Sixteen subtrees a thread, so that one deep subtree does not leave the others idle for long.
  while (!folders.empty() && folders.size() < 16 * std::size_t{threads}) {
    const int fd = folders.front();
    folders.pop_front();
    ReadFolder(fd, totals, [&](int child) { folders.push_back(child); });
  }
  std::atomic<std::size_t> next = 0;
  std::vector<TTotals> counted(threads);
  std::vector<std::thread> walkers;
  for (unsigned t = 0; t < threads; ++t) {
    walkers.emplace_back([&, t] {
      // The copy of the table holds the subtrees' handles; the ones this thread does not take
      // are closed with it.
      if (unshare(CLONE_FILES) != 0) {
        std::perror("floor_walk: unshare");
      }
      for (std::size_t i; (i = next.fetch_add(1)) < folders.size();) {
        Walk(folders[i], counted[t]);
      }
    });
  }
  for (std::thread& walker : walkers) {
    walker.join();
  }
  for (const int fd : folders) {
    close(fd);
  }
  for (const TTotals& part : counted) {
    Add(totals, part);
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 0;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
    threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    first = 3;
    if (threads == 0) {
      std::fputs("floor_walk: --threads needs a number above 0\n", stderr);
      return 2;
    }
  }
  if (argc <= first) {
    std::fputs("usage: floor_walk [--threads N] ROOT...\n", stderr);
    return 2;
  }
  TTotals totals;
  std::deque<int> roots;
  for (int i = first; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "floor_walk: %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
    if (threads == 0) {
      Walk(fd, totals);
    } else {
      roots.push_back(fd);
    }
  }
  if (threads > 0) {
    WalkOnThreads(std::move(roots), threads, totals);
  }
  std::printf(
      "%llu folders, %llu files, %llu bytes\n", static_cast<unsigned long long>(totals.Folders),
      static_cast<unsigned long long>(totals.Files), static_cast<unsigned long long>(totals.Bytes));
  return 0;
}
