// Names on Windows as the file system has them, whatever the ANSI code page can spell: equality
// (ordinal, without regard to case), names the code page cannot hold, look-alike spellings of
// best-fit conversion, roots in the code page, and a bare drive as a root. The tests that need a
// code page run under the locale that gives it (see cmake/win32-gtest.cmake) and are skipped
// elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli_commands.h"
#include "comparison_list.h"
#include "comparison_run.h"
#include "directory_entry.h"
#include "name_list.h"
#include "platform.h"
#include "row_store.h"
#include "subfolders.h"
#include "synchronise.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::LocalTime;
using test::TTestTree;

const std::int64_t kNine = LocalTime(2025, 6, 2, 9, 0, 0);
const std::int64_t kTen = LocalTime(2025, 6, 2, 10, 0, 2);

// Runs the tests of a code page only where the locale test that asks for it runs them.
#define REQUIRE_CODE_PAGE(page)                                                           \
  do {                                                                                    \
    const char* expected = std::getenv("VELTRANE_EXPECT_ACP");                            \
    if (expected == nullptr || std::atoi(expected) != (page)) {                           \
      GTEST_SKIP() << "runs under the locale of code page " << (page);                    \
    }                                                                                     \
    ASSERT_EQ(GetACP(), static_cast<UINT>(page)) << "the locale gives another code page"; \
  } while (false)

std::wstring FromUtf8(std::string_view utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// The ANSI spelling of `wide`, or "" where the code page cannot hold it exactly.
std::string Ansi(const std::wstring& wide) {
  BOOL usedDefault = FALSE;
  std::string ansi(wide.size() * 2, '\0');
  ansi.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          ansi.data(), static_cast<int>(ansi.size()), nullptr, &usedDefault)));
  return usedDefault ? std::string() : ansi;
}

