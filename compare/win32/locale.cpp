// The user's locale on Windows: CompareStringA for the name order, GetLocaleInfoA for the
// separators.
#include <algorithm>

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

// How many leading bytes of `a` and `b` may be left out of their comparison: the stretch both
// begin with, up to and including the last separator in it, where what follows on both sides
// begins with an ASCII character. Paths of one tree mostly share their first folders, and the
// locale's comparison costs time for every character. The order stays the same: the stretch's
// characters weigh the same on both sides at every level of the comparison, and nothing after a
// separator takes its weight from what comes before it (no contraction spans a separator, and an
// ASCII character never weighs after the one before it, as a Japanese repeat mark does). A byte
// '\\' ends a character in every code page (no lead byte has its value), so both texts after the
// stretch convert as they would within the whole.
std::size_t SharedFolders(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t shared = 0;
  for (std::size_t at = 0; at < common && a[at] == b[at]; ++at) {
    if (a[at] == '\\') {
      shared = at + 1;
    }
  }
  if (shared == 0 || shared == a.size() || shared == b.size() ||
      static_cast<unsigned char>(a[shared]) >= 0x80 ||
      static_cast<unsigned char>(b[shared]) >= 0x80) {
    return 0;
  }
  return shared;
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
