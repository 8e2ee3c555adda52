// The least work any comparison of two trees needs on Windows: every folder of every root is read
// once with FindFirstFileExW (FindExInfoBasic, FIND_FIRST_EX_LARGE_FETCH), whose results carry
// each entry's size and last-write time, and nothing else: no folder opened apart from its
// search, no path kept, nothing sorted, compared or printed but the totals. One thread,
// as in the Linux floor walker. Benchmarks put veltrane-cli.exe's time next to this one's, which
// under Wine is Wine's own cost of reading the trees.
//
//   floor_walk_win32 ROOT...

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct TTotals {
  std::uint64_t Folders = 0;
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Walks `folder` (ending in a separator), reusing `path` below it for the subfolders' paths.
// Recursion depth is the tree's depth, which is small in the benchmark trees.
void Walk(std::wstring& path, TTotals& totals) {
  ++totals.Folders;
  const std::size_t length = path.size();
  path += L"*";
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  path.resize(length);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!IsDotOrDotDot(data.cFileName)) {
        path.append(data.cFileName).push_back(L'\\');
        Walk(path, totals);
        path.resize(length);
      }
    } else {
      ++totals.Files;
      totals.Bytes += static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: floor_walk_win32 ROOT...\n", stderr);
    return 2;
  }
  TTotals totals;
  for (int i = 1; i < argc; ++i) {
    const int size = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
    std::wstring root(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argv[i], -1, root.data(), size);
    if (root.empty() || GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::fprintf(stderr, "floor_walk_win32: %s: no such folder\n", argv[i]);
      return 1;
    }
    if (root.back() != L'\\') {
      root.push_back(L'\\');
    }
    Walk(root, totals);
  }
  std::printf(
      "%llu folders, %llu files, %llu bytes\n", static_cast<unsigned long long>(totals.Folders),
      static_cast<unsigned long long>(totals.Files), static_cast<unsigned long long>(totals.Bytes));
  return 0;
}
