#include "name_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform.h"

namespace veltrane {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  TNameList list;
  for (auto& name : names) {
    list.Add(std::move(name));
  }
  list.Sort();
  return {list.begin(), list.end()};
}

#ifndef _WIN32
class CLocale : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("LC_ALL", "C", 1);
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
  EXPECT_EQ(Sorted({"c.txt", "B.txt", "a.txt"}),
            (std::vector<std::string>{"a.txt", "B.txt", "c.txt"}));
}

TEST_F(CLocale, AccentedNamesKeepTheirOwnPlace) {
  EXPECT_EQ(Sorted({"f.txt", "zebra.txt", "\xC3\xA9t\xC3\xA9.txt", "ete.txt", "d.txt"}),
            (std::vector<std::string>{"d.txt", "ete.txt", "\xC3\xA9t\xC3\xA9.txt", "f.txt",
                                      "zebra.txt"}));
  EXPECT_NE(CompareNames("e", "\xC3\xA9"), 0);
}

TEST_F(CLocale, NamesDifferingOnlyInCaseAreDistinctNeighbours) {
  const std::vector<std::string> sorted = Sorted({"b.txt", "A.TXT", "B.txt", "a.txt"});
  EXPECT_EQ(sorted, (std::vector<std::string>{"A.TXT", "a.txt", "B.txt", "b.txt"}));
  TNameList list;
  list.Add("A.TXT");
  list.Sort();
  EXPECT_TRUE(list.Find("A.TXT"));
  EXPECT_FALSE(list.Find("a.txt"));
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
  EXPECT_FALSE(list.Find("a\x81z"));
}
#endif

TEST(NameList, FindNeedsAnEqualEntry) {
  TNameList list;
  for (const char* name : {"m", "c", "x", "a"}) {
    list.Add(name);
  }
  list.Sort();
  EXPECT_TRUE(list.Find("x"));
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
    std::vector<std::size_t> positions;
    for (int i = 0; i < size; ++i) {
      if (random() % 3 == 0) {
        positions.push_back(static_cast<std::size_t>(i));
      }
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
      stepwise.Delete(positions[k] - k);
    }
    onePass.DeletePositions(positions);
    EXPECT_EQ(std::vector<std::string>(onePass.begin(), onePass.end()),
              std::vector<std::string>(stepwise.begin(), stepwise.end()));
  }
}

}  // namespace
}  // namespace veltrane
