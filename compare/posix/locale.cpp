// The user's locale on POSIX: an ICU collator for the name order, nl_langinfo for the separators.
#include <langinfo.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform.h"
#include "platform_shared.h"
#include "posix/internal.h"

namespace veltrane {

namespace {

struct TLocale {
  UCollator* Collator = nullptr;
};

// Whether Locale() holds the user's locale; the first use may come from several threads at once
// (sort keys are made on helpers), so it is loaded under a lock.
std::atomic<bool> localeLoaded = false;
std::mutex localeLoading;

// Counts the locale's reloads, so a thread's own copy of the collator is known to be stale.
std::atomic<unsigned> localeGeneration = 0;

TLocale& Locale() {
  static TLocale locale;
  return locale;
}

// The first character of a strftime format that is not part of a conversion.
char FirstLiteral(const char* format, char fallback) {
  if (format == nullptr) {
    return fallback;
  }
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at == '%') {
      ++at;
      while (*at == 'E' || *at == 'O' || *at == '-' || *at == '_' || *at == '0' || *at == '^' ||
             *at == '#') {
        ++at;
      }
      if (*at == '\0') {
        break;
      }
      continue;
    }
    if (static_cast<unsigned char>(*at) >= 0x80) {
      return fallback;  // part of a longer character (年, 月): no one-byte separator to show
    }
    if (*at != ' ') {
      return *at;
    }
  }
  return fallback;
}

// The collation locale the user asked for, as ICU names it. C and POSIX map to ICU's root
// locale: ICU's own choice for them, en_US_POSIX, orders case-sensitively.
std::string CollationLocale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  std::string locale = name != nullptr ? name : "";
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") {
    locale.clear();
  }
  return locale;
}

TLocale& LoadedLocale() {
  TLocale& locale = Locale();
  if (localeLoaded.load(std::memory_order_acquire)) {
    return locale;
  }
  const std::lock_guard lock(localeLoading);
  if (localeLoaded.load(std::memory_order_relaxed)) {
    return locale;
  }
  UErrorCode status = U_ZERO_ERROR;
  locale.Collator = ucol_open(CollationLocale().c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    locale.Collator = ucol_open("", &status);
  }
  if (locale.Collator != nullptr) {
    ucol_setStrength(locale.Collator, UCOL_SECONDARY);
  }
  localeLoaded.store(true, std::memory_order_release);
  return locale;
}

// ICU promises nothing for one collator used on several threads at once, so every thread that
// compares names or makes sort keys works with its own copy of the locale's collator (a copy
// shares the rules); the locale's own is only ever cloned.
class TThreadCollator {
 public:
  ~TThreadCollator() { Close(); }
  const UCollator* Get(const UCollator* shared) {
    const unsigned generation = localeGeneration.load(std::memory_order_acquire);
    if (copy_ == nullptr || generation_ != generation) {
      Close();
      UErrorCode status = U_ZERO_ERROR;
      copy_ = ucol_clone(shared, &status);
      if (U_FAILURE(status)) {
        Close();
      }
      generation_ = generation;
    }
    return copy_;
  }

 private:
  void Close() {
    if (copy_ != nullptr) {
      ucol_close(copy_);
      copy_ = nullptr;
    }
  }
  UCollator* copy_ = nullptr;
  unsigned generation_ = 0;
};

// The calling thread's copy of the locale's collator, or nullptr where there is none.
const UCollator* ThreadCollator(const TLocale& locale) {
  if (locale.Collator == nullptr) {
    return nullptr;
  }
  thread_local TThreadCollator threadCollator;
  return threadCollator.Get(locale.Collator);
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  if (const UCollator* collator = ThreadCollator(LoadedLocale())) {
    const std::size_t shared = SharedFolders(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order =
        ucol_strcollUTF8(collator, a.data() + shared, static_cast<int32_t>(a.size() - shared),
                         b.data() + shared, static_cast<int32_t>(b.size() - shared), &status);
    if (U_SUCCESS(status) && order != UCOL_EQUAL) {
      return order == UCOL_LESS ? -1 : 1;
    }
  }
  // Names the locale calls equal are still different files on this file system unless their
  // bytes are the same, so ties go by bytes.
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) {
    return bytes < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// `name` in UTF-16 in `text`, each ill-formed UTF-8 sequence read as U+FFFD, as ucol_strcollUTF8
// reads it; returns its length in units. UTF-16 never takes more units than UTF-8 takes bytes.
int32_t ToUtf16(std::string_view name, std::u16string& text, UErrorCode& status) {
  text.resize(name.size() + 1);
  int32_t length = 0;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, name.data(),
                       static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
  return length;
}

}  // namespace

bool NameSortKey(std::string_view name, std::string& key) {
  const TLocale& locale = LoadedLocale();
  key.clear();
  if (locale.Collator != nullptr) {
    const UCollator* collator = ThreadCollator(locale);
    if (collator == nullptr) {
      return false;
    }
    // The text that ucol_strcollUTF8 collates.
    thread_local std::u16string text;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ToUtf16(name, text, status);
    if (U_FAILURE(status)) {
      return false;
    }
    // A sort key ends in its only zero byte, so the name's bytes after it break ties exactly as
    // CompareNames does.
    key.resize(static_cast<std::size_t>(length) * 4 + 16);
    const auto write = [&] {
      return ucol_getSortKey(collator, text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                             static_cast<int32_t>(key.size()));
    };
    int32_t size = write();
    if (size > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(size));
      size = write();
    }
    if (size <= 0 || size > static_cast<int32_t>(key.size())) {
      return false;
    }
    key.resize(static_cast<std::size_t>(size));
  }
  key.append(name);
  return true;
}

void FoldedNameKey(std::string_view name, std::string& key) {
  // NFKC with case folding is wider than what any of these file systems folds (exFAT's table,
  // ext4's casefolding, Windows'), so no two names one of them takes for one file differ here.
  thread_local std::u16string text;
  thread_local std::u16string folded;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ToUtf16(name, text, status);
  const UNormalizer2* fold = U_SUCCESS(status) ? unorm2_getNFKCCasefoldInstance(&status) : nullptr;
  int32_t size = 0;
  if (U_SUCCESS(status)) {
    folded.resize(static_cast<std::size_t>(length) * 3 + 16);
    size = unorm2_normalize(fold, text.data(), length, folded.data(),
                            static_cast<int32_t>(folded.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      folded.resize(static_cast<std::size_t>(size));
      size = unorm2_normalize(fold, text.data(), length, folded.data(), size, &status);
    }
  }
  if (U_FAILURE(status)) {
    key.assign(name);  // no folding to be had: ASCII case at least
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return;
  }
  key.assign(reinterpret_cast<const char*>(folded.data()),
             static_cast<std::size_t>(size) * sizeof(char16_t));
}

void ReadSeparators(char& date, char& time) {
  date = FirstLiteral(nl_langinfo(D_FMT), '/');
  time = FirstLiteral(nl_langinfo(T_FMT), ':');
}

void ReloadLocale() {
  tzset();
  ForgetUtcOffset();
  ForgetSeparators();
  const std::lock_guard lock(localeLoading);
  TLocale& locale = Locale();
  if (locale.Collator != nullptr) {
    ucol_close(locale.Collator);
  }
  locale = TLocale{};
  localeLoaded.store(false, std::memory_order_release);
  localeGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace veltrane
