// The user's locale on Windows: CompareStringA for the name order, GetLocaleInfoA for the
// separators.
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

bool NameSortKey(std::string_view, std::string&) {
  return false;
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
