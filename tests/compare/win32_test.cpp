// What only the Windows build has: drive-letter roots, 8.3 aliases, CompareStringA over the ANSI
// code page, the Win32 safe copy's attributes and sharing rules, and double-byte code pages. The
// tests shared with Linux cover case matching and hidden folders with each platform's expectation.
// Runs on real folders under Wine in CI.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "comparison_list.h"
#include "comparison_run.h"
#include "directory_entry.h"
#include "join_path.h"
#include "listing_helpers.h"
#include "name_list.h"
#include "named_cases.h"
#include "newer_source_pair.h"
#include "platform.h"
#include "row_store.h"
#include "row_text.h"
#include "subfolders.h"
#include "synchronise.h"
#include "test_tree.h"

namespace veltrane {
namespace {

using test::LocalTime;
using test::PrintTo;
using test::TTestTree;

const std::int64_t kNine = LocalTime(2025, 6, 2, 9, 0, 0);
const std::int64_t kTen = LocalTime(2025, 6, 2, 10, 0, 2);

// A row as "caption|source folder|mark|target folder|target name", absent cells as "-": the
// cells that say which files a row pairs, without the sizes and times.
std::string Pairing(const TComparisonList& list, std::size_t row) {
  auto cell = [&](std::size_t k) {
    const auto text = list.SubItem(row, k);
    return text ? std::string(*text) : std::string("-");
  };
  return std::string(list.Caption(row)) + "|" + cell(kSourceFolderItem) + "|" + cell(kMarkItem) +
         "|" + cell(kTargetFolderItem) + "|" + cell(kTargetNameItem);
}

std::vector<std::string> Pairings(const TComparisonList& list) {
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    rows.push_back(Pairing(list, row));
  }
  return rows;
}

std::vector<std::string> Compare(TRowStore& list, std::string_view source,
                                 std::string_view target) {
  TNameList sourceFolders;
  TNameList targetFolders;
  RunComparison(list, sourceFolders, targetFolders, source, target);
  return Pairings(list);
}

std::vector<std::string> Collect(std::string_view root) {
  TNameList list;
  CollectSubfolders(root, list);
  return {list.begin(), list.end()};
}

DWORD Attributes(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

std::uint64_t WriteTicks(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return 0;
  }
  return static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
         data.ftLastWriteTime.dwLowDateTime;
}

// Names of every entry in a folder, "." and ".." left out: what a copy may have left behind.
std::vector<std::string> Entries(const std::string& folder) {
  return test::ScanNames(folder, kFileMask);
}

// The drive that tools/wine-run maps to an empty folder of its own. Outside Wine there is none
// unless one is mapped (subst) and named in VELTRANE_TEST_DRIVE.
std::string TestDrive() {
  const char* drive = std::getenv("VELTRANE_TEST_DRIVE");
  return drive != nullptr ? drive : "";
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#define REQUIRE_TEST_DRIVE()                                                        \
  do {                                                                              \
    if (TestDrive().empty()) {                                                      \
      if (UnderWine()) {                                                            \
        FAIL() << "VELTRANE_TEST_DRIVE is not set: run through tools/wine-run";     \
      }                                                                             \
      GTEST_SKIP() << "no test drive mapped (set VELTRANE_TEST_DRIVE, e.g. to T:)"; \
    }                                                                               \
  } while (false)

// ---------------------------------------------------------------------------------------------
// Names: CompareStringA ignores case in the whole ANSI code page, not only in ASCII.

TEST(Win32Names, AccentedLettersMatchTheirOtherCaseButNotTheirBaseLetter) {
  EXPECT_EQ(CompareNames("\xC9t\xE9.txt", "\xE9T\xC9.TXT"), 0);  // "Été" and "éTÉ" in 1252
  EXPECT_LT(CompareNames("e.txt", "\xE9.txt"), 0);
  EXPECT_GT(CompareNames("\xE9.txt", "e.txt"), 0);
}

// The separators of time texts are the user locale's (GetLocaleInfoA). tools/wine-run's caller
// runs this once more under a German locale, naming the separators it expects.
TEST(Win32Locale, TimeTextsUseTheUserLocalesSeparators) {
  const char* expected = std::getenv("VELTRANE_EXPECT_SEPARATORS");  // date then time, e.g. ".:"
  const std::string separators = expected != nullptr ? expected : "/:";
  ASSERT_EQ(separators.size(), 2u);
  ReloadLocale();
  EXPECT_EQ(DateSeparator(), separators[0]);
  EXPECT_EQ(TimeSeparator(), separators[1]);
  const std::string date = std::string("31") + separators[0] + "12" + separators[0] + "07";
  std::string text;
  TimeText(PackDosTime(2107, 12, 31, 23, 59, 59), DateSeparator(), TimeSeparator(), text);
  EXPECT_EQ(text, date + " 23" + separators[1] + "59" + separators[1] + "58");
}

// ---------------------------------------------------------------------------------------------
// Roots given as a drive letter.

class Win32DriveRoot : public testing::TestWithParam<const char*> {};

TEST_P(Win32DriveRoot, YieldsPathsWithoutADoubledSeparator) {
  REQUIRE_TEST_DRIVE();
  TTestTree drive(TestDrive() + "\\");
  drive.File("top.txt", "top", kTen);
  drive.File("Sub/Deep/deep.txt", "deep", kTen);
  TTestTree target;
  target.File("top.txt", "top", kNine);
  target.File("Sub/Deep/deep.txt", "deep", kTen);

  const std::string root = TestDrive() + GetParam();  // "T:" or "T:\"
  const std::string sub = TestDrive() + "\\Sub";
  EXPECT_EQ(JoinPath(root, ""), TestDrive() + "\\");
  EXPECT_EQ(Collect(root), (std::vector<std::string>{sub, sub + "\\Deep"}));

  TRowStore list;
  // The top-level rows show the root as typed; the subfolders' rows the joined paths.
  EXPECT_EQ(Compare(list, root, target.Root()),
            (std::vector<std::string>{
                "top.txt|" + root + "|>|" + target.Root() + "|top.txt",
                "deep.txt|" + sub + "\\Deep|=|" + target.Path("Sub/Deep") + "|deep.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Roots, Win32DriveRoot, testing::Values("", "\\"), [](const auto& param) {
  return std::string(*param.param == '\0' ? "DriveOnly" : "DriveAndSeparator");
});

TEST(Win32DriveRoot, TopLevelRowsOfARootWithATrailingSeparatorCopyThroughTheDoubledSeparator) {
  REQUIRE_TEST_DRIVE();
  TTestTree drive(TestDrive() + "\\");
  drive.File("S/a.txt", "newer", kTen);
  drive.File("T/a.txt", "older", kNine);
  drive.File("T/b.txt", "newer", kTen);
  drive.File("S/b.txt", "older", kNine);
  const std::string source = TestDrive() + "\\S\\";
  const std::string target = TestDrive() + "\\T\\";

  TRowStore list;
  ASSERT_EQ(Compare(list, source, target),
            (std::vector<std::string>{"a.txt|" + source + "|>|" + target + "|a.txt",
                                      "b.txt|" + source + "|<|" + target + "|b.txt"}));
  SelectAll(list);
  std::vector<TSyncEvent> events;
  const TSyncReport report = Synchronise(list, [&](const TSyncEvent& e) { events.push_back(e); });
  EXPECT_EQ(report.Copied, 2u);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].From, source + "\\a.txt");
  EXPECT_EQ(events[0].To, target + "\\a.txt");
  EXPECT_EQ(events[1].From, target + "\\b.txt");
  EXPECT_EQ(events[1].To, source + "\\b.txt");
  EXPECT_EQ(drive.Read("T/a.txt"), "newer");
  EXPECT_EQ(drive.Read("S/b.txt"), "newer");
  EXPECT_EQ(Compare(list, source, target),
            (std::vector<std::string>{"a.txt|" + source + "|=|" + target + "|a.txt",
                                      "b.txt|" + source + "|=|" + target + "|b.txt"}));
}

// The worked example of a whole run, on drive-letter paths, then "Select >" and a synchronisation
// that carries attributes and the last-write time.
TEST(Win32WorkedExample, ComparesAndSynchronisesOnADrive) {
  REQUIRE_TEST_DRIVE();
  TTestTree drive(TestDrive() + "\\");
  const std::int64_t day = LocalTime(2025, 6, 2, 0, 0, 0);
  drive.File("S/a.txt", "source a", day + 10 * 3600 + 2);
  drive.File("S/b.txt", "b", day);
  drive.File("S/Sub/c.txt", "c", day + 3600);
  drive.File("S/Sub/g.txt", "g", day);
  drive.File("T/a.txt", "target a", day + 9 * 3600);
  drive.File("T/d.txt", "d", day);
  drive.File("T/Sub/c.txt", "c", day + 3600);
  drive.File("T/Sub/e.txt", "e", day);
  drive.File("T/Old/f.txt", "f", day);
  drive.SetAttributes("S/a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  const std::string s = TestDrive() + "\\S";
  const std::string t = TestDrive() + "\\T";

  TRowStore list;
  // On a folder scan that yields c.txt before g.txt, as Wine's and NTFS's do for these names.
  EXPECT_EQ(Compare(list, s, t), (std::vector<std::string>{
                                     "a.txt|" + s + "|>|" + t + "|a.txt",
                                     "b.txt|" + s + "|-|-|-",
                                     "|||" + t + "|d.txt",
                                     "c.txt|" + s + "\\Sub|=|" + t + "\\Sub|c.txt",
                                     "g.txt|" + s + "\\Sub|-|-|-",
                                     "|||" + t + "\\Old|f.txt",
                                 }));
  SelectNewerSource(list);
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    EXPECT_EQ(list.Ticked(row), row == 0) << row;
  }
  const TSyncReport report = Synchronise(list);
  EXPECT_EQ(report.Copied, 1u);
  EXPECT_EQ(report.Failed, 0u);
  EXPECT_EQ(drive.Read("T/a.txt"), "source a");
  EXPECT_EQ(Attributes(t + "\\a.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(WriteTicks(t + "\\a.txt"), WriteTicks(s + "\\a.txt"));

  Compare(list, s, t);
  EXPECT_EQ(Pairing(list, 0), "a.txt|" + s + "|=|" + t + "|a.txt");
  EXPECT_EQ(*list.SubItem(0, 2), *list.SubItem(0, 4));  // the same time text on both sides
}

// ---------------------------------------------------------------------------------------------
// Lookups: the file system's own matching, which includes case and 8.3 aliases.

TEST(Win32Lookup, AShortAliasFindsTheLongNamedFile) {
  TTestTree tree;
  tree.File("A Long File Name.text", "abc");
  char shortPath[MAX_PATH];
  const DWORD length =
      GetShortPathNameA(tree.Path("A Long File Name.text").c_str(), shortPath, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::string alias(shortPath, length);
  ASSERT_EQ(alias.find(' '), std::string::npos) << alias;  // really the 8.3 form
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(alias, rec)) << alias;
  EXPECT_EQ(rec.Name, "A Long File Name.text");
  EXPECT_EQ(rec.Size, 3u);
}

// ---------------------------------------------------------------------------------------------
// Scans: what FindFirstFileA reports, turned into entries.

// FileTimeToDosDateTime under Wine goes wrong from 2038 on; the scan must not.
TEST(Win32Scan, PacksTheLateYearsOfThePackedRange) {
  TTestTree tree;
  for (const int year : {2037, 2038, 2044, 2050, 2107}) {
    tree.File(std::to_string(year), "", LocalTime(year, 12, 31, 12, 0, 0));
  }
  TFolderScan scan(tree.Root(), kFileMask);
  TSearchRec rec;
  int seen = 0;
  while (scan.Next(rec)) {
    ++seen;
    EXPECT_EQ(rec.Time, PackDosTime(std::stoi(rec.Name), 12, 31, 12, 0, 0)) << rec.Name;
  }
  EXPECT_EQ(seen, 5);
}

TEST(Win32Scan, AttributesBeyondTheSixEntryBitsAreDropped) {
  TTestTree tree;
  tree.File("a.txt");
  tree.SetAttributes("a.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_READONLY);
  TSearchRec rec;
  ASSERT_TRUE(LookupFile(tree.Path("a.txt"), rec));
  EXPECT_EQ(rec.Attr & ~std::uint32_t{0x3F}, 0u);
  EXPECT_NE(rec.Attr & faReadOnly, 0u);
}

// ---------------------------------------------------------------------------------------------
// The safe copy with Win32 file calls.

struct TCarryCase {
  const char* Name;
  DWORD Attributes;
};

class Win32CopyCarries : public testing::TestWithParam<TCarryCase> {};

TEST_P(Win32CopyCarries, AttributesAndTheExactLastWriteTime) {
  TTestTree tree;
  const std::string from = tree.File("from/a.txt", "contents", kTen);
  const std::string to = tree.File("to/a.txt", "old", kNine);
  tree.SetAttributes("from/a.txt", GetParam().Attributes);
  ASSERT_FALSE(CopyFileSafely(from, to));
  EXPECT_EQ(tree.Read("to/a.txt"), "contents");
  EXPECT_EQ(Attributes(to), Attributes(from));
  EXPECT_EQ(WriteTicks(to), WriteTicks(from));
  EXPECT_EQ(Entries(tree.Path("to")), std::vector<std::string>{"a.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32CopyCarries,
    testing::Values(TCarryCase{"Plain", FILE_ATTRIBUTE_NORMAL},
                    TCarryCase{"Archive", FILE_ATTRIBUTE_ARCHIVE},
                    TCarryCase{"ReadOnly", FILE_ATTRIBUTE_READONLY},
                    TCarryCase{"Hidden", FILE_ATTRIBUTE_HIDDEN},
                    TCarryCase{"SystemAndArchive", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE}),
    [](const auto& named) { return std::string(named.param.Name); });

TEST(Win32Copy, AFolderInTheDestinationsPlaceIsRefused) {
  TTestTree tree;
  const std::string from = tree.File("from.txt", "new", kTen);
  const std::string to = tree.Folder("to/a.txt");
  EXPECT_EQ(CopyFileSafely(from, to), TCopyError::DestinationNotAFile);
  EXPECT_EQ(Attributes(to) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(Entries(tree.Path("to")).empty());
}

TEST(Win32Copy, ASourceThatAnotherProgramIsWritingIsNotCopied) {
  TTestTree tree;
  const std::string from = tree.File("from.txt", "half", kTen);
  const std::string to = tree.File("to/a.txt", "old", kNine);
  const HANDLE writer =
      CreateFileA(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::error_code error = CopyFileSafely(from, to);
  CloseHandle(writer);
  EXPECT_EQ(error, std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
  EXPECT_EQ(tree.Read("to/a.txt"), "old");
  EXPECT_EQ(Entries(tree.Path("to")), std::vector<std::string>{"a.txt"});
}

TEST(Win32Copy, ADestinationThatCannotBeReplacedKeepsItsContentsAndNoTemporaryFile) {
  TTestTree tree;
  const std::string from = tree.File("from.txt", "new", kTen);
  const std::string to = tree.File("to/a.txt", "old", kNine);
  // Open without FILE_SHARE_DELETE: the rename over it must fail after the copy is written.
  const HANDLE reader =
      CreateFileA(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const std::error_code error = CopyFileSafely(from, to);
  CloseHandle(reader);
  EXPECT_TRUE(error);
  EXPECT_EQ(tree.Read("to/a.txt"), "old");
  EXPECT_EQ(Entries(tree.Path("to")), std::vector<std::string>{"a.txt"});
}

TEST(Win32Copy, AMissingSourceOrFolderFails) {
  TTestTree tree;
  const std::string from = tree.File("from.txt", "new", kTen);
  EXPECT_EQ(CopyFileSafely(tree.Path("missing.txt"), tree.Path("a.txt")),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(CopyFileSafely(from, tree.Path("gone/a.txt")), std::errc::no_such_file_or_directory);
  EXPECT_EQ(CopyFileSafely(tree.Folder("dir"), tree.Path("a.txt")), TCopyError::SourceNotAFile);
}

// ---------------------------------------------------------------------------------------------
// A double-byte code page (932): a trailing byte with the code of '\' is part of its character.
// tools/wine-run's caller runs these under a Japanese locale (see cmake/win32-gtest.cmake);
// elsewhere they are skipped unless VELTRANE_EXPECT_DBCS asks for them.

bool DoubleByteCodePage() {
  return IsDBCSLeadByte(0x95) != 0;
}

#define REQUIRE_DOUBLE_BYTE_CODE_PAGE()                                  \
  do {                                                                   \
    if (!DoubleByteCodePage()) {                                         \
      if (std::getenv("VELTRANE_EXPECT_DBCS") != nullptr) {              \
        FAIL() << "code page " << GetACP() << " is not double-byte";     \
      }                                                                  \
      GTEST_SKIP() << "needs a double-byte ANSI code page, such as 932"; \
    }                                                                    \
  } while (false)

// "表" in code page 932: lead byte 0x95, trailing byte 0x5C, the code of '\'.
constexpr const char* kTable = "\x95\x5C";

TEST(Win32DoubleByte, ATrailingByteWithTheSeparatorsCodeIsNoSeparator) {
  REQUIRE_DOUBLE_BYTE_CODE_PAGE();
  const std::string folder = std::string("C:\\") + kTable;
  EXPECT_FALSE(EndsWithSeparator(folder));
  EXPECT_EQ(JoinPath(folder, "a.txt"), folder + "\\a.txt");
  EXPECT_EQ(JoinPath(folder + "\\", "a.txt"), folder + "\\a.txt");
  EXPECT_EQ(JoinPath(folder, ""), folder + "\\");
  // A lead byte with nothing after it is a character of its own, not half of one.
  EXPECT_FALSE(EndsWithSeparator("C:\\\x95"));
  EXPECT_TRUE(EndsWithSeparator(std::string("\x95\x5C\x5C")));
}

TEST(Win32DoubleByte, FoldersAndFilesNamedSoAreComparedAndCopied) {
  REQUIRE_DOUBLE_BYTE_CODE_PAGE();
  TTestTree tree;
  const std::string name = std::string(kTable) + ".txt";
  tree.File(std::string("S/") + kTable + "/" + name, "new", kTen);
  tree.File(std::string("T/") + kTable + "/" + name, "old", kNine);
  const std::string s = tree.Path(std::string("S/") + kTable);
  const std::string t = tree.Path(std::string("T/") + kTable);
  EXPECT_EQ(Collect(tree.Path("S")), std::vector<std::string>{s});
  TRowStore list;
  EXPECT_EQ(Compare(list, tree.Path("S"), tree.Path("T")),
            (std::vector<std::string>{name + "|" + s + "|>|" + t + "|" + name}));
  SelectAll(list);
  // The trailing byte 0x5C in the name is no separator, so the name is no path.
  EXPECT_EQ(Synchronise(list).Copied, 1u);
  EXPECT_EQ(tree.Read(std::string("T/") + kTable + "/" + name), "new");
  EXPECT_EQ(Entries(t), std::vector<std::string>{name});
}

// ---------------------------------------------------------------------------------------------
// Ctrl+C on the console during a sync, at a moment drawn anew for each run, from before the first
// copy to after the last: veltrane-cli.exe ends as Ctrl+C ends a program, every file is its old
// self or a complete copy with its source's contents, and no temporary file is left. The event
// is a real one, sent to every process on a console of the test's own (Wine cannot send
// Ctrl+Break, and the console's closing cannot be sent at all; they reach the same handler).

// The veltrane-cli.exe beside this test's build.
std::string CliProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.erase(folder.find_last_of('\\'));  // ...\tests
  folder.erase(folder.find_last_of('\\') + 1);
  return folder + "cli\\veltrane-cli.exe";
}

// The test's own console, on which Ctrl+C reaches the program started on it; the test itself
// takes the event as handled and goes on.
BOOL WINAPI KeepRunning(DWORD) {
  return TRUE;
}

void UseConsoleOfOurOwn() {
  static const bool made = [] {
    FreeConsole();
    return AllocConsole() != 0 && SetConsoleCtrlHandler(KeepRunning, TRUE) != 0;
  }();
  ASSERT_TRUE(made);
}

// Files that only a sync's temporary names have, anywhere below `folder`.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return found;
  }
  do {
    const std::string name = data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (name != "." && name != "..") {
        for (std::string& inner : Temporaries(folder + "\\" + name)) {
          found.push_back(std::move(inner));
        }
      }
    } else if (name.rfind('~', 0) == 0) {  // ~veltrane-PID-N.tmp, or its short form
      found.push_back(folder + "\\" + name);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

TEST(Win32Console, CtrlCDuringASyncLeavesEveryFileWholeAndNoTemporaryFile) {
  UseConsoleOfOurOwn();
  const std::string program = CliProgram();
  ASSERT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << program;
  const test::TNewerSourcePair pair{12, 3, std::size_t{6} << 20, LocalTime(2026, 9, 1, 8, 0, 0),
                                    LocalTime(2026, 9, 2, 8, 0, 0)};
  std::mt19937 moments(20270102);
  int interrupted = 0;
  for (int run = 0; run < 10; ++run) {
    TTestTree tree;
    pair.Make(tree);
    std::string command =
        "\"" + program + "\" sync --all \"" + tree.Path("S") + "\" \"" + tree.Path("T") + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    CloseHandle(nul);
    Sleep(std::uniform_int_distribution<DWORD>(0, 600)(moments));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(status == STATUS_CONTROL_C_EXIT || status == 0) << std::hex << status;
    interrupted += status == STATUS_CONTROL_C_EXIT ? 1 : 0;

    EXPECT_EQ(Temporaries(tree.Root()), std::vector<std::string>()) << "run " << run;
    EXPECT_EQ(pair.Torn(tree), std::vector<std::string>()) << "run " << run;
  }
  EXPECT_GT(interrupted, 0) << "no run was interrupted: the moments miss the sync";
}

// ---------------------------------------------------------------------------------------------
// A copy lands in the folder the comparison saw: another folder put in the place of a paired one
// after the comparison fails the rows whose files it would take, in the source or the target, and
// nothing is written through it.

struct TFolderSwap {
  const char* Name;
  const char* Side;  // "S" or "T": where the paired folder is replaced by Elsewhere
};

class Win32FolderSwap : public testing::TestWithParam<TFolderSwap> {};

TEST_P(Win32FolderSwap, ByAnotherFolderFailsTheRowsOfTheFolderAndWritesNothingThroughIt) {
  const TFolderSwap& swap = GetParam();
  const std::int64_t kOld = LocalTime(2026, 9, 1, 8, 0, 0);
  const std::int64_t kNew = LocalTime(2026, 9, 2, 8, 0, 0);
  TTestTree tree;
  tree.File("S/Sub/f.txt", "source wins", kNew);
  tree.File("T/Sub/f.txt", "old target", kOld);
  tree.File("S/top.txt", "source wins", kNew);
  tree.File("T/top.txt", "old target", kOld);
  tree.File("Elsewhere/f.txt", "not to be touched", kOld);
  TRowStore list;
  TNameList sourceFolders;
  TNameList targetFolders;
  RunComparison(list, sourceFolders, targetFolders, tree.Path("S"), tree.Path("T"));
  const std::string side = swap.Side;
  ASSERT_TRUE(MoveFileA(tree.Path(side + "/Sub").c_str(), tree.Path(side + "/Sub-moved").c_str()));
  ASSERT_TRUE(MoveFileA(tree.Path("Elsewhere").c_str(), tree.Path(side + "/Sub").c_str()));
  SelectAll(list);
  std::vector<TSyncEvent> failed;
  const TSyncReport report = Synchronise(list, [&](const TSyncEvent& event) {
    if (event.Outcome != TSyncOutcome::Copied) {
      failed.push_back(event);
    }
  });
  EXPECT_EQ(report.Copied, 1u);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Reason, TCopyError::DestinationFolderChanged);
  EXPECT_EQ(tree.Read("T/top.txt"), "source wins");
  EXPECT_EQ(tree.Read(side + "/Sub/f.txt"), "not to be touched");
  EXPECT_EQ(tree.Read(side + "/Sub-moved/f.txt"), side == "S" ? "source wins" : "old target");
  EXPECT_EQ(Temporaries(tree.Root()), std::vector<std::string>());
}

// Directory links are left out: those Wine makes here do not resolve, so the copy fails on the
// missing folder before any identity is asked.
const TFolderSwap kFolderSwaps[] = {
    {"Target", "T"},
    {"Source", "S"},
};

INSTANTIATE_TEST_SUITE_P(Swaps, Win32FolderSwap, testing::ValuesIn(kFolderSwaps),
                         [](const auto& named) { return std::string(named.param.Name); });

}  // namespace
}  // namespace veltrane
