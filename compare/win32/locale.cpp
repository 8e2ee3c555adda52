// The user's locale on Windows: CompareStringA for the name order (LCMapStringA's sort keys for
// long lists), GetLocaleInfoA for the separators.
#include "platform.h"
#include "platform_shared.h"
#include "win32/internal.h"

namespace veltrane {

namespace {

char LocaleCharacter(LCTYPE type, char fallback) {
  char value[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, sizeof value) <= 1) {
    return fallback;
  }
  return value[0];
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  if (a == b) {
    return 0;
  }
  const std::size_t shared = SharedFolders(a, b);
  a.remove_prefix(shared);
  b.remove_prefix(shared);
  const int order =
      CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                     b.data(), static_cast<int>(b.size()));
  if (order != 0 && order != CSTR_EQUAL) {
    return order - CSTR_EQUAL;
  }
  // Names the locale calls equal are one name only when the file system says so too; otherwise
  // (or should CompareStringA fail, which it does only on bad arguments) the file system's
  // ordinal order decides, so the order stays total.
  std::wstring keyA;
  std::wstring keyB;
  EqualityKey(Wide(a), keyA);
  EqualityKey(Wide(b), keyB);
  const int ordinal = keyA.compare(keyB);
  return ordinal < 0 ? -1 : (ordinal > 0 ? 1 : 0);
}

bool NameSortKey(std::string_view name, std::string& key) {
  key.clear();
  if (name.empty()) {
    return true;  // no name sorts before the empty one, and only it is equal to it
  }
  // LCMapStringA's sort key with CompareStringA's own flags orders as CompareStringA does, and
  // ends in its only zero byte; the file system's equality key after it breaks ties as
  // CompareNames does. Keys are made on helper threads, where every allocation waits for the
  // others' (the heap takes a lock), and a buffer kept per thread would be destroyed at the
  // thread's end in an order the MinGW runtime does not keep safe: a name is keyed in buffers on
  // the stack where it fits, and the key copied out at its size, the one allocation.
  const int size = static_cast<int>(name.size());
  char fixedKey[1024];
  std::string longKey;
  char* sortKey = fixedKey;
  int length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.data(), size,
                            sortKey, sizeof fixedKey);
  if (length == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.data(), size,
                          nullptr, 0);
    if (length > 0) {
      longKey.resize(static_cast<std::size_t>(length));
      sortKey = longKey.data();
      length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.data(), size,
                            sortKey, length);
    }
  }
  if (length <= 0 || sortKey[length - 1] != '\0') {
    return false;
  }
  // Each ANSI byte gives one UTF-16 unit at most.
  wchar_t fixedWide[2][512];
  std::wstring longWide[2];
  wchar_t* wide = fixedWide[0];
  wchar_t* upper = fixedWide[1];
  if (name.size() > std::size(fixedWide[0])) {
    longWide[0].resize(name.size());
    longWide[1].resize(name.size());
    wide = longWide[0].data();
    upper = longWide[1].data();
  }
  const int units = MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide, size);
  if (units <= 0) {
    return false;
  }
  EqualityKey(std::wstring_view(wide, static_cast<std::size_t>(units)), upper);
  key.reserve(static_cast<std::size_t>(length) + static_cast<std::size_t>(units) * 2);
  key.assign(sortKey, static_cast<std::size_t>(length));
  // UTF-16 units most significant byte first, so that the bytes order as the units do.
  for (int i = 0; i < units; ++i) {
    key.push_back(static_cast<char>(static_cast<std::uint16_t>(upper[i]) >> 8));
    key.push_back(static_cast<char>(upper[i] & 0xFF));
  }
  return true;
}

void FoldedNameKey(std::string_view name, std::string& key) {
  key.assign(name);
  if (!key.empty()) {
    CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
  }
}

void ReadSeparators(char& date, char& time) {
  date = LocaleCharacter(LOCALE_SDATE, '/');
  time = LocaleCharacter(LOCALE_STIME, ':');
}

void ReloadLocale() {
  ForgetSeparators();
}

}  // namespace veltrane
