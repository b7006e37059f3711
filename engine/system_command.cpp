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

// Builds a command from the evaluated text, one conversation piece or one
// template byte a step, keeping track of the shell's quoting and nesting.
class ShellCommandBuilder {
 public:
  ShellCommandBuilder(std::string_view text, const std::uint8_t* conversation)
      : text_(text), conversation_(conversation) {}

  ShellCommand build() {
    std::size_t i = 0;
    while (i < text_.size()) i = conversation_[i] ? add_piece(i) : add_template_byte(i);
    return std::move(command_);
  }

 private:
  // The conversation's bytes from `i` on become one positional parameter,
  // quoted as a whole in the quoting that stands there. Returns where the
  // template's text goes on.
  std::size_t add_piece(std::size_t i) {
    std::size_t end = i;
    while (end < text_.size() && conversation_[end]) ++end;
    std::string piece(text_.substr(i, end - i));
    piece.erase(std::remove(piece.begin(), piece.end(), '\0'), piece.end());
    command_.args.push_back(std::move(piece));
    if (open_dollar_) {
      // "$" followed by the parameter would expand "$$" or "${"; the
      // template's "$" stays a plain dollar sign.
      command_.script.pop_back();
      command_.script += backslashes(stack_) + "$";
      open_dollar_ = false;
    }
    std::string param = "${" + std::to_string(command_.args.size()) + "}";
    switch (stack_.back().quote) {
      case Quote::none:
        command_.script += "\"" + param + "\"";
        break;
      case Quote::double_:
        command_.script += param;
        break;
      case Quote::single:
        command_.script += "'\"" + param + "\"'";
        break;
    }
    return end;
  }

  // One byte of the template's own text (with what it escapes or opens).
  // Returns the position behind what it took.
  std::size_t add_template_byte(std::size_t i) {
    Context& here = stack_.back();
    char c = text_[i++];
    if (c == '\0') return i;
    open_dollar_ = false;
    command_.script += c;
    if (here.quote == Quote::single) {
      if (c == '\'') here.quote = Quote::none;
      return i;
    }
    if (c == '\\' && i < text_.size()) {
      // An escaped character of the template stays escaped; a backslash in
      // front of a conversation piece stays a backslash and escapes nothing.
      if (conversation_[i]) {
        command_.script.pop_back();
        command_.script += backslashes(stack_) + backslashes(stack_);
      } else if (text_[i] != '\0') {
        command_.script += text_[i++];
      }
      return i;
    }
    if (c == '$') {
      if (i < text_.size() && !conversation_[i] && text_[i] == '(') {
        command_.script += text_[i++];
        stack_.push_back({Frame::parens, Quote::none, 0});
      } else {
        open_dollar_ = true;
      }
      return i;
    }
    if (c == '`') {
      if (here.frame == Frame::backticks)
        stack_.pop_back();
      else
        stack_.push_back({Frame::backticks, Quote::none, 0});
      return i;
    }
    track_quotes_and_parens(here, c);
    return i;
  }

  void track_quotes_and_parens(Context& here, char c) {
    if (here.quote == Quote::double_) {
      if (c == '"') here.quote = Quote::none;
      return;
    }
    if (c == '"') {
      here.quote = Quote::double_;
    } else if (c == '\'') {
      here.quote = Quote::single;
    } else if (here.frame == Frame::parens && c == '(') {
      ++here.open_parens;
    } else if (here.frame == Frame::parens && c == ')') {
      if (here.open_parens == 0)
        stack_.pop_back();
      else
        --here.open_parens;
    }
  }

  std::string_view text_;
  const std::uint8_t* conversation_;
  ShellCommand command_;
  std::vector<Context> stack_{{Frame::top, Quote::none, 0}};
  // The script ends with a "$" of the template that the shell would read
  // together with what follows it.
  bool open_dollar_ = false;
};

}  // namespace

ShellCommand build_shell_command(std::string_view text, const std::uint8_t* conversation) {
  return ShellCommandBuilder(text, conversation).build();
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
