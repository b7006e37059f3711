#include "tool/reply_tests.h"

#include <fcntl.h>
#include <orven/orven.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/files.h"

namespace orven {
namespace {

// The bot a run without --settings plays: the one it runs inside, as `orven`
// and `orven check` take it, else kavrel/ in the working folder, as
// orven-chat takes it.
constexpr const char* kInsideSettings = "data/orven.ini";
constexpr const char* kDefaultSettings = "kavrel/data/orven.ini";

struct Options {
  std::string settings;
  unsigned int seed = 1;
  std::vector<std::string> files;
};

struct Tally {
  long passed = 0;
  long failed = 0;
};

int usage_error(std::FILE* err, const std::string& message) {
  std::fprintf(err,
               "orven test: %s\n"
               "usage: orven test [--seed N] [--settings PATH] FILE...\n",
               message.c_str());
  return 2;
}

bool parse_seed(const std::string& text, unsigned int& seed) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFULL) return false;
  seed = static_cast<unsigned int>(value);
  return true;
}

// Fills `options`; 0, or the exit status of a wrong command line.
int parse_options(const std::vector<std::string>& args, Options& options, std::FILE* err) {
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (only_files || arg.empty() || arg[0] != '-') {
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    std::string value;
    bool inline_value = false;
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.erase(eq);
      inline_value = true;
    }
    if (arg != "--seed" && arg != "--settings") return usage_error(err, "unknown option '" + args[i] + "'");
    if (!inline_value) {
      if (i + 1 >= args.size()) return usage_error(err, "option " + arg + " needs a value");
      value = args[++i];
    }
    if (arg == "--seed" && !parse_seed(value, options.seed))
      return usage_error(err, "--seed needs a whole number from 0 to 4294967295, not '" + value + "'");
    if (arg == "--settings") {
      if (value.empty()) return usage_error(err, "option --settings needs a path, not an empty text");
      options.settings = value;
    }
  }
  if (options.files.empty()) return usage_error(err, "no transcript given");
  if (options.settings.empty()) options.settings = File(kInsideSettings, "r") ? kInsideSettings : kDefaultSettings;
  return 0;
}

// The compile's messages, on `err`; `line_open` tells whether the last one
// left its line unfinished, so that what follows starts a line of its own.
struct Messages {
  std::FILE* err = nullptr;
  bool line_open = false;
};

extern "C" void reply_test_message(void* context, const char* message) {
  auto* messages = static_cast<Messages*>(context);
  std::size_t length = std::strlen(message);
  if (length == 0) return;
  std::fputs(message, messages->err);
  messages->line_open = message[length - 1] != '\n';
}

void end_open_line(Messages& messages) {
  if (messages.line_open) std::fputc('\n', messages.err);
  messages.line_open = false;
}

// Compiles the knowledge base when a source is newer, then opens the bot;
// null, with the reason said on `err`, when it cannot start.
orven_bot* start_bot(const std::string& settings, std::FILE* err) {
  Messages messages{err};
  char* why = nullptr;
  bool started = true;
  if (orven_bot_stale(settings.c_str(), &why) == 1) {
    std::fprintf(err, "orven: compiling the knowledge base: %s\n", why);
    char* error = nullptr;
    if (orven_bot_compile(settings.c_str(), reply_test_message, &messages, &error) != 0) {
      end_open_line(messages);
      std::fprintf(err, "orven: the bot could not start on %s: %s\n", settings.c_str(), error);
      started = false;
    }
    orven_free(error);
  }
  orven_free(why);
  if (!started) return nullptr;
  char* error = nullptr;
  orven_bot* bot = orven_bot_open(settings.c_str(), reply_test_message, &messages, &error);
  end_open_line(messages);
  if (!bot) {
    std::fprintf(err, "orven: the bot could not start on %s: %s\n", settings.c_str(), error);
    if (!File(settings, "r")) {
      std::error_code ec;
      const std::filesystem::path cwd = std::filesystem::current_path(ec);
      std::fprintf(err,
                   "orven: looked for the settings file %s in %s; run orven test inside the bot folder or "
                   "from the folder that holds kavrel/, or name the settings file with --settings PATH\n",
                   settings.c_str(), ec ? "." : cwd.c_str());
    }
  }
  orven_free(error);
  return bot;
}

std::string without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

// As the transcripts were first written: case-sensitive, "." stops at a line
// break, "^" and "$" hold at the reply's ends only; the reply and the
// pattern are UTF-8, so "." is one character. Errors are told at the
// transcript's line, not logged.
RE2::Options regex_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Opens `path` for reading without waiting on it: a FIFO or a device would
// block or never end, so only a regular file is taken. Empty, with
// `error_number` or `why` set, when it cannot be read.
File open_transcript(const std::string& path, int& error_number, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_number = errno;
    return File();
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error_number = errno;
    close(fd);
    return File();
  }
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode))
      error_number = EISDIR;
    else
      why = "it is not a regular file";
    close(fd);
    return File();
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "r");
  if (!file) {
    error_number = errno;
    close(fd);
  }
  return File(file);
}

