// Commands of <system> elements, run by /bin/sh.
//
// Only the template's own text is command text. Each piece that came from the
// conversation (marked by the evaluator) reaches the shell as a positional
// parameter, quoted as a whole wherever it stands: outside quotes, inside
// double or single quotes of the template's text, inside a "$(...)" or
// "`...`" command substitution (which start their own quoting), behind a
// backslash (which stays a backslash) or behind a "$" (which stays a dollar
// sign). So no byte of it can end, chain, redirect or expand anything.
//
// The exception is a piece inside a "$((...))" arithmetic expansion (also
// within a command substitution there), which some shells evaluate even when
// quoted: it is written into the command as it is when it is an integer (an
// optional sign and digits) and as "0" otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

struct ShellCommand {
  std::string script;             // for sh -c
  std::vector<std::string> args;  // $1, $2, ...
};

// Builds the command from `text`, whose bytes with a non-zero `conversation`
// mark came from the conversation.
ShellCommand build_shell_command(std::string_view text, const std::uint8_t* conversation);

inline constexpr const char* kShell = "/bin/sh";

// Runs the command through `shell` (the engine always uses kShell; tests name
// other shells) and waits for it; its output is not captured and its status
// is ignored.
void run_shell_command(const ShellCommand& command, const char* shell = kShell);

}  // namespace orven
