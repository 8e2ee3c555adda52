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

namespace veltrane {

namespace {

constexpr std::string_view kUsage =
    "usage: veltrane-cli compare SOURCE TARGET | veltrane-cli sync [--all] [--newer-source] "
    "[--newer-target] SOURCE TARGET";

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
