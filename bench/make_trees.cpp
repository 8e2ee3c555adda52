// Builds the folder-tree pairs that the benchmarks compare and synchronise. The same seed gives
// the same trees, byte for byte (names, sizes, contents, times), on every machine: the generator
// uses its own random number generator and no library distribution.
//
//   make_trees --kind tree|flat|sync --files N [--size BYTES] [--seed S] OUT
//
// Writes OUT/source and OUT/target, then OUT/.complete (so a driver can tell a finished pair from
// one cut short). OUT must not exist yet.
//   tree: folders of 10-30 files, depth up to 8; the target a copy of the source with about 5 %
//         of its files older, 5 % newer, 3 % of the files and 1 % of the folders on one side
//         only. Mostly tiny files.
//   flat: the same mix of files, all in one folder.
//   sync: the same folder shape; every file BYTES long and newer in the source.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// splitmix64: small, fast and defined bit for bit, so the trees do not depend on the library.
class TRng {
 public:
  explicit TRng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  std::int64_t Between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Uniform in [0, 1) with 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  std::uint64_t state_;
};

enum class TSide : std::uint8_t { Both, SourceOnly, TargetOnly };

struct TFolder {
  int Parent;  // -1 for the root
  int Depth;
  TSide Side = TSide::Both;
  std::string Name;
  std::string Path;  // relative to the side's root, "" for the root
  std::vector<int> Files;
  int Children = 0;
};

struct TFile {
  std::string Name;
  std::uint32_t Size;
  std::uint32_t Offset;  // into the content pattern
  TSide Side;
  std::int64_t SourceTime;
  std::int64_t TargetTime;
};

struct TOptions {
  std::string Kind = "tree";
  long Files = 0;
  long Size = -1;
  std::uint64_t Seed = 20261222;
  std::string Out;
};

constexpr int kMaxDepth = 8;
constexpr std::int64_t kBaseTime = 1451606400;  // 2016-01-01 00:00:00 UTC
constexpr std::int64_t kDay = 86400;
constexpr std::size_t kPatternBytes = 1 << 20;

const char* const kExtensions[] = {".jpg", ".JPG", ".png", ".txt", ".pdf",  ".doc", ".mp3", ".CR2",
                                   ".dat", ".h",   ".cpp", ".xml", ".json", ".NEF", ".tif", ".md"};
constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789_- ";

// A name of 5-25 characters in mixed case, unique in its folder; files carry an extension.
std::string MakeName(TRng& rng, bool withExtension, std::unordered_set<std::string>& taken) {
  for (;;) {
    const auto length = static_cast<std::size_t>(rng.Between(5, 25));
    std::string extension;
    if (withExtension) {
      extension = kExtensions[rng.Between(0, std::size(kExtensions) - 1)];
    }
    const std::size_t stem = length > extension.size() + 1 ? length - extension.size() : 1;
    std::string name;
    name.reserve(stem + extension.size());
    for (std::size_t i = 0; i < stem; ++i) {
      char c = kNameChars[static_cast<std::size_t>(rng.Between(0, kNameChars.size() - 1))];
      // No leading or trailing blank: such names are legal but make shell listings confusing.
      if (c == ' ' && (i == 0 || i + 1 == stem))
        c = 'x';
      name.push_back(c);
    }
    name += extension;
    if (taken.insert(name).second)
      return name;
  }
}

// Mostly tiny files, a few of a few KiB, very few larger.
std::uint32_t MakeSize(TRng& rng) {
  const double u = rng.Unit();
  if (u < 0.60)
    return static_cast<std::uint32_t>(rng.Between(0, 128));
  if (u < 0.99)
    return static_cast<std::uint32_t>(rng.Between(129, 4096));
  return static_cast<std::uint32_t>(rng.Between(4097, 65536));
}

// Folders breadth first, 2-6 children each, until `count` folders exist or depth 8 is full.
std::vector<TFolder> MakeFolders(TRng& rng, std::size_t count) {
  std::vector<TFolder> folders;
  folders.push_back({-1, 0, TSide::Both, "", "", {}, 0});
  std::vector<std::unordered_set<std::string>> names(1);
  for (std::size_t i = 0; i < folders.size() && folders.size() < count; ++i) {
    if (folders[i].Depth >= kMaxDepth)
      continue;
    const auto children = rng.Between(2, 6);
    for (std::int64_t c = 0; c < children && folders.size() < count; ++c) {
      TFolder child{static_cast<int>(i), folders[i].Depth + 1, TSide::Both, "", "", {}, 0};
      child.Name = MakeName(rng, false, names[i]);
      child.Path = folders[i].Path.empty() ? child.Name : folders[i].Path + "/" + child.Name;
      ++folders[i].Children;
      folders.push_back(std::move(child));
      names.emplace_back();
    }
  }
  return folders;
}

