// Sort keys must order names exactly as CompareNames does, in every locale and for every byte
// string a file system may hold, since a name list sorted by keys is searched by keys too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "name_list.h"
#include "platform.h"

namespace veltrane {
namespace {

int Sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Names that differ in case, accents, digits and punctuation, plus bytes that are no UTF-8.
std::vector<std::string> SampleNames() {
  std::vector<std::string> names = {
      "",
      "a",
      "A",
      "a.txt",
      "A.TXT",
      "a.TXT",
      "ab",
      "aB",
      "Ab",
      "b",
      "z",
      "Z",
      "é",
      "e",
      "E",
      "É",
      "ë",
      "å",
      "ä",
      "ö",
      "ß",
      "ss",
      "ı",
      "i",
      "I",
      "İ",
      "10",
      "9",
      "1-1",
      "1_1",
      "1 1",
      "-",
      "_",
      ".hidden",
      "Ω",
      "日本",
      "\xff",
      "\xfe\xff",
      "a\xff",
      "a\xc3",
      "\xc3\x28",
      "\xe2\x82",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "a\x01",
      "a\x7f",
      "tab\tname",
      "photo 001.JPG",
      "Photo 001.jpg",
  };
  std::mt19937 random(20261222);
  const std::string pieces[] = {"a", "A", "b",    "B",    "é",    "É", "z", "0", "9", " ",
                                "_", ".", "\xff", "\xc3", "\x80", "ß", "ø", "Ø", "ı", "日"};
  for (int n = 0; n < 400; ++n) {
    std::string name;
    const int length = static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) {
      name += pieces[random() % std::size(pieces)];
    }
    names.push_back(name);
  }
  return names;
}

class NameSortKeyTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
#ifndef _WIN32
    setenv("LC_ALL", GetParam(), 1);
#endif
    ReloadLocale();
  }
  void TearDown() override {
#ifndef _WIN32
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
#endif
    ReloadLocale();
  }
  std::optional<std::string> saved_;
};

TEST_P(NameSortKeyTest, KeysOrderEveryPairAsCompareNames) {
  const std::vector<std::string> names = SampleNames();
  std::vector<std::string> keys(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(NameSortKey(names[i], keys[i])) << names[i];
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      ASSERT_EQ(Sign(keys[i].compare(keys[j])), Sign(CompareNames(names[i], names[j])))
          << "'" << names[i] << "' against '" << names[j] << "'";
    }
  }
}

// Paths that share their first folders are compared from the first folder in which they differ:
// every pair still orders as their whole keys do, whatever the folders hold (contractions such as
// Czech "ch" or Danish "aa" across the cut, accents French orders from the end, combining marks,
// bytes that are no UTF-8).
TEST_P(NameSortKeyTest, PathsThatShareFoldersOrderAsTheirWholeKeys) {
  const std::vector<std::string> folders = {"c", "h",         "ch",       "a",  "aa", "A",  "e",
                                            "é", "e\xcc\x81", "\xcc\x81", "ß",  "ss", "日", "\xff",
                                            "9", "10",        " ",        "-x", "x-", "ー"};
  std::mt19937 random(20261222);
  std::vector<std::string> paths;
  for (int n = 0; n < 600; ++n) {
    std::string path = std::string(1, kSeparator) + "photos";
    const int depth = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < depth; ++k) {
      path += kSeparator + folders[random() % folders.size()];
      if (random() % 2 == 0) {
        path += folders[random() % folders.size()];
      }
    }
    paths.push_back(path);
  }
  std::vector<std::string> keys(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(NameSortKey(paths[i], keys[i])) << paths[i];
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j < paths.size(); ++j) {
      ASSERT_EQ(Sign(CompareNames(paths[i], paths[j])), Sign(keys[i].compare(keys[j])))
          << "'" << paths[i] << "' against '" << paths[j] << "'";
    }
  }
}

TEST_P(NameSortKeyTest, ASortedListOrdersAndFindsAsPairwiseComparison) {
  std::vector<std::string> names = SampleNames();
  TNameList list;
  for (const std::string& name : names) {
    list.Add(name);
  }
  list.SortWithKeys();
  std::vector<std::string> expected = names;
  // Names the order calls equal (case alone, on Windows) go by their bytes, as TNameList::Sort
  // has them.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    const int order = CompareNames(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), expected);
  for (const std::string& name : names) {
    EXPECT_TRUE(list.Find(name)) << name;
    EXPECT_FALSE(list.Find(name + "\x01missing")) << name;
  }
  // After a deletion the keys are gone; the list is still sorted and searched pairwise.
  list.DeletePositions({0, 5});
  for (const std::string_view name : list) {
    EXPECT_TRUE(list.Find(name)) << name;
  }
}

// Many random names with repeats: more than one run of a keyed sort, so the runs' merge counts.
std::vector<std::string> ManyNames(unsigned seed, std::size_t count) {
  const std::vector<std::string> samples = SampleNames();
  std::mt19937 random(seed);
  std::vector<std::string> names;
  for (std::size_t n = 0; n < count; ++n) {
    names.push_back(samples[random() % samples.size()] + samples[random() % samples.size()]);
  }
  return names;
}

TEST_P(NameSortKeyTest, ALongListSortsAndMatchesAnotherAsPairwiseComparison) {
  TNameList keyed;
  TNameList pairwise;
  for (const std::string& name : ManyNames(1, 20000)) {
    keyed.Add(name);
    pairwise.Add(name);
  }
  keyed.SortWithKeys();
  pairwise.Sort();
  std::vector<std::string> expected(pairwise.begin(), pairwise.end());
  std::vector<std::string> got(keyed.begin(), keyed.end());
  // Sort is not stable, so only equal runs may differ; the keyed order is the same total order.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(CompareNames(got[i], expected[i]), 0) << i;
  }

  TNameList other;
  TNameList otherPairwise;
  for (const std::string& name : ManyNames(2, 3000)) {
    other.Add(name + "x");  // some of these are names of the first list too
    otherPairwise.Add(name + "x");
    other.Add(name);
    otherPairwise.Add(name);
  }
  other.SortWithKeys();
  otherPairwise.Sort();
  std::vector<std::size_t> found;
  for (std::size_t q = 0; q < other.Count(); ++q) {
    if (pairwise.Find(other[q])) {
      found.push_back(q);
    }
  }
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(other.PositionsFoundIn(keyed), found);
  // Without keys on either side the answer is the same, one search at a time.
  EXPECT_EQ(otherPairwise.PositionsFoundIn(pairwise).size(), found.size());
  EXPECT_EQ(other.PositionsFoundIn(pairwise), found);
}

TEST_P(NameSortKeyTest, KeysMadeOnSeveralThreadsAtOnceAreTheKeysOfOneThread) {
  const std::vector<std::string> names = SampleNames();
  std::vector<std::vector<std::string>> got(4, std::vector<std::string>(names.size()));
  std::vector<std::thread> threads;
  ReloadLocale();  // so the threads' first keys also load the locale, all at once
  for (auto& keys : got) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          NameSortKey(names[i], keys[i]);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::vector<std::string> expected(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(NameSortKey(names[i], expected[i]));
  }
  for (const auto& keys : got) {
    EXPECT_EQ(keys, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, NameSortKeyTest,
                         testing::Values("C", "en_US.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8",
                                         "de_DE.UTF-8", "ja_JP.UTF-8", "fr_CA.UTF-8", "cs_CZ.UTF-8",
                                         "da_DK.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& test) {
                           std::string name;
                           for (const char c : std::string(test.param)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace veltrane
