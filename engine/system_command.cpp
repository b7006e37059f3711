#include "engine/system_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace orven {

ShellCommand build_shell_command(std::string_view text, const std::uint8_t* conversation) {
  enum class Quote { none, single, double_ };
  ShellCommand command;
  Quote quote = Quote::none;
  std::size_t i = 0;
  while (i < text.size()) {
    if (conversation[i]) {
      std::size_t end = i;
      while (end < text.size() && conversation[end]) ++end;
      std::string piece(text.substr(i, end - i));
      piece.erase(std::remove(piece.begin(), piece.end(), '\0'), piece.end());
      command.args.push_back(std::move(piece));
      std::string param = "${" + std::to_string(command.args.size()) + "}";
      switch (quote) {
        case Quote::none: command.script += "\"" + param + "\""; break;
        case Quote::double_: command.script += param; break;
        case Quote::single: command.script += "'\"" + param + "\"'"; break;
      }
      i = end;
      continue;
    }
    char c = text[i];
    if (c == '\0') {
      ++i;
      continue;
    }
    command.script += c;
    // Follow the template's own quoting, so each parameter is quoted right.
    if (quote == Quote::single) {
      if (c == '\'') quote = Quote::none;
    } else if (c == '\\' && i + 1 < text.size()) {
      // An escaped character of the template stays escaped; a backslash in
      // front of a conversation piece stays a backslash and escapes nothing.
      if (conversation[i + 1])
        command.script += '\\';
      else
        command.script += text[++i];
    } else if (c == '"') {
      quote = quote == Quote::double_ ? Quote::none : Quote::double_;
    } else if (c == '\'' && quote == Quote::none) {
      quote = Quote::single;
    }
    ++i;
  }
  return command;
}

void run_shell_command(const ShellCommand& command) {
  std::vector<char*> argv;
  std::string sh = "/bin/sh", dash_c = "-c", name = "orven";
  argv.push_back(sh.data());
  argv.push_back(dash_c.data());
  std::string script = command.script;
  argv.push_back(script.data());
  argv.push_back(name.data());
  std::vector<std::string> args = command.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orven
