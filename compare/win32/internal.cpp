// What the Windows files of the platform layer share: texts between the code page and UTF-16,
// attributes, times, handles.
#include <atomic>

#include "join_path.h"
#include "platform.h"
#include "win32/internal.h"

namespace veltrane {

// Reads the calling thread's last error, so call it right after the failed call, before another
// system call can overwrite the code.
std::error_code LastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

bool AsciiIsItself() {
  // The code page is asked for once, on the first call. UTF-7 is the exception because '+' opens
  // an encoded run there.
  static const bool itself = GetACP() != CP_UTF7;
  return itself;
}

std::wstring Wide(std::string_view ansi) {
  std::wstring wide;
  WideInto(ansi, wide);
  return wide;
}

void WideInto(std::string_view ansi, std::wstring& wide) {
  wide.clear();
  if (ansi.empty()) {
    return;
  }
  if (AsciiIsItself() && IsAscii(ansi)) {
    wide.assign(ansi.begin(), ansi.end());
    return;
  }
  const int size = static_cast<int>(ansi.size());
  // The first call only counts the units, the second fills them. As the length is passed
  // explicitly, `ansi` needs no terminator and none is counted.
  wide.resize(
      static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0)));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, wide.data(), static_cast<int>(wide.size()));
}

std::wstring WideFolder(std::string_view folder) {
  std::wstring wide = Wide(folder);
  // "C:" becomes "C:\", while "C:\" and "C:sub" are longer than two units and stay as they are.
  if (wide.size() == 2 && wide[1] == L':') {
    wide.push_back(L'\\');
  }
  return wide;
}

void EqualityKey(std::wstring_view name, std::wstring& key) {
  key.resize(name.size());
  EqualityKey(name, key.data());
}

void EqualityKey(std::wstring_view name, wchar_t* key) {
  if (IsAscii(name)) {
    std::transform(name.begin(), name.end(), key, [](wchar_t c) {
      return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    });
  } else if (!name.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()), key,
                 static_cast<int>(name.size()));
  }
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data, bool shortNames) {
  static std::atomic<bool> basicRefused{false};
  if (!shortNames && !basicRefused.load(std::memory_order_relaxed)) {
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // Other failures, such as no match, go back at once with the last error still set for the
    // caller.
    if (find != INVALID_HANDLE_VALUE || GetLastError() != ERROR_INVALID_PARAMETER) {
      return find;
    }
    // Later calls on any thread go straight to the plain search. Relaxed order is enough, as the
    // flag guards no other data.
    basicRefused.store(true, std::memory_order_relaxed);
  }
  return FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch,
                          nullptr, 0);
}

TFileId IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return {};
  }
  // Widened before the shift, since shifting 32 bits by 32 is undefined: high 1 and low 2 give
  // 0x100000002.
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

TFileId IdentityOfPath(const std::wstring& path) {
  // Asking for attributes only and sharing everything lets files that others hold open be
  // identified too.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  const TFileId id = IdentityOf(handle);
  CloseHandle(handle);
  return id;
}

std::wstring FolderPrefixWide(std::string_view folder) {
  return Wide(JoinPath(folder, ""));
}

}  // namespace veltrane
