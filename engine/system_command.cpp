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
// command, a "$(...)" command substitution, a "`...`" one, or a "$((...))"
// arithmetic expansion. Each opens its own quoting.
enum class Frame { top, parens, backticks, arithmetic };

struct Context {
  Frame frame;
  Quote quote;
  int open_parens;  // "(" inside a "$(...)" or "$((...))" still waiting for its ")"
};

// Some shells (bash) evaluate a parameter's value inside an arithmetic
// expansion as an expression of its own, quoted or not, and run the command
// substitutions of its array subscripts. So there a piece is written into the
// command itself, and only when it is a plain integer.
bool is_integer(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_arithmetic(const std::vector<Context>& stack) {
  return std::any_of(stack.begin(), stack.end(), [](const Context& c) { return c.frame == Frame::arithmetic; });
}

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
    if (open_dollar_) {
      // "$" followed by the piece would expand "$$", "${" or "$1"; the
      // template's "$" stays a plain dollar sign.
      command_.script.pop_back();
      command_.script += backslashes(stack_) + "$";
      open_dollar_ = false;
    }
    if (in_arithmetic(stack_)) {
      // Also inside a command substitution within the expansion, whose
      // output the expansion evaluates.
      command_.script += is_integer(piece) ? piece : "0";
      return end;
    }
    command_.args.push_back(std::move(piece));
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
      if (opens(i, "((")) {
        // Taken as arithmetic whatever follows: a shell that reads it as a
        // command substitution of a subshell instead gets integers only.
        command_.script += text_.substr(i, 2);
        i += 2;
        stack_.push_back({Frame::arithmetic, Quote::none, 0});
      } else if (opens(i, "(")) {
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
    return track_quotes_and_parens(here, c, i);
  }

  // Whether the template's own text at `i` begins with `what`.
  bool opens(std::size_t i, std::string_view what) const {
    if (text_.substr(i, what.size()) != what) return false;
    for (std::size_t k = i; k < i + what.size(); ++k)
      if (conversation_[k]) return false;
    return true;
  }

  // Returns the position behind what it took: an arithmetic expansion ends
  // with "))", whose second ")" is taken too.
  std::size_t track_quotes_and_parens(Context& here, char c, std::size_t i) {
    if (here.quote == Quote::double_) {
      if (c == '"') here.quote = Quote::none;
      return i;
    }
    const bool nested = here.frame == Frame::parens || here.frame == Frame::arithmetic;
    if (c == '"') {
      here.quote = Quote::double_;
    } else if (c == '\'') {
      here.quote = Quote::single;
    } else if (nested && c == '(') {
      ++here.open_parens;
    } else if (nested && c == ')') {
      if (here.open_parens > 0) {
        --here.open_parens;
      } else if (here.frame == Frame::parens) {
        stack_.pop_back();
      } else if (opens(i, ")")) {
        command_.script += text_[i++];
        stack_.pop_back();
      }
    }
    return i;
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

void run_shell_command(const ShellCommand& command, const char* shell) {
  std::vector<char*> argv;
  std::string sh = shell, dash_c = "-c", name = "orven";
  argv.push_back(sh.data());
  argv.push_back(dash_c.data());
  std::string script = command.script;
  argv.push_back(script.data());
  argv.push_back(name.data());
  std::vector<std::string> args = command.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, shell, nullptr, nullptr, argv.data(), environ) != 0) return;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orven