// Plays the transcript `path`, open at `file`, in a fresh chat of `bot`.
// 0, or the error number when the file cannot be read to its end.
int play(orven_bot* bot, const Options& options, const std::string& path, std::FILE* file, Tally& tally,
         std::FILE* out) {
  orven_chat* chat = orven_chat_new(bot);
  if (!chat) return ENOMEM;
  orven_chat_seed(chat, options.seed);

  bool answered = false;
  std::string input, reply, pattern;
  LineReader lines(file);
  std::string_view line;
  long number = 0;
  auto fail = [&](const std::string& what) {
    ++tally.failed;
    std::fprintf(out, "%s:%ld: %s\n", path.c_str(), number, what.c_str());
  };
  // Counts an expectation; a failed one is said with the input, what was
  // expected (`expected` between `open` and `close`) and the reply or
  // pattern that came.
  auto check = [&](bool passed, std::string_view open, std::string_view expected, std::string_view close,
                   std::string_view got) {
    if (passed) {
      ++tally.passed;
      return;
    }
    std::string what = "input \"";
    what.append(input).append("\": expected ").append(open).append(expected).append(close);
    what.append(", got \"").append(got).append("\"");
    fail(what);
  };
  errno = 0;
  while (lines.next(line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const char kind = line[0];
    const std::string whole(line);
    if (std::string_view("><~=!").find(kind) == std::string_view::npos) {
      fail("not a transcript line: " + whole);
      continue;
    }
    if (line.size() > 1 && line[1] != ' ') {
      fail("a marker is followed by one blank: " + whole);
      continue;
    }
    const std::string value(line.size() > 2 ? line.substr(2) : std::string_view());
    if (kind == '>') {
      input = value;
      reply = without_trailing_blanks(orven_chat_respond(chat, input.c_str()));
      pattern = orven_chat_last_pattern(chat);
      answered = true;
    } else if (kind == '!') {
      std::size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos ||
          orven_chat_set(chat, value.substr(0, equals).c_str(), value.substr(equals + 1).c_str()) != 0)
        fail("a predicate line reads \"! NAME=VALUE\": " + whole);
    } else if (!answered) {
      fail("an expectation before the first input: " + whole);
    } else if (kind == '<') {
      const std::string expected = without_trailing_blanks(value);
      check(reply == expected, "reply \"", expected, "\"", reply);
    } else if (kind == '=') {
      check(pattern == value, "pattern \"", value, "\"", pattern);
    } else {
      // RE2 runs in time linear in the reply, whatever the pattern: a
      // transcript cannot hang or overflow the stack of the tool.
      const RE2 expression(value, regex_options());
      if (!expression.ok()) {
        std::string what = "not a valid regular expression /";
        what.append(value).append("/: ").append(expression.error());
        fail(what);
        continue;
      }
      check(RE2::PartialMatch(reply, expression), "a reply matching /", value, "/", reply);
    }
  }
  const int read_error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  orven_chat_free(chat);
  return read_error;
}

}  // namespace

int run_reply_tests(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Options options;
  if (int status = parse_options(args, options, err); status != 0) return status;
  // The bot's paths are taken from the folder that holds the bot folder: the
  // run moves there, and opens the transcripts as named from where it began.
  std::vector<std::string> opened = options.files;
  if (File(options.settings, "r")) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path settings = fs::absolute(options.settings, ec).lexically_normal();
    fs::path bot_folder = settings.parent_path();
    if (bot_folder.filename() == "data") bot_folder = bot_folder.parent_path();
    const fs::path holder = bot_folder.parent_path();
    if (!ec && fs::current_path(ec) != holder) {
      for (std::string& path : opened) path = fs::absolute(path, ec).string();
      if (!ec) fs::current_path(holder, ec);
      if (ec) {
        std::fprintf(err, "orven: cannot move to the folder that holds the bot, %s: %s\n", holder.c_str(),
                     ec.message().c_str());
        return 2;
      }
      options.settings = settings.lexically_relative(holder).string();
    }
  }
  orven_bot* bot = start_bot(options.settings, err);
  if (!bot) return 2;
  Tally tally;
  bool unreadable = false;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    int error_number = 0;
    std::string why;
    File file = open_transcript(opened[i], error_number, why);
    if (file) error_number = play(bot, options, path, file.get(), tally, out);
    if (error_number != 0) why = std::strerror(error_number);
    if (!why.empty()) {
      std::fprintf(err, "orven: cannot read the transcript %s: %s\n", path.c_str(), why.c_str());
      unreadable = true;
    }
    std::fflush(out);
  }
  orven_bot_close(bot);
  std::fprintf(out, "%ld passed, %ld failed\n", tally.passed, tally.failed);
  std::fflush(out);
  if (unreadable) return 2;
  return tally.failed > 0 ? 1 : 0;
}

}  // namespace orven
