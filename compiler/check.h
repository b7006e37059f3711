// Bot check: reads a bot's settings, source list, sources and data file, as
// the compile tool and the engine would, writes nothing, and lists every
// fault found, each at the file and line where the author can fix it:
//
// - errors: what fails the compile (all of it, not only the first fault) and
//   settings that name files the tools cannot open;
// - warnings: what compiles but cannot work as written: patterns and
//   that-conditions no input can match, unknown tags, elements left open or
//   closed twice, <star/> without a wildcard, duplicate and unreachable
//   categories, <srai> texts nothing but a lone wildcard answers, predicates
//   read but never set, <name/> in a pattern with a bot name that is not
//   upper case, and settings lines that do not say what they seem to.
//
// Runs in the bot folder, like the compile tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orven {

class TextOverlay;

enum class Severity { error, warning };

struct Finding {
  std::string file;  // as the settings and the source list name it; the settings file by its path
  long line = 0;     // 0: the file as a whole
  Severity severity = Severity::warning;
  std::string text;
};

struct CheckReport {
  std::vector<Finding> findings;  // in source order: settings, source list, sources in list order
  int errors = 0;
  int warnings = 0;
};

// Checks the bot whose settings file is `settings_path`, in the bot folder
// `folder` (empty: the working folder), whose name is `bot_folder` (the
// compile tool's paths stand behind "kavrel/" or "`bot_folder`/" and are
// taken from `folder`; findings name them as the tool does). With `overlay`,
// every file it holds a text for is read from there instead of the disk (an
// editor's unsaved buffers).
CheckReport check_bot(const std::string& settings_path, std::string_view bot_folder, const std::string& folder = {},
                      const TextOverlay* overlay = nullptr);

// The report as `orven check` prints it: one line a finding,
// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT", then a summary
// line such as "2 errors, 1 warning".
std::string format_report(const CheckReport& report);

}  // namespace orven
