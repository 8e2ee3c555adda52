// The escaping of veltrane-cli's fields, on each system the way its paths are written there.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "escape.h"

namespace veltrane {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// Each system's own form: on Linux a backslash is a name's byte and is doubled, and control
// bytes take C's escapes; on Windows a backslash is the separator and stays single, and a control
// byte (no Windows name holds one) is written in angle brackets, which no Windows name holds
// either.
TEST(Escape, WritesEveryAwkwardByteVisibly) {
  struct TCase {
    std::string Field;
    std::string Linux;
    std::string Windows;
  };
  const TCase cases[] = {
      {"a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re", "a\\b<09>c<0a>d<0d>e"},
      {std::string("\x01\x1f\x7f\0", 4), "\\x01\\x1f\\x7f\\x00", "<01><1f><7f><00>"},
      {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF", "caf\xC3\xA9 \xFF"},
      {"C:\\Users\\me\\src", "C:\\\\Users\\\\me\\\\src", "C:\\Users\\me\\src"},
      {"\\\\server\\share\\x.txt", "\\\\\\\\server\\\\share\\\\x.txt", "\\\\server\\share\\x.txt"},
      {"<a> [b] ~c", "<a> [b] ~c", "<a> [b] ~c"},
  };
  for (const TCase& c : cases) {
#if defined(_WIN32)
    EXPECT_EQ(Escaped(c.Field), c.Windows);
#else
    EXPECT_EQ(Escaped(c.Field), c.Linux);
#endif
  }
}

// Long fields are scanned several bytes at a time: every byte value, at every place of a field
// longer than one such step, comes out as it would one byte at a time.
TEST(Escape, EveryByteAtEveryPlaceOfALongFieldAsOnItsOwn) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    const std::string alone = Escaped(byte);
    for (std::size_t at = 0; at < 19; ++at) {
      std::string field(19, value == 'a' ? 'b' : 'a');
      field[at] = static_cast<char>(value);
      const std::string before(at, field[at == 0 ? 1 : 0]);
      const std::string after(18 - at, field[at == 0 ? 1 : 0]);
      ASSERT_EQ(Escaped(field), before + alone + after) << value << " at " << at;
    }
  }
}

// Fields that need no escape are copied out without the escaping pass, so the test that decides it
// must see an awkward byte at every place of a field of any length: in each word step and in the
// bytes after the last whole word.
TEST(Escape, TellsEveryFieldThatNeedsAnEscape) {
  EXPECT_TRUE(FieldIsPlain(""));
  for (std::size_t length = 1; length <= 40; ++length) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string field(length, value == 'a' ? 'b' : 'a');
        field[at] = static_cast<char>(value);
        ASSERT_EQ(FieldIsPlain(field), Escaped(field) == field)
            << "length " << length << ", byte " << value << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
