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
  thread_local std::wstring keyA;
  thread_local std::wstring keyB;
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
  // CompareNames does. The key is asked for at a size that mostly fits, else at the size the
  // call reports.
  const int size = static_cast<int>(name.size());
  const auto write = [&](int room) {
    return LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.data(), size,
                        room == 0 ? nullptr : key.data(), room);
  };
  key.resize(name.size() * 8 + 16);
  int length = write(static_cast<int>(key.size()));
  if (length == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    length = write(0);
    if (length > 0) {
      key.resize(static_cast<std::size_t>(length));
      length = write(length);
    }
  }
  if (length <= 0 || key[static_cast<std::size_t>(length) - 1] != '\0') {
    key.clear();
    return false;
  }
  key.resize(static_cast<std::size_t>(length));
  // UTF-16 units most significant byte first, so that the bytes order as the units do.
  thread_local std::wstring equality;
  EqualityKey(Wide(name), equality);
  for (const wchar_t unit : equality) {
    key.push_back(static_cast<char>(static_cast<std::uint16_t>(unit) >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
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