std::wstring Wide(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// A file named in UTF-16, which the ANSI fixture could not name, in an existing folder.
void WideFile(const std::string& folder, std::string_view utf8Name, std::string_view contents,
              std::int64_t mtime) {
  const std::wstring path = Wide(folder) + L"\\" + FromUtf8(utf8Name);
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8Name;
  DWORD written = 0;
  WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(mtime) * 10000000ULL + 116444736000000000ULL;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

void WideFolder(const std::string& folder, std::string_view utf8Name) {
  ASSERT_TRUE(CreateDirectoryW((Wide(folder) + L"\\" + FromUtf8(utf8Name)).c_str(), nullptr));
}

std::string ReadWide(const std::string& folder, std::string_view utf8Name) {
  const std::wstring path = Wide(folder) + L"\\" + FromUtf8(utf8Name);
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "<missing>";
  }
  char buffer[256];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

// The long names of a folder's entries in UTF-16, sorted: what a copy may have added or renamed.
std::vector<std::wstring> WideEntries(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    if (std::wstring_view(data.cFileName) != L"." && std::wstring_view(data.cFileName) != L"..") {
      names.emplace_back(data.cFileName);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// The ANSI spelling of the short alias the file system gave an entry.
std::string Alias(const std::string& folder, std::string_view utf8Name) {
  const std::wstring path = Wide(folder) + L"\\" + FromUtf8(utf8Name);
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  const std::wstring whole(shortPath, length < MAX_PATH ? length : 0);
  return Ansi(whole.substr(whole.find_last_of(L'\\') + 1));
}

// A row as "caption|source folder|mark|target folder|target name", absent cells as "-".
std::vector<std::string> Compare(TRowStore& list, std::string_view source,
                                 std::string_view target) {
  TNameList sourceFolders;
  TNameList targetFolders;
  RunComparison(list, sourceFolders, targetFolders, source, target);
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    auto cell = [&](std::size_t k) {
      const auto text = list.SubItem(row, k);
      return text ? std::string(*text) : std::string("-");
    };
    rows.push_back(std::string(list.Caption(row)) + "|" + cell(kSourceFolderItem) + "|" +
                   cell(kMarkItem) + "|" + cell(kTargetFolderItem) + "|" + cell(kTargetNameItem));
  }
  return rows;
}

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Equality: NTFS holds "straße" and "strasse", or a name with a soft hyphen and one without, as
// two names, though CompareStringA calls them equal; case alone makes no second name.

struct TEqualityCase {
  const char* Name;
  const char* A;  // code page 1252
  const char* B;
  bool OneName;
};

const TEqualityCase kEqualityCases[] = {
    {"AsciiCase", "Report.TXT", "report.txt", true},
    {"AccentedCase", "\xC9t\xE9.txt", "\xE9T\xC9.TXT", true},
    {"SharpSAndDoubleS",
     "stra\xDF"
     "e.txt",
     "strasse.txt", false},
    {"SharpSAndUpperDoubleS",
     "STRA\xDF"
     "E.TXT",
     "STRASSE.TXT", false},
    {"SoftHyphen",
     "a\xAD"
     "b.txt",
     "ab.txt", false},
    {"AccentAndBaseLetter", "\xE9.txt", "e.txt", false},
    {"LigatureAndLetters", "\xE6.txt", "ae.txt", false},
};

class Win32Equality : public testing::TestWithParam<TEqualityCase> {};

TEST_P(Win32Equality, NamesAreOneNameExactlyWhereTheFileSystemSaysSo) {
  REQUIRE_CODE_PAGE(1252);
  const TEqualityCase& c = GetParam();
  const int ab = CompareNames(c.A, c.B);
  const int ba = CompareNames(c.B, c.A);
  EXPECT_EQ(ab == 0, c.OneName);
  EXPECT_EQ(ab<0, ba> 0);  // one order, whichever way round it is asked
  EXPECT_EQ(ab > 0, ba < 0);

  // Both files in one folder where they are two names; lookups find each its own.
  TTestTree tree;
  tree.File(c.A, "a", kTen);
  if (!c.OneName) {
    tree.File(c.B, "bb", kNine);
  }
  TFolderLookup lookup(tree.Root());
  TSearchRec rec;
  ASSERT_TRUE(lookup.Find(c.A, rec));
  EXPECT_EQ(rec.Name, c.A);
  ASSERT_TRUE(lookup.Find(c.B, rec));
  EXPECT_EQ(rec.Name, c.OneName ? c.A : c.B);
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32Equality, testing::ValuesIn(kEqualityCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Binary search and the removal of shared names rely on a total order whose ties are the
// file system's equality.
TEST(Win32Order, IsTotalAndItsTiesAreTheFileSystemsEquality) {
  REQUIRE_CODE_PAGE(1252);
  std::vector<std::string> names;
  for (const TEqualityCase& c : kEqualityCases) {
    names.push_back(c.A);
    names.push_back(c.B);
  }
  const auto sign = [](int order) { return (order > 0) - (order < 0); };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(sign(CompareNames(a, b)), -sign(CompareNames(b, a))) << a << " " << b;
      for (const std::string& c : names) {
        if (CompareNames(a, b) <= 0 && CompareNames(b, c) <= 0) {
          EXPECT_LE(CompareNames(a, c), 0) << a << " " << b << " " << c;
        }
      }
    }
  }
  TNameList list;
  for (const std::string& name : names) {
    list.Add(name);
  }
  list.Sort();
  for (const std::string& name : names) {
    EXPECT_TRUE(list.Find(name)) << name;
  }
}

// Paths of one tree share their first folders; however much of that CompareNames leaves to the
// locale, the order must be the one CompareStringA gives the whole paths, ties broken by the
// file system's equality. Cases the code page cannot spell are passed over.
TEST(Win32Order, PathsThatShareFoldersKeepTheOrderOfTheWholePaths) {
  const std::pair<const char*, const char*> kPairs[] = {
      {"C:\\Docs\\co-op", "C:\\Docs\\coop"},  // a hyphen weighs last, by its place
      {"C:\\Docs\\it's", "C:\\Docs\\its"},    // so does an apostrophe
      {"C:\\Docs\\a b", "C:\\Docs\\a-b"},
      {"C:\\Docs\\_x", "C:\\Docs\\.x"},
      {"C:\\Docs\\10", "C:\\Docs\\9"},
      {"C:\\Docs\\ch", "C:\\Docs\\h"},      // one letter in some locales
      {"C:\\Docs\\Ab", "C:\\Docs\\ab\\c"},  // a folder against one inside it
      {"C:\\Docs", "C:\\Docs\\b"},
      {"C:\\Docs\\", "C:\\Docs\\b"},
      {"C:\\Docs\\A", "C:\\Docs\\a"},  // equal for the locale: the tie decides
      {"C:\\-\\b", "C:\\-\\a"},
      {"C:\\x-\\b", "C:\\x\\a"},
      {"C:\\Größe\\b", "C:\\Größe\\B"},
      {"C:\\a\\é", "C:\\a\\e"},
      {"C:\\a\\ーb", "C:\\a\\アb"},  // a mark that weighs after the one before
      {"C:\\表\\a", "C:\\表\\B"},    // its second byte is the separator's, in 932
      {"C:\\表a", "C:\\表b"},
      {"C:\\d\\表", "C:\\d\\評"},  // one first byte, in 932: no cut between the two
      {"C:\\d\\鼻", "C:\\d\\敷"},
      {"C:\\d\\柊", "C:\\d\\表"},
  };
  const auto sign = [](int order) { return (order > 0) - (order < 0); };
  for (const auto& [utf8A, utf8B] : kPairs) {
    const std::string a = Ansi(FromUtf8(utf8A));
    const std::string b = Ansi(FromUtf8(utf8B));
    if (a.empty() || b.empty()) {
      continue;
    }
    int whole = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                               static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
                CSTR_EQUAL;
    if (whole == 0) {
      const std::wstring wideA = Wide(a);
      const std::wstring wideB = Wide(b);
      whole = CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                   static_cast<int>(wideB.size()), TRUE) -
              CSTR_EQUAL;
    }
    EXPECT_EQ(sign(CompareNames(a, b)), sign(whole)) << utf8A << " " << utf8B;
    EXPECT_EQ(sign(CompareNames(b, a)), -sign(whole)) << utf8A << " " << utf8B;
  }
}

TEST(Win32Equality, FilesTheLocaleCallsEqualAreEachListed) {
  REQUIRE_CODE_PAGE(1252);
  TTestTree tree;
  tree.File(
      "S/stra\xDF"
      "e.txt",
      "s", kTen);
  tree.File(
      "S/a\xAD"
      "b.txt",
      "s", kTen);
  tree.File(
      "S/Stra\xDF"
      "e/x.txt",
      "s", kTen);
  tree.File("T/strasse.txt", "t", kNine);
  tree.File("T/ab.txt", "t", kNine);
  tree.File("T/Strasse/x.txt", "t", kNine);
  const std::string s = tree.Path("S");
  const std::string t = tree.Path("T");
  TRowStore list;
  const std::vector<std::string> rows = Compare(list, s, t);
  ASSERT_EQ(rows.size(), 6u);
  // The top level in name order: the source files, then the target's own.
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
            (std::vector<std::string>{"a\xAD"
                                      "b.txt|" +
                                          s + "|-|-|-",
                                      "stra\xDF"
                                      "e.txt|" +
                                          s + "|-|-|-",
                                      "|||" + t + "|ab.txt", "|||" + t + "|strasse.txt"}));
  // Two folders, each listed led by its own side.
  EXPECT_EQ(rows[4], "x.txt|" + s +
                         "\\Stra\xDF"
                         "e|-|-|-");
  EXPECT_EQ(rows[5], "|||" + t + "\\Strasse|x.txt");
}

// ---------------------------------------------------------------------------------------------
// Names that code page 1252 cannot hold: FindFirstFileA spells them "??.txt", which reaches no
// file, so each entry is reached through its short alias and pairs by its long name.

constexpr std::string_view kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本 in UTF-8

TEST(Win32CodePage1252, NamesOutsideTheCodePageAreComparedAndCopiedThroughTheirAliases) {
  REQUIRE_CODE_PAGE(1252);
  TTestTree tree;
  const std::string s = tree.Folder("S");
  const std::string t = tree.Folder("T");
  const std::string file = std::string(kJapanese) + ".txt";
  WideFile(s, file, "new", kTen);
  WideFile(t, file, "old", kNine);
  WideFolder(s, kJapanese);
  WideFolder(t, kJapanese);
  const std::string sDir = s + "\\" + Alias(s, kJapanese);
  const std::string tDir = t + "\\" + Alias(t, kJapanese);
  WideFile(sDir, "a.txt", "new a", kTen);
  WideFile(tDir, "a.txt", "old a", kNine);
  const std::string sAlias = Alias(s, file);
  const std::string tAlias = Alias(t, file);
  ASSERT_FALSE(sAlias.empty());
  ASSERT_FALSE(tAlias.empty());

  TRowStore list;
  EXPECT_EQ(Compare(list, s, t), (std::vector<std::string>{
                                     sAlias + "|" + s + "|>|" + t + "|" + tAlias,
                                     "a.txt|" + sDir + "|>|" + tDir + "|a.txt",
                                 }));
  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(report.Failed, 0u);
  // The copies land in the files of the long names, which keep their names.
  EXPECT_EQ(ReadWide(t, file), "new");
  EXPECT_EQ(ReadWide(t + "\\" + Alias(t, kJapanese), "a.txt"), "new a");
  EXPECT_EQ(WideEntries(t), (std::vector<std::wstring>{FromUtf8(kJapanese), FromUtf8(file)}));
  EXPECT_EQ(Compare(list, s, t)[0], sAlias + "|" + s + "|=|" + t + "|" + tAlias);
}

// An alias says nothing of the long name: the target may hold an unrelated file spelled like the
// source's alias, which must neither pair with it nor vanish from the list.
TEST(Win32CodePage1252, AnAliasNeverPairsWithAnotherFileSpelledLikeIt) {
  REQUIRE_CODE_PAGE(1252);
  TTestTree tree;
  const std::string s = tree.Folder("S");
  const std::string t = tree.Folder("T");
  const std::string sSub = tree.Folder("S/Sub");
  const std::string tSub = tree.Folder("T/Sub");
  const std::string file = std::string(kJapanese) + ".txt";
  WideFile(s, file, "mine", kTen);
  WideFile(sSub, file, "mine", kTen);
  const std::string alias = Alias(s, file);
  ASSERT_FALSE(alias.empty());
  ASSERT_EQ(Alias(sSub, file), alias);
  tree.File("T/" + alias, "another file", kNine);
  tree.File("T/Sub/" + alias, "another file", kNine);

  TRowStore list;
  EXPECT_EQ(Compare(list, s, t),
            (std::vector<std::string>{alias + "|" + s + "|-|-|-", "|||" + t + "|" + alias,
                                      alias + "|" + sSub + "|-|-|-"}));
  SelectAll(list);
  EXPECT_EQ(Synchronise(list).Copied, 0u);
  EXPECT_EQ(tree.Read("T/Sub/" + alias), "another file");
}

// ---------------------------------------------------------------------------------------------
// Code page 932: best-fit conversion spells "éa.txt" as "ea.txt", the name of another file, and
// "a¥b.txt" as "a\b.txt", a path into the folder "a". Each file keeps a row of its own.

TEST(Win32CodePage932, BestFitSpellingsNeverReachAnotherFile) {
  REQUIRE_CODE_PAGE(932);
  TTestTree tree;
  const std::string s = tree.Folder("S");
  const std::string t = tree.Folder("T");
  const std::string accented =
      "\xC3\xA9"
      "a.txt";  // éa.txt
  const std::string yen =
      "a\xC2\xA5"
      "b.txt";  // a¥b.txt
  tree.File("S/ea.txt", "source plain", kNine);
  tree.File("T/ea.txt", "target plain", kTen);
  WideFile(s, accented, "source accented", kTen);
  WideFile(t, accented, "target accented", kNine);
  WideFile(s, yen, "yen", kTen);
  WideFile(t, yen, "yen", kTen);
  tree.File("S/a/b.txt", "b", kNine);
  tree.File("T/a/b.txt", "b", kNine);
  const std::string accentedAlias = Alias(s, accented);
  const std::string yenAlias = Alias(s, yen);
  ASSERT_FALSE(accentedAlias.empty());
  ASSERT_FALSE(yenAlias.empty());
  ASSERT_EQ(Alias(t, accented), accentedAlias);
  ASSERT_EQ(Alias(t, yen), yenAlias);

  TRowStore list;
  const std::vector<std::string> rows = Compare(list, s, t);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Sorted({rows[0], rows[1], rows[2]}),
            Sorted({"ea.txt|" + s + "|<|" + t + "|ea.txt",
                    accentedAlias + "|" + s + "|>|" + t + "|" + accentedAlias,
                    yenAlias + "|" + s + "|=|" + t + "|" + yenAlias}));
  EXPECT_EQ(rows[3], "b.txt|" + s + "\\a|=|" + t + "\\a|b.txt");
  for (std::size_t row = 0; row < 3; ++row) {
    if (list.Caption(row) == yenAlias) {
      EXPECT_EQ(*list.SubItem(row, 1), "3");  // its own size, not that of a\b.txt
    }
  }

  SelectAll(list);
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 2u);
  EXPECT_EQ(report.Failed, 0u);
  EXPECT_EQ(tree.Read("S/ea.txt"), "target plain");
  EXPECT_EQ(ReadWide(t, accented), "source accented");
  EXPECT_EQ(tree.Read("T/ea.txt"), "target plain");
  EXPECT_EQ(WideEntries(t),
            (std::vector<std::wstring>{L"a", FromUtf8(yen), L"ea.txt", FromUtf8(accented)}));
}

