#include "cli_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "comparison_run.h"
#include "escape.h"
#include "folder_failures.h"
#include "join_path.h"
#include "name_list.h"
#include "platform.h"
#include "row_store.h"
#include "synchronise.h"
#include "veltrane_version.h"

namespace veltrane {

namespace {

constexpr std::string_view kUsage =
    "usage: veltrane-cli compare [--] SOURCE TARGET | veltrane-cli sync [--all] [--newer-source] "
    "[--newer-target] [--] SOURCE TARGET";

constexpr std::string_view kHelp =
    "usage: veltrane-cli compare [--] SOURCE TARGET\n"
    "       veltrane-cli sync [--all] [--newer-source] [--newer-target] [--] SOURCE TARGET\n"
    "       veltrane-cli --help | --version\n"
    "\n"
    "Compares two folder trees file by file and copies the newer copy of each ticked file over\n"
    "the older one.\n"
    "\n"
    "  compare         print one line per row: the file name and each cell, separated by TAB\n"
    "  sync            compare, tick rows as the options say (in their order), copy, and print\n"
    "                  one line per ticked row marked > or <: copied, skipped or failed\n"
    "  --all           tick every row (Select All)\n"
    "  --newer-source  tick the rows marked > (Select >): the source copy is newer\n"
    "  --newer-target  tick the rows marked < (Select <): the target copy is newer\n"
    "  --              end of options: a root after it may begin with -\n"
    "\n"
    "sync without options ticks nothing and copies nothing. Files are never deleted, moved or\n"
    "renamed, and a file changed since the comparison is skipped.\n"
    "\n"
    "Exit status: 0 done; 1 a folder could not be read (each is named on stderr), a copy\n"
    "failed, or a folder copied into could not be flushed to disk; 2 a usage error or output\n"
    "that could not be written.\n"
    "See veltrane-cli(1).\n";

// --help and --version among the options (before any "--") answer and end the run.
std::string_view InfoRequest(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      return arg;
    }
  }
  return {};
}

enum class TSelection { All, NewerSource, NewerTarget };

struct TCommand {
  bool Sync = false;
  std::vector<TSelection> Selections;
  std::string Source;
  std::string Target;
};

struct TUsageError {
  std::string Message;
};

TCommand ParseArguments(int argc, const char* const* argv) {
  if (argc < 2) {
    throw TUsageError{"no command given"};
  }
  TCommand command;
  const std::string_view verb = argv[1];
  if (verb == "sync") {
    command.Sync = true;
  } else if (verb != "compare") {
    throw TUsageError{"unknown command '" + std::string(verb) + "'"};
  }
  std::vector<std::string> roots;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (command.Sync && arg == "--all") {
        command.Selections.push_back(TSelection::All);
      } else if (command.Sync && arg == "--newer-source") {
        command.Selections.push_back(TSelection::NewerSource);
      } else if (command.Sync && arg == "--newer-target") {
        command.Selections.push_back(TSelection::NewerTarget);
      } else {
        throw TUsageError{"unknown option '" + std::string(arg) + "' for " + std::string(verb)};
      }
      continue;
    }
    roots.emplace_back(arg);
  }
  if (roots.size() != 2) {
    throw TUsageError{"expected a SOURCE and a TARGET folder, got " + std::to_string(roots.size()) +
                      (roots.size() == 1 ? " path" : " paths")};
  }
  if (roots[0].empty() || roots[1].empty()) {
    throw TUsageError{std::string(roots[0].empty() ? "SOURCE" : "TARGET") + " is empty"};
  }
  command.Source = std::move(roots[0]);
  command.Target = std::move(roots[1]);
  return command;
}

// A root that is not a readable folder is compared as an empty one; the user hears of it.
// Returns whether it was noted as unreadable.
bool NoteMissingRoot(std::FILE* err, std::string_view role, const std::string& root) {
  const char* what = nullptr;
  const TFolderState state = ProbeFolder(root);
  switch (state) {
    case TFolderState::Readable:
      return false;
    case TFolderState::Unreadable:
      what = "' cannot be read; it is compared as an empty folder\n";
      break;
    case TFolderState::NotAFolder:
      what = "' is not a folder; it is compared as an empty folder\n";
      break;
    case TFolderState::Missing:
      what = "' does not exist; it is compared as an empty folder\n";
      break;
  }
  std::string note = "veltrane-cli: note: ";
  note.append(role).append(" '");
  AppendEscaped(note, root);
  note.append(what);
  std::fputs(note.c_str(), err);
  return state == TFolderState::Unreadable;
}

