/*
 * Checks the order CompareNames gives and that TNameList sorts, searches, deletes and stores by
 * it. Most tests fill a list with Add, call Sort, then search with Find or copy the entries out
 * through the iterators. The search relies on the sorted order, so Sort comes before Find on every
 * filled list. The locale is state shared by the whole process, so the tests that change it run in
 * a fixture that restores it.
 */
#include "name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "named_cases.h"
#include "platform.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::PrintTo;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  TNameList list;
  for (auto& name : names) {
    list.Add(std::move(name));
  }
  list.Sort();
  // The entries are copied into strings of their own, because the list ends with this function.
  return {list.begin(), list.end()};
}

#ifndef _WIN32
// Runs a test with LC_ALL set to "C". An unset variable is remembered as nullopt, apart from an
// empty one, so TearDown can unset it again.
class CLocale : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    // Copied at once: the setenv below may invalidate the pointer getenv returned.
    saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("LC_ALL", "C", 1);
    // Reloaded only after the variable has changed, so that the new value is the one read;
    // TearDown keeps this order too.
    ReloadLocale();
  }
  void TearDown() override {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    ReloadLocale();
  }
  std::optional<std::string> saved_;
};

TEST_F(CLocale, OrderIgnoresCaseEvenInTheCLocale) {
  // Plain byte order would put "B.txt" first, as 'B' is 0x42 and 'a' is 0x61.
  EXPECT_EQ(Sorted({"c.txt", "B.txt", "a.txt"}),
            (std::vector<std::string>{"a.txt", "B.txt", "c.txt"}));
}

TEST_F(CLocale, AccentedNamesKeepTheirOwnPlace) {
  // By bytes the accented name would come last, since 0xC3 is above 'z'; it belongs between
  // "ete.txt" and "f.txt".
  EXPECT_EQ(Sorted({"f.txt", "zebra.txt", "\xC3\xA9t\xC3\xA9.txt", "ete.txt", "d.txt"}),
            (std::vector<std::string>{"d.txt", "ete.txt", "\xC3\xA9t\xC3\xA9.txt", "f.txt",
                                      "zebra.txt"}));
  EXPECT_NE(CompareNames("e", "\xC3\xA9"), 0);
}

TEST_F(CLocale, BytesThatAreNotUtf8StillHaveAPlaceAndAreFound) {
  TNameList list;
  for (const char* name : {"b\xFF", "b", "\xFE\xFE", "a\x80z", "b\xFF"}) {
    list.Add(name);
  }
  list.Sort();
  for (const char* name : {"b\xFF", "b", "\xFE\xFE", "a\x80z"}) {
    EXPECT_TRUE(list.Find(name)) << name;
  }
  // Differs from the stored "a\x80z" in one invalid byte, so treating all invalid bytes as the
  // same character would find it wrongly.
  EXPECT_FALSE(list.Find("a\x81z"));
}
#endif

struct TOrderCase {
  const char* Name;
  const char* Left;
  const char* Right;
  int Order;               // the sign of CompareNames(Left, Right)
  bool DiffersOnlyInCase;  // then the two are one name where names ignore case
};

class NameOrderTest : public testing::TestWithParam<TOrderCase> {};