// ---------------------------------------------------------------------------------------------
// veltrane-cli.exe with roots in the code page.

struct TCliResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

TCliResult RunCliHere(std::vector<std::string> args) {
  args.insert(args.begin(), "veltrane-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  TCliResult result;
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return result;
  }
  result.Status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  result.Out = ReadBack(out);
  result.Err = ReadBack(err);
  return result;
}

TEST(Win32Cli, RootsSpelledInTheCodePageAreCompared) {
  const char* page = std::getenv("VELTRANE_EXPECT_ACP");
  if (page == nullptr) {
    GTEST_SKIP() << "runs under the locales of code pages 1252 and 932";
  }
  int tried = 0;
  // Größe, café, 日本: each where the code page holds it.
  for (const char* utf8 : {"Gr\xC3\xB6\xC3\x9F"
                           "e",
                           "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
    const std::string name = Ansi(FromUtf8(utf8));
    if (name.empty()) {
      continue;
    }
    ++tried;
    TTestTree tree;
    tree.File(name + "/a.txt", "new", kTen);
    tree.File("T/a.txt", "old", kNine);
    const TCliResult result = RunCliHere({"compare", tree.Path(name), tree.Path("T")});
    EXPECT_EQ(result.Status, 0) << utf8 << ": " << result.Err;
    EXPECT_EQ(result.Err, "") << utf8;
    EXPECT_EQ(result.Out.substr(0, result.Out.find('\t')), "a.txt") << utf8;
    EXPECT_NE(result.Out.find("\t>\t"), std::string::npos) << utf8 << ": " << result.Out;

    const TCliResult missing = RunCliHere({"compare", tree.Path("T"), tree.Path(name + "2")});
    EXPECT_EQ(missing.Status, 0);
    EXPECT_NE(missing.Err.find("' does not exist;"), std::string::npos) << missing.Err;
  }
  EXPECT_GE(tried, 1);
}

// ---------------------------------------------------------------------------------------------
// A bare drive is that drive's root, whatever folder of it is current.

std::string TestDrive() {
  const char* drive = std::getenv("VELTRANE_TEST_DRIVE");
  return drive != nullptr ? drive : "";
}

TEST(Win32BareDrive, IsTheDrivesRootWhicheverOfItsFoldersIsCurrent) {
  if (TestDrive().empty()) {
    GTEST_SKIP() << "no test drive mapped (tools/wine-run maps one)";
  }
  const std::string drive = TestDrive();
  TTestTree tree(drive + "\\");
  tree.File("S/Sub/deep.txt", "deep", kTen);
  tree.File("T/deep.txt", "target", kNine);
  const std::string before = CurrentDirectory();
  ASSERT_FALSE(ChangeDirectory(drive + "\\S\\Sub"));

  TNameList folders;
  CollectSubfolders(drive, folders);
  std::vector<std::string> collected(folders.begin(), folders.end());
  std::sort(collected.begin(), collected.end());
  EXPECT_EQ(collected,
            (std::vector<std::string>{drive + "\\S", drive + "\\S\\Sub", drive + "\\T"}));
  EXPECT_EQ(ProbeFolder(drive), TFolderState::Readable);
  const TCliResult result = RunCliHere({"compare", drive, drive + "\\T"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err, "");
  EXPECT_NE(result.Out.find("deep.txt\t" + std::string(drive) + "\\S\\Sub\t"), std::string::npos)
      << result.Out;

  ASSERT_FALSE(ChangeDirectory(before));
}

}  // namespace
}  // namespace veltrane
