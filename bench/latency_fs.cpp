// A read-only FUSE passthrough of one folder that answers every request after a set delay, as a
// file server behind a network round trip would, and counts what it is asked: the requests, by
// kind, and the most it held at once. The benchmarks mount a tree pair through it to see what a
// comparison costs on sshfs, NFS or SMB, where each metadata call waits for the server.
//
//   latency_fs --root FOLDER --delay MS [--stats FILE [--trace FILE]] MOUNTPOINT [FUSE options]
//
// The FUSE options choose the server's shape: -s answers one request at a time, -o max_threads=N
// lets up to N wait at once (the default here is 1,024, more than any client keeps in flight);
// -o attr_timeout=S,entry_timeout=S,negative_timeout=S lets the kernel keep what it was told for
// S seconds (0 keeps nothing). Run with -f to stay in the foreground.
//
// SIGUSR1 writes the counts since the previous SIGUSR1 (or the mount) to FILE, through a
// temporary name so that a reader never sees half of it, and starts counting again:
//   requests N / in_flight_max N / in_flight_mean X / <kind> N per kind of request,
// the mean taken over the span from the first request's arrival to the last one's answer. With
// --trace, the same mean for every 50 ms of that span goes to the trace file, a line each:
// "<ms since the first arrival> <mean in flight>".

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum TKind : std::size_t {
  kLookup,  // the high-level interface answers a LOOKUP and a GETATTR both with getattr
  kOpendir,
  kReaddir,
  kReleasedir,
  kOpen,
  kRead,
  kRelease,
  kReadlink,
  kStatfs,
  kAccess,
  kKinds
};
constexpr std::array<const char*, kKinds> kKindNames = {
    "getattr", "opendir", "readdir",  "releasedir", "open",
    "read",    "release", "readlink", "statfs",     "access"};

struct TOptions {
  const char* Root = nullptr;
  const char* Delay = nullptr;
  const char* Stats = nullptr;
  const char* Trace = nullptr;
};

std::string root;
std::chrono::nanoseconds delay{0};
std::string statsFile;
std::array<std::atomic<std::uint64_t>, kKinds> counts{};
std::atomic<std::uint64_t> inFlight{0};
std::atomic<std::uint64_t> inFlightMax{0};
// When each request came and was answered, since counting last started: the stats give the mean
// in flight over the span the requests took, and --trace how that mean went along it.
std::mutex spansMutex;
std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
    spans;
std::string traceFile;

// One request: counted on arrival, answered after the delay, whatever it costs to find the
// answer here (a local disk's cached metadata costs microseconds against the delay's milliseconds).
class TRequest {
 public:
  explicit TRequest(TKind kind) {
    counts[kind].fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t now = inFlight.fetch_add(1, std::memory_order_relaxed) + 1;
    std::uint64_t seen = inFlightMax.load(std::memory_order_relaxed);
    while (now > seen && !inFlightMax.compare_exchange_weak(seen, now)) {
    }
    start_ = std::chrono::steady_clock::now();
  }
  ~TRequest() {
    std::this_thread::sleep_until(start_ + delay);
    inFlight.fetch_sub(1, std::memory_order_relaxed);
    if (!statsFile.empty()) {  // nothing else reads them, and a mount may serve for long
      const auto end = std::chrono::steady_clock::now();
      const std::lock_guard lock(spansMutex);
      spans.emplace_back(start_, end);
    }
  }
  TRequest(const TRequest&) = delete;
  TRequest& operator=(const TRequest&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

std::string Real(const char* path) {
  return root + path;
}

int Fail() {
  return -errno;
}

void* Init(struct fuse_conn_info*, struct fuse_config* config) {
  config->use_ino = 1;  // the files' own numbers, as a server that knows them gives
  return nullptr;
}

int Getattr(const char* path, struct stat* st, struct fuse_file_info*) {
  TRequest request(kLookup);
  return lstat(Real(path).c_str(), st) == 0 ? 0 : Fail();
}

int Access(const char* path, int mask) {
  TRequest request(kAccess);
  return access(Real(path).c_str(), mask) == 0 ? 0 : Fail();
}

int Readlink(const char* path, char* buffer, std::size_t size) {
  TRequest request(kReadlink);
  const ssize_t got = readlink(Real(path).c_str(), buffer, size - 1);
  if (got < 0) {
    return Fail();
  }
  buffer[got] = '\0';
  return 0;
}

int Opendir(const char* path, struct fuse_file_info* fi) {
  TRequest request(kOpendir);
  DIR* folder = opendir(Real(path).c_str());
  if (folder == nullptr) {
    return Fail();
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(folder);
  return 0;
}

// Each READDIR the kernel sends is one call here: the entries are handed out with their offsets,
// and the filler says when the kernel's buffer is full, so a big folder costs the round trips it
// would cost on a server.
int Readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset,
            struct fuse_file_info* fi, enum fuse_readdir_flags) {
  TRequest request(kReaddir);
  DIR* folder = reinterpret_cast<DIR*>(fi->fh);
  seekdir(folder, offset);
  while (const dirent* entry = readdir(folder)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, telldir(folder), static_cast<fuse_fill_dir_flags>(0)) !=
        0) {
      break;
    }
  }
  return 0;
}

int Releasedir(const char*, struct fuse_file_info* fi) {
  TRequest request(kReleasedir);
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  TRequest request(kOpen);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) {
    return -EROFS;
  }
  const int fd = open(Real(path).c_str(), fi->flags);
  if (fd < 0) {
    return Fail();
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, struct fuse_file_info* fi) {
  TRequest request(kRead);
  const ssize_t got = pread(static_cast<int>(fi->fh), buffer, size, offset);
  return got < 0 ? Fail() : static_cast<int>(got);
}

