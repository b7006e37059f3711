#include "engine/system_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace orven {
namespace {

enum class Quote { none, single, double_ };

// Where the shell is while it reads the template's own text: the outermost
// command, a "$(...)" command substitution or a "`...`" one. Each opens a new
// command with its own quoting.
enum class Frame { top, parens, backticks };

struct Context {
  Frame frame;
  Quote quote;
  int open_parens;  // "(" inside a "$(...)" still waiting for its ")"
};

// Inside n levels of backticks the shell takes one level of backslashes away
// before it reads the inner command: a backslash meant for the inner command
// is written 2^n times.
std::string backslashes(const std::vector<Context>& stack) {
  std::size_t count = 1;
  for (const Context& c : stack)
    if (c.frame == Frame::backticks) count *= 2;
  return std::string(count, '\\');
}

}  // namespace

ShellCommand build_shell_command(std::string_view text, const std::uint8_t* conversation) {
  ShellCommand command;
  std::vector<Context> stack{{Frame::top, Quote::none, 0}};
  // The script ends with a "$" of the template that the shell would read
  // together with what follows it.
  bool open_dollar = false;
  std::size_t i = 0;
  while (i < text.size()) {
    Context& here = stack.back();
    if (conversation[i]) {
      std::size_t end = i;
      while (end < text.size() && conversation[end]) ++end;
      std::string piece(text.substr(i, end - i));
      piece.erase(std::remove(piece.begin(), piece.end(), '\0'), piece.end());
      command.args.push_back(std::move(piece));
      if (open_dollar) {
        // "$" followed by the parameter would expand "$$" or "${"; the
        // template's "$" stays a plain dollar sign.
        command.script.pop_back();
        command.script += backslashes(stack) + "$";
        open_dollar = false;
      }
      std::string param = "${" + std::to_string(command.args.size()) + "}";
      switch (here.quote) {
        case Quote::none:
          command.script += "\"" + param + "\"";
          break;
        case Quote::double_:
          command.script += param;
          break;
        case Quote::single:
          command.script += "'\"" + param + "\"'";
          break;
      }
      i = end;
      continue;
    }
    char c = text[i++];
    if (c == '\0') continue;
    open_dollar = false;
    command.script += c;
    if (here.quote == Quote::single) {
      if (c == '\'') here.quote = Quote::none;
      continue;
    }
    if (c == '\\' && i < text.size()) {
      // An escaped character of the template stays escaped; a backslash in
      // front of a conversation piece stays a backslash and escapes nothing.
      if (conversation[i]) {
        command.script.pop_back();
        command.script += backslashes(stack) + backslashes(stack);
      } else if (text[i] != '\0') {
        command.script += text[i++];
      }
      continue;
    }
    if (c == '$') {
      if (i < text.size() && !conversation[i] && text[i] == '(') {
        command.script += text[i++];
        stack.push_back({Frame::parens, Quote::none, 0});
      } else {
        open_dollar = true;
      }
      continue;
    }
    if (c == '`') {
      if (here.frame == Frame::backticks)
        stack.pop_back();
      else
        stack.push_back({Frame::backticks, Quote::none, 0});
      continue;
    }
    if (here.quote == Quote::double_) {
      if (c == '"') here.quote = Quote::none;
      continue;
    }
    if (c == '"') {
      here.quote = Quote::double_;
    } else if (c == '\'') {
      here.quote = Quote::single;
    } else if (here.frame == Frame::parens && c == '(') {
      ++here.open_parens;
    } else if (here.frame == Frame::parens && c == ')') {
      if (here.open_parens == 0)
        stack.pop_back();
      else
        --here.open_parens;
    }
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