// Writes a note of one folder on stderr: `before`, the folder, `after`, and the reason.
void NoteFolder(std::FILE* err, std::string_view before, const TFolderFailure& folder,
                std::string_view after) {
  std::string note = "veltrane-cli: note: ";
  note.append(before);
  AppendEscaped(note, folder.Folder);
  note.append(after).append(": ");
  AppendEscaped(note, folder.Reason.message());
  note.push_back('\n');
  std::fputs(note.c_str(), err);
}

// Thrown from the sync's report when the output cannot be written: the sync then starts no more
// copies, and those under way end as they would.
struct TOutputFailed {};

// Collects output and writes it, in large blocks or a line at a time. After the first write that
// fails nothing more is written, and Failed() says why.
class TOutput {
 public:
  enum class TFlush { Blocks, Lines };
  TOutput(std::FILE* out, TFlush flush) : out_(out), flush_(flush) { buffer_.reserve(kBlock * 2); }
  ~TOutput() { Flush(); }
  std::string& Line() { return buffer_; }
  void EndLine() {
    buffer_.push_back('\n');
    if (flush_ == TFlush::Lines || buffer_.size() >= kBlock) {
      Flush();
    }
  }
  void Flush() {
    if (error_ == 0 && (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size() ||
                        (flush_ == TFlush::Lines && std::fflush(out_) != 0))) {
      error_ = errno != 0 ? errno : EIO;
    }
    buffer_.clear();
  }
  // Flushes what is left; the errno value of the first failed write, or 0.
  int Finish() {
    Flush();
    if (error_ == 0 && (std::fflush(out_) != 0 || std::ferror(out_) != 0)) {
      error_ = errno != 0 ? errno : EIO;
    }
    return error_;
  }
  bool Failed() const { return error_ != 0; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::FILE* out_;
  TFlush flush_;
  std::string buffer_;
  int error_ = 0;
};

// The cells of the row being printed, and per column the bytes of the last cell found to need
// no escape. The store gives the rows of one folder the same bytes for its folder texts, which
// are most of a row's bytes: they are checked once for the folder, not once a row. The rows are
// not changed while they are printed, so the same bytes still need none.
struct TRowCells {
  std::vector<std::string_view> Texts;
  std::string_view Plain[kColumnCount];

