#include "cli_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "comparison_run.h"
#include "escape.h"
#include "name_list.h"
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
    "Exit status: 0 done, 1 a copy failed, 2 a usage error or output that could not be written.\n"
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
void NoteMissingRoot(std::FILE* err, std::string_view role, const std::string& root) {
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::u8path(root), error)) {
    return;
  }
  std::string note = "veltrane-cli: note: ";
  note.append(role).append(" '");
  AppendEscaped(note, root);
  note.append(std::filesystem::exists(std::filesystem::u8path(root), error)
                  ? "' is not a folder; it is compared as an empty folder\n"
                  : "' does not exist; it is compared as an empty folder\n");
  std::fputs(note.c_str(), err);
}

// Collects output and writes it in large blocks.
class TOutput {
 public:
  explicit TOutput(std::FILE* out) : out_(out) { buffer_.reserve(kBlock * 2); }
  ~TOutput() { Flush(); }
  std::string& Line() { return buffer_; }
  void EndLine() {
    buffer_.push_back('\n');
    if (buffer_.size() >= kBlock) {
      Flush();
    }
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::FILE* out_;
  std::string buffer_;
};

void PrintRows(const TRowStore& rows, TOutput& output) {
  for (std::size_t row = 0; row < rows.RowCount(); ++row) {
    std::string& line = output.Line();
    AppendEscaped(line, rows.Caption(row));
    for (std::size_t k = 0; k < rows.SubItemCount(row); ++k) {
      line.push_back('\t');
      AppendEscaped(line, *rows.SubItem(row, k));
    }
    output.EndLine();
  }
}

std::string_view OutcomeWord(TSyncOutcome outcome) {
  switch (outcome) {
    case TSyncOutcome::Copied:
      return "copied";
    case TSyncOutcome::Skipped:
      return "skipped";
    case TSyncOutcome::Failed:
      return "failed";
  }
  return "";
}

int RunSync(TRowStore& rows, const TCommand& command, TOutput& output) {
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
    if (event.Outcome == TSyncOutcome::Failed) {
      line.push_back('\t');
      AppendEscaped(line, event.Reason.message());
    }
    output.EndLine();
  });
  output.Line().append(std::to_string(report.Copied) + " copied, " +
                       std::to_string(report.Skipped) + " skipped, " +
                       std::to_string(report.Failed) + " failed");
  output.EndLine();
  return report.Failed == 0 ? 0 : 1;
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
  NoteMissingRoot(err, "source root", command.Source);
  NoteMissingRoot(err, "target root", command.Target);

  TRowStore rows;
  TNameList sourceFolders;
  TNameList targetFolders;
  RunComparison(rows, sourceFolders, targetFolders, command.Source, command.Target);

  int status = 0;
  {
    TOutput output(out);
    if (command.Sync) {
      status = RunSync(rows, command, output);
    } else {
      PrintRows(rows, output);
    }
  }
  // A script must not take a cut-off listing for a whole one.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    std::fprintf(err, "veltrane-cli: cannot write the output: %s\n", std::strerror(errno));
    return 2;
  }
  return status;
}

}  // namespace veltrane