// Case never orders names; case variants are one name on Windows and, elsewhere, distinct
// neighbours ordered by their bytes, so that a binary search finds only the same name.
TEST_P(NameOrderTest, IgnoresCaseAndKeepsCaseVariantsApartWhereTheFileSystemDoes) {
  const TOrderCase& c = GetParam();
  // For "A.TXT" and "a.txt" this is 0 where names ignore case and -1 elsewhere.
  const int expected = c.DiffersOnlyInCase && test::kNamesIgnoreCase ? 0 : c.Order;
  const auto sign = [](int order) { return (order > 0) - (order < 0); };
  EXPECT_EQ(sign(CompareNames(c.Left, c.Right)), expected);
  EXPECT_EQ(sign(CompareNames(c.Right, c.Left)), -expected);
  // Names that tie may come out of Sort either way round, so only a strict order is checked.
  if (expected != 0) {
    const std::vector<std::string> sorted = expected < 0
                                                ? std::vector<std::string>{c.Left, c.Right}
                                                : std::vector<std::string>{c.Right, c.Left};
    EXPECT_EQ(Sorted({c.Right, c.Left}), sorted);
  }
  TNameList list;
  list.Add(c.Left);
  list.Sort();
  EXPECT_EQ(list.Find(c.Right), expected == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameOrderTest,
    testing::Values(TOrderCase{"CaseDoesNotOrder", "b.txt", "A.txt", 1, false},
                    TOrderCase{"CaseVariantsTieByBytes", "A.TXT", "a.txt", -1, true},
                    TOrderCase{"CaseVariantsOfAFolder", "DOCS", "Docs", -1, true},
                    TOrderCase{"APrefixComesFirst", "Doc", "docs", -1, false},
                    TOrderCase{"DigitsBeforeLetters", "9.txt", "a.txt", -1, false},
                    TOrderCase{"TheSameName", "x.txt", "x.txt", 0, false}),
    [](const auto& named) { return std::string(named.param.Name); });

TEST(NameList, FindNeedsAnEqualEntry) {
  TNameList list;
  for (const char* name : {"m", "c", "x", "a"}) {
    list.Add(name);
  }
  list.Sort();
  EXPECT_TRUE(list.Find("x"));
  // "b" would stand between "a" and "c": a search that returned the nearest place without
  // comparing would report it.
  EXPECT_FALSE(list.Find("b"));
  EXPECT_FALSE(TNameList().Find("a"));
}

TEST(NameList, DeletingPositionsInOnePassEqualsDeletingThemOneByOne) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    TNameList stepwise;
    TNameList onePass;
    const int size = static_cast<int>(random() % 40);
    for (int i = 0; i < size; ++i) {
      stepwise.Add(std::to_string(i));
      onePass.Add(std::to_string(i));
    }
    // A third of the entries, or two thirds.
    std::vector<std::size_t> positions;
    for (int i = 0; i < size; ++i) {
      // Even rounds pick the draws divisible by 3, odd rounds the others; positions come out
      // ascending either way.
      if ((random() % 3 == 0) == (round % 2 == 0)) {
        positions.push_back(static_cast<std::size_t>(i));
      }
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
      // Each earlier deletion moved the later entries down by one: positions 2, 5, 6 are deleted
      // as 2, 4, 4.
      stepwise.Delete(positions[k] - k);
    }
    onePass.DeletePositions(positions);
    EXPECT_EQ(std::vector<std::string>(onePass.begin(), onePass.end()),
              std::vector<std::string>(stepwise.begin(), stepwise.end()));
  }
}

// Texts of every length around the sizes the list packs them by, many of them so that they span
// several blocks, with bytes that are not text: each reads back whole, also after a sort, after a
// move of the list and once the list is cleared and filled again.
TEST(NameList, KeepsEveryTextWholeWhateverItsLength) {
  const std::size_t lengths[] = {0, 1, 127, 128, 255, 256, 16383, 16384, 65535, 65536, 200000};
  std::vector<std::string> texts;
  for (int copy = 0; copy < 3; ++copy) {
    for (const std::size_t length : lengths) {
      std::string text(length, static_cast<char>('a' + copy));
      if (!text.empty()) {
        // A zero byte at the end shows up any reading that stops at a terminator. Empty texts are
        // skipped, as they have no last byte.
        text.back() = static_cast<char>(copy == 1 ? '\0' : '\xFF');
      }
      texts.push_back(text);
    }
  }
  const auto expectTexts = [&](const TNameList& list) {
    ASSERT_EQ(list.Count(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(list[i], texts[i]) << i;
    }
  };
  TNameList list;
  for (const std::string& text : texts) {
    list.Add(text);
  }
  expectTexts(list);
  TNameList moved = std::move(list);
  expectTexts(moved);
  moved.Sort();
  std::vector<std::string> sorted(moved.begin(), moved.end());
  std::vector<std::string> expected = texts;
  // Both sides are sorted by bytes, so this compares the contents after Sort and not the order it
  // chose.
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // The moved-from list is included: Clear must make it usable again, whatever the move left in
  // it.
  for (TNameList* refilled : {&list, &moved}) {
    refilled->Clear();
    EXPECT_EQ(refilled->Count(), 0u);
    for (const std::string& text : texts) {
      refilled->Add(text);
    }
    expectTexts(*refilled);
  }
}

}  // namespace
}  // namespace veltrane