  bool IsPlain(std::size_t column, std::string_view cell) {
    if (column < kColumnCount && cell.data() == Plain[column].data() &&
        cell.size() == Plain[column].size()) {
      return true;
    }
    if (!FieldIsPlain(cell)) {
      return false;
    }
    if (column < kColumnCount) {
      Plain[column] = cell;
    }
    return true;
  }
};

// Appends a row's cells to `line`, separated by TABs, without the line's end. Nearly every cell
// needs no escape and is copied out as it is.
void AppendRow(std::string& line, const TRowStore& rows, std::size_t row, TRowCells& cells) {
  rows.Cells(row, cells.Texts);
  for (std::size_t k = 0; k < cells.Texts.size(); ++k) {
    if (k > 0) {
      line.push_back('\t');
    }
    const std::string_view text = cells.Texts[k];
    if (cells.IsPlain(k, text)) {
      line.append(text);
    } else {
      AppendEscaped(line, text);
    }
  }
}

// The rows go out in the output's blocks, formatted on this thread as they are written.
void PrintRows(const TRowStore& rows, TOutput& output) {
  TRowCells cells;
  for (std::size_t row = 0; row < rows.RowCount(); ++row) {
    AppendRow(output.Line(), rows, row, cells);
    output.EndLine();
    if (output.Failed()) {
      throw TOutputFailed{};
    }
  }
}

int RunSync(TRowStore& rows, const TCommand& command, TOutput& output, std::FILE* err) {
  for (const TSelection selection : command.Selections) {
    switch (selection) {
      case TSelection::All:
        SelectAll(rows);
        break;
      case TSelection::NewerSource:
        SelectNewerSource(rows);
        break;
      case TSelection::NewerTarget:
        SelectNewerTarget(rows);
        break;
    }
  }
  const TSyncReport report = Synchronise(rows, [&](const TSyncEvent& event) {
    std::string& line = output.Line();
    line.append(OutcomeWord(event.Outcome)).push_back('\t');
    AppendEscaped(line, event.From);
    line.push_back('\t');
    AppendEscaped(line, event.To);
    if (event.Outcome != TSyncOutcome::Copied) {
      line.push_back('\t');
      AppendEscaped(line, event.Detail.empty() ? event.Reason.message()
                                               : event.Reason.message() + "; " + event.Detail);
    }
    output.EndLine();
    if (output.Failed()) {
      throw TOutputFailed{};
    }
  });
  output.Line().append(std::to_string(report.Copied) + " copied, " +
                       std::to_string(report.Skipped) + " skipped, " +
                       std::to_string(report.Failed) + " failed");
  output.EndLine();
  // A copy is safe from a power cut only once its folder is on disk too.
  for (const TFolderFailure& folder : report.FoldersNotFlushed) {
    NoteFolder(err, "the copies into folder '", folder,
               "' may not be on disk yet: it could not be flushed");
  }
  return report.Failed == 0 && report.FoldersNotFlushed.empty() ? 0 : 1;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  if (const std::string_view request = InfoRequest(argc, argv); !request.empty()) {
    if (request == "--version") {
      std::fputs("veltrane-cli " VELTRANE_VERSION "\n", out);
    } else {
      std::fwrite(kHelp.data(), 1, kHelp.size(), out);
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0 ? 0 : 2;
  }
  TCommand command;
  try {
    command = ParseArguments(argc, argv);
  } catch (const TUsageError& error) {
    std::fprintf(err, "veltrane-cli: %s (%.*s)\n", error.Message.c_str(),
                 static_cast<int>(kUsage.size()), kUsage.data());
    return 2;
  }
  const bool sourceNoted = NoteMissingRoot(err, "source root", command.Source);
  const bool targetNoted = NoteMissingRoot(err, "target root", command.Target);

  // Only a sync copies, and only a copy checks the folders' identities.
  TRowStore rows(command.Sync ? TFolderIdentities::Kept : TFolderIdentities::NotKept);
  TNameList sourceFolders;
  TNameList targetFolders;
  std::vector<TFolderFailure> unreadable;
  {
    const TReadFailures failures;
    RunComparison(rows, sourceFolders, targetFolders, command.Source, command.Target);
    unreadable = failures.Folders();
  }
  // The rows show such a folder as empty, or as far as it was read: a script must hear of it.
  for (const TFolderFailure& folder : unreadable) {
    const auto isRoot = [&](const std::string& root) {
      return folder.Folder == root || folder.Folder == JoinPath(root, "");
    };
    if (!(sourceNoted && isRoot(command.Source)) && !(targetNoted && isRoot(command.Target))) {
      NoteFolder(err, "folder '", folder,
                 "' could not be read; it is compared as far as it was read");
    }
  }

  int status = unreadable.empty() && !sourceNoted && !targetNoted ? 0 : 1;
  // A sync's lines go out as each row ends, so a run that is cut off shows how far it came.
  TOutput output(out, command.Sync ? TOutput::TFlush::Lines : TOutput::TFlush::Blocks);
  try {
    if (command.Sync) {
      status = std::max(status, RunSync(rows, command, output, err));
    } else {
      PrintRows(rows, output);
    }
  } catch (const TOutputFailed&) {
    // Reported below, as every write error is.
  }
  // A script must not take a cut-off listing for a whole one.
  if (const int error = output.Finish(); error != 0) {
    std::fprintf(err, "veltrane-cli: cannot write the output: %s\n", std::strerror(error));
    return 2;
  }
  return status;
}

}  // namespace veltrane