struct TPair {
  std::vector<TFolder> Folders;
  std::vector<TFile> Files;
};

TPair MakePair(const TOptions& options) {
  TRng rng(options.Seed);
  TPair pair;
  const bool flat = options.Kind == "flat";
  const bool sync = options.Kind == "sync";
  const auto files = static_cast<std::size_t>(options.Files);
  pair.Folders =
      flat ? MakeFolders(rng, 1) : MakeFolders(rng, std::max<std::size_t>(1, files / 20));
  auto& folders = pair.Folders;

  // Files per folder: 10-30 each, then nudged one at a time until the total is exact.
  if (!flat && (folders.size() * 30 < files || folders.size() * 10 > files)) {
    std::fprintf(stderr, "make_trees: %zu folders cannot hold %zu files\n", folders.size(), files);
    std::exit(2);
  }
  std::vector<long> counts(folders.size());
  long total = 0;
  for (auto& n : counts) {
    n = flat ? options.Files : static_cast<long>(rng.Between(10, 30));
    total += n;
  }
  while (total != options.Files) {
    auto& n = counts[static_cast<std::size_t>(rng.Between(0, counts.size() - 1))];
    if (total > options.Files && n > (folders.size() == 1 ? 0 : 10)) {
      --n;
      --total;
    } else if (total < options.Files && (n < 30 || folders.size() == 1)) {
      ++n;
      ++total;
    }
  }

  // About 1 % of the folders exist on one side only, whole: leaves, so nothing below them is lost.
  if (!flat && !sync) {
    for (std::size_t i = 1; i < folders.size(); ++i) {
      if (folders[i].Children == 0 && rng.Unit() < 0.013) {
        folders[i].Side = rng.Unit() < 0.5 ? TSide::SourceOnly : TSide::TargetOnly;
      }
    }
  }

  std::vector<std::unordered_set<std::string>> names(folders.size());
  for (std::size_t i = 1; i < folders.size(); ++i) {
    names[static_cast<std::size_t>(folders[i].Parent)].insert(folders[i].Name);
  }
  pair.Files.reserve(files);
  for (std::size_t f = 0; f < folders.size(); ++f) {
    for (long k = 0; k < counts[f]; ++k) {
      TFile file;
      file.Name = MakeName(rng, true, names[f]);
      file.Size = sync ? static_cast<std::uint32_t>(options.Size) : MakeSize(rng);
      file.Offset = static_cast<std::uint32_t>(rng.Between(0, kPatternBytes - 1));
      // Even seconds, so no pair of times falls into one 2-second slot by accident.
      file.SourceTime = kBaseTime + 2 * rng.Between(0, 8 * 365 * kDay / 2);
      file.TargetTime = file.SourceTime;
      file.Side = folders[f].Side;
      const double u = rng.Unit();
      const std::int64_t shift = rng.Between(kDay / 12, 400 * kDay) & ~std::int64_t{1};
      if (sync || u < 0.05) {
        file.TargetTime -= shift;  // target older: the source copy is newer
      } else if (u < 0.10) {
        file.TargetTime += shift;  // target newer
      } else if (u < 0.115 && file.Side == TSide::Both) {
        file.Side = TSide::SourceOnly;
      } else if (u < 0.13 && file.Side == TSide::Both) {
        file.Side = TSide::TargetOnly;
      }
      folders[f].Files.push_back(static_cast<int>(pair.Files.size()));
      pair.Files.push_back(std::move(file));
    }
  }
  return pair;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "make_trees: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteSide(const TPair& pair, const std::string& root, bool target, const std::string& pattern,
               unsigned threads) {
  const TSide other = target ? TSide::SourceOnly : TSide::TargetOnly;
  if (mkdir(root.c_str(), 0755) != 0)
    Fail("mkdir " + root);
  // Parents come before their children (breadth-first order), so one pass makes every folder.
  for (std::size_t i = 1; i < pair.Folders.size(); ++i) {
    const auto& folder = pair.Folders[i];
    if (folder.Side == other)
      continue;
    const std::string path = root + "/" + folder.Path;
    if (mkdir(path.c_str(), 0755) != 0)
      Fail("mkdir " + path);
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::string path;
    for (std::size_t i; (i = next.fetch_add(1)) < pair.Folders.size();) {
      const auto& folder = pair.Folders[i];
      if (folder.Side == other)
        continue;
      for (int index : folder.Files) {
        const auto& file = pair.Files[static_cast<std::size_t>(index)];
        if (file.Side == other)
          continue;
        path = root;
        if (!folder.Path.empty())
          path += "/" + folder.Path;
        path += "/" + file.Name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
          Fail("create " + path);
        // The content pattern is long enough to hold a whole file from any offset.
        std::size_t done = 0;
        while (done < file.Size) {
          const ssize_t n = write(fd, pattern.data() + file.Offset + done, file.Size - done);
          if (n < 0)
            Fail("write " + path);
          done += static_cast<std::size_t>(n);
        }
        const std::int64_t when = target ? file.TargetTime : file.SourceTime;
        const timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        if (futimens(fd, times) != 0)
          Fail("set time " + path);
        if (close(fd) != 0)
          Fail("close " + path);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back(work);
  for (auto& t : pool)
    t.join();
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: make_trees --kind tree|flat|sync --files N [--size BYTES] [--seed S] OUT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        Usage();
      return argv[++i];
    };
    if (arg == "--kind") {
      options.Kind = value();
    } else if (arg == "--files") {
      options.Files = std::atol(value().c_str());
    } else if (arg == "--size") {
      options.Size = std::atol(value().c_str());
    } else if (arg == "--seed") {
      options.Seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (options.Out.empty() && !arg.starts_with("--")) {
      options.Out = arg;
    } else {
      Usage();
    }
  }
  const bool sync = options.Kind == "sync";
  if (options.Out.empty() || options.Files <= 0 ||
      (options.Kind != "tree" && options.Kind != "flat" && !sync) || (sync && options.Size < 0) ||
      options.Size > static_cast<long>(kPatternBytes)) {
    Usage();
  }

  const TPair pair = MakePair(options);
  std::string pattern(2 * kPatternBytes, '\0');
  TRng contents(options.Seed ^ 0xC0FFEEull);
  for (std::size_t i = 0; i < pattern.size(); i += 8) {
    const std::uint64_t word = contents.Next();
    std::memcpy(pattern.data() + i, &word, 8);
  }

  if (mkdir(options.Out.c_str(), 0755) != 0)
    Fail("mkdir " + options.Out);
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  WriteSide(pair, options.Out + "/source", false, pattern, threads);
  WriteSide(pair, options.Out + "/target", true, pattern, threads);

  std::size_t both = 0, sourceOnly = 0, targetOnly = 0, older = 0, newer = 0;
  for (const auto& file : pair.Files) {
    if (file.Side == TSide::SourceOnly) {
      ++sourceOnly;
    } else if (file.Side == TSide::TargetOnly) {
      ++targetOnly;
    } else {
      ++both;
      older += file.TargetTime < file.SourceTime;
      newer += file.TargetTime > file.SourceTime;
    }
  }
  std::size_t oneSided = 0;
  for (const auto& folder : pair.Folders)
    oneSided += folder.Side != TSide::Both;
  const std::string summary = "kind " + options.Kind + " files " + std::to_string(options.Files) +
                              " seed " + std::to_string(options.Seed) + " folders " +
                              std::to_string(pair.Folders.size()) + " one-sided-folders " +
                              std::to_string(oneSided) + " both " + std::to_string(both) +
                              " target-older " + std::to_string(older) + " target-newer " +
                              std::to_string(newer) + " source-only " + std::to_string(sourceOnly) +
                              " target-only " + std::to_string(targetOnly) + "\n";
  const std::string stamp = options.Out + "/.complete";
  FILE* out = std::fopen(stamp.c_str(), "w");
  if (out == nullptr || std::fputs(summary.c_str(), out) < 0 || std::fclose(out) != 0) {
    Fail("write " + stamp);
  }
  std::fputs(summary.c_str(), stdout);
  return 0;
}