int Release(const char*, struct fuse_file_info* fi) {
  TRequest request(kRelease);
  close(static_cast<int>(fi->fh));
  return 0;
}

int Statfs(const char* path, struct statvfs* st) {
  TRequest request(kStatfs);
  return statvfs(Real(path).c_str(), st) == 0 ? 0 : Fail();
}

void WriteStats() {
  std::uint64_t total = 0;
  std::string text;
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    const std::uint64_t n = counts[kind].exchange(0);
    total += n;
    text += std::string(kKindNames[kind]) + " " + std::to_string(n) + "\n";
  }
  const std::uint64_t most = inFlightMax.exchange(inFlight.load());
  decltype(spans) taken;
  {
    const std::lock_guard lock(spansMutex);
    taken.swap(spans);
  }
  // The mean in flight from the first request's arrival to the last one's answer, and in slices
  // of 50 ms along that span for --trace.
  double mean = 0;
  std::string trace;
  if (!taken.empty()) {
    auto first = taken.front().first;
    auto last = taken.front().second;
    for (const auto& [began, ended] : taken) {
      first = std::min(first, began);
      last = std::max(last, ended);
    }
    using TSeconds = std::chrono::duration<double>;
    constexpr auto kSlice = std::chrono::milliseconds(50);
    const double sliceSeconds = TSeconds(kSlice).count();
    std::vector<double> busy(static_cast<std::size_t>((last - first) / kSlice) + 1);
    double held = 0;
    for (const auto& [began, ended] : taken) {
      held += TSeconds(ended - began).count();
      for (auto at = began; at < ended;) {
        const auto slice = static_cast<std::size_t>((at - first) / kSlice);
        const auto sliceEnd = first + kSlice * static_cast<long>(slice + 1);
        const auto upTo = std::min(ended, sliceEnd);
        busy[slice] += TSeconds(upTo - at).count();
        at = upTo;
      }
    }
    mean = held / TSeconds(last - first).count();
    for (std::size_t slice = 0; slice < busy.size(); ++slice) {
      trace += std::to_string(slice * kSlice.count()) + " " +
               std::to_string(busy[slice] / sliceSeconds) + "\n";
    }
  }
  char meanText[32];
  std::snprintf(meanText, sizeof meanText, "%.2f", mean);
  text = "requests " + std::to_string(total) + "\nin_flight_max " + std::to_string(most) +
         "\nin_flight_mean " + meanText + "\n" + text;
  if (!traceFile.empty()) {
    if (std::FILE* out = std::fopen(traceFile.c_str(), "w")) {
      std::fputs(trace.c_str(), out);
      std::fclose(out);
    }
  }
  const std::string temporary = statsFile + ".part";
  if (std::FILE* out = std::fopen(temporary.c_str(), "w")) {
    std::fputs(text.c_str(), out);
    std::fclose(out);
    std::rename(temporary.c_str(), statsFile.c_str());
  }
}

const struct fuse_opt kOptionSpec[] = {{"--root=%s", offsetof(TOptions, Root), 0},
                                       {"--root %s", offsetof(TOptions, Root), 0},
                                       {"--delay=%s", offsetof(TOptions, Delay), 0},
                                       {"--delay %s", offsetof(TOptions, Delay), 0},
                                       {"--stats=%s", offsetof(TOptions, Stats), 0},
                                       {"--stats %s", offsetof(TOptions, Stats), 0},
                                       {"--trace=%s", offsetof(TOptions, Trace), 0},
                                       {"--trace %s", offsetof(TOptions, Trace), 0},
                                       FUSE_OPT_END};

}  // namespace

int main(int argc, char* argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  TOptions options;
  if (fuse_opt_parse(&args, &options, kOptionSpec, nullptr) != 0 || options.Root == nullptr ||
      options.Delay == nullptr) {
    std::fprintf(
        stderr,
        "usage: latency_fs --root FOLDER --delay MS [--stats FILE [--trace FILE]] MOUNTPOINT "
        "[FUSE options]\n");
    return 2;
  }
  char* resolved = realpath(options.Root, nullptr);
  if (resolved == nullptr) {
    std::perror("latency_fs: --root");
    return 2;
  }
  root = resolved;
  std::free(resolved);
  delay = std::chrono::nanoseconds(static_cast<long long>(std::atof(options.Delay) * 1e6));
  if (options.Stats != nullptr) {
    statsFile = options.Stats;
  }
  if (options.Trace != nullptr) {
    traceFile = options.Trace;
  }
  // A server that keeps up: far more threads than a client keeps requests in flight. An
  // -o max_threads given later wins.
  fuse_opt_insert_arg(&args, 1, "-omax_threads=1024");
  fuse_opt_insert_arg(&args, 1, "-omax_idle_threads=1024");

  // SIGUSR1 is taken by one thread of its own; the request threads inherit the blocked mask.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  if (!statsFile.empty()) {
    std::thread([usr1] {
      for (int signal = 0;;) {
        if (sigwait(&usr1, &signal) == 0) {
          WriteStats();
        }
      }
    }).detach();
  }

  struct fuse_operations operations {};
  operations.init = Init;
  operations.getattr = Getattr;
  operations.access = Access;
  operations.readlink = Readlink;
  operations.opendir = Opendir;
  operations.readdir = Readdir;
  operations.releasedir = Releasedir;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.statfs = Statfs;
  const int status = fuse_main(args.argc, args.argv, &operations, nullptr);
  fuse_opt_free_args(&args);
  return status;
}
