// orven-chat: a console host for the chat engine, so that a person (or a
// script) can talk to a bot. It opens the bot named by a settings file, loads
// a conversation's variable file, answers each line read from standard input
// and saves the conversation after every reply. Built on <orven/orven.h>
// alone.
//
// Interactive (standard input is a terminal): a greeting, a "you> " prompt
// and "bot> " replies, optionally typed at a human pace. Otherwise: exactly
// one reply line per input line on standard output and nothing else; the
// compile's progress on a first start and the output of a <system> command
// go to standard error instead.
#include <orven/engine.h>
#include <orven/orven.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDefaultSettings = "kavrel/data/orven.ini";
constexpr const char* kDefaultVars = "kavrel/data/conversation.txt";

void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: orven-chat [--settings PATH] [--vars PATH] [--raw] [--typing] [--seed N]\n");
}

void print_help() {
  print_usage(stdout);
  std::fputs(
      "\n"
      "Talk to an orven bot from the console. Each line read from standard input\n"
      "is answered with one reply; the conversation (the previous reply and the\n"
      "predicates such as the user's name) is saved to the variable file after\n"
      "every reply, so the next session goes on where this one ended.\n"
      "\n"
      "Options:\n"
      "  --settings PATH  the bot's settings file (default kavrel/data/orven.ini)\n"
      "  --vars PATH      the conversation's variable file (default\n"
      "                   kavrel/data/conversation.txt); created from the bot's\n"
      "                   data file when it does not exist\n"
      "  --raw            print replies as the engine returns them, HTML markup\n"
      "                   (links, <br>, lists) included; by default it is removed\n"
      "  --typing         show each reply being typed at a human pace, typos and\n"
      "                   corrections included (without a terminal on standard\n"
      "                   input: wait as long as the typing takes, then print the\n"
      "                   reply whole)\n"
      "  --seed N         seed the engine's random choices with N (0 to 4294967295)\n"
      "                   so that a session can be repeated exactly\n"
      "  -h, --help       show this help and exit\n"
      "\n"
      "Files: every path, on the command line and in the settings file, is relative\n"
      "to the working folder, which must be the folder that holds the bot folder\n"
      "kavrel/. When the compiled knowledge base (the pattern and template files\n"
      "named by the settings) is missing, the engine compiles it from the sources\n"
      "on the first start; delete those two files to have it compiled again.\n"
      "\n"
      "On a terminal, orven-chat greets you, prompts with \"you> \" and shows each\n"
      "reply as \"bot> reply\". End the conversation with Ctrl-D (end of input) or\n"
      "Ctrl-C; either way it is saved.\n"
      "\n"
      "When standard input is not a terminal (a pipe or a file), orven-chat prints\n"
      "exactly one line per input line, the reply, and nothing else: no greeting,\n"
      "no prompt. The engine's own output (the compile progress, the output of\n"
      "<system> commands) goes to standard error. For example:\n"
      "\n"
      "  printf 'hello\\nmy name is Ann\\n' | orven-chat --seed 1\n"
      "\n"
      "Exit status: 0 at the end of input or on Ctrl-C, 1 when the engine cannot\n"
      "start (no settings file, a knowledge base that does not compile), 2 for a\n"
      "wrong command line.\n",
      stdout);
}

struct Options {
  std::string settings = kDefaultSettings;
  std::string vars = kDefaultVars;
  bool raw = false;
  bool typing = false;
  bool seeded = false;
  unsigned int seed = 0;
  bool help = false;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "orven-chat: %s\n", message.c_str());
  print_usage(stderr);
  std::fputs("Try 'orven-chat --help' for more.\n", stderr);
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

// Fills `options`; returns 0, or the exit status of a wrong command line.
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool has_inline_value = false;
    if (arg.rfind("--", 0) == 0) {
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
        has_inline_value = true;
      }
    }
    const bool takes_value = arg == "--settings" || arg == "--vars" || arg == "--seed";
    if (takes_value && !has_inline_value) {
      if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
      value = argv[++i];
    } else if (!takes_value && has_inline_value) {
      return usage_error("option " + arg + " takes no value");
    }
    if (arg == "--settings") {
      options.settings = value;
    } else if (arg == "--vars") {
      options.vars = value;
    } else if (arg == "--seed") {
      if (!parse_seed(value, options.seed))
        return usage_error("--seed needs a whole number from 0 to 4294967295, not '" + value + "'");
      options.seeded = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--typing") {
      options.typing = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option '" + std::string(argv[i]) + "'");
    } else {
      return usage_error("unexpected argument '" + arg + "'");
    }
    if ((arg == "--settings" || arg == "--vars") && value.empty())
      return usage_error("option " + arg + " needs a path, not an empty text");
  }
  return 0;
}

// The bot folder, for the greeting: the folder above the settings file's
// "data" folder ("kavrel/data/orven.ini" gives "kavrel/"), else the settings
// file's own folder.
std::string bot_folder(const std::string& settings) {
  std::size_t slash = settings.rfind('/');
  if (slash == std::string::npos) return "./";
  std::string folder = settings.substr(0, slash);
  std::size_t parent = folder.rfind('/');
  std::string last = parent == std::string::npos ? folder : folder.substr(parent + 1);
  if (last == "data") folder = parent == std::string::npos ? "." : folder.substr(0, parent);
  if (folder.empty()) folder = "/";
  return folder.back() == '/' ? folder : folder + "/";
}

// Set by SIGINT and SIGTERM. Both stay blocked except while waiting for input
// (pselect), so a signal never cuts a reply or a save short: it ends the
// session at the next wait.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

// Reads standard input line by line, any length, waiting in pselect so that
// the stop signals are taken only there, with no window in which a signal
// could arrive unseen just before a blocking read.
class LineReader {
 public:
  explicit LineReader(const sigset_t& wait_mask) : wait_mask_(wait_mask) {}

  // The next line without its line end (LF or CR LF). False at the end of the
  // input (after a last line without a line feed has been returned), on a read
  // error, or when a stop was requested; a partial line is then abandoned.
  bool next(std::string& line) {
    for (;;) {
      std::size_t lf = buffer_.find('\n', scanned_);
      if (lf != std::string::npos) {
        line.assign(buffer_, 0, lf);
        buffer_.erase(0, lf + 1);
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      scanned_ = buffer_.size();
      if (at_end_) {
        if (buffer_.empty()) return false;
        line.swap(buffer_);
        buffer_.clear();
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (!fill()) return false;
    }
  }

 private:
  // Waits for input and reads what is there. False when a stop was requested
  // or reading failed.
  bool fill() {
    if (stop_requested) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &wait_mask_);
    if (stop_requested) return false;
    if (ready < 0) return errno == EINTR;
    char chunk[65536];
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0)
      at_end_ = true;
    else
      buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  sigset_t wait_mask_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool at_end_ = false;
};

// The compile's messages go to standard error; `line_open` tells whether the
// last one left its line unfinished.
struct MessageState {
  bool line_open = false;
};

extern "C" void print_message(void* context, const char* message) {
  std::size_t length = std::strlen(message);
  if (length == 0) return;
  std::fputs(message, stderr);
  static_cast<MessageState*>(context)->line_open = message[length - 1] != '\n';
}

extern "C" void show_keystroke(void* context, int key) {
  std::FILE* out = static_cast<std::FILE*>(context);
  if (key == 8)
    std::fputs("\b \b", out);
  else
    std::fputc(key, out);
  std::fflush(out);
}

// Blocks the stop signals from here on: a Ctrl-C during the start must not
// leave a half-written knowledge base behind, nor one during a reply a
// half-saved conversation. They are taken while waiting for input only:
// `wait_mask` is the mask to wait with.
void block_stop_signals(sigset_t& wait_mask) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Replies go to the stream this returns. Without a terminal that is a copy
// of the original standard output, and descriptor 1 itself is pointed at
// standard error for the whole session, so that what a <system> command
// prints cannot mix with the replies a script reads. Null on failure.
std::FILE* reply_stream(bool interactive) {
  if (interactive) return stdout;
  std::fflush(stdout);
  int reply_fd = dup(STDOUT_FILENO);
  std::FILE* replies = reply_fd < 0 ? nullptr : fdopen(reply_fd, "w");
  if (!replies || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "orven-chat: cannot set up standard output: %s\n", std::strerror(errno));
    return nullptr;
  }
  // Unbuffered, like the standard error it now writes to, so that output of
  // commands keeps its order with the diagnostics.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return replies;
}

// Writes one reply on its own line, typed at a human pace with --typing.
void show_reply(const Options& options, bool interactive, orven_chat* chat, std::string reply, std::FILE* out) {
  // One reply, one line: a reply always ends with a line feed.
  if (reply.empty() || reply.back() != '\n') reply += '\n';
  if (interactive) std::fputs("bot> ", out);
  if (options.typing) {
    std::string typed(reply, 0, reply.size() - 1);
    std::fflush(out);
    if (interactive) {
      orven_chat_typing_pace(chat, typed.c_str(), show_keystroke, out);
      std::fputc('\n', out);
    } else {
      orven_chat_typing_pace(chat, typed.c_str(), nullptr, nullptr);
      std::fputs(reply.c_str(), out);
    }
  } else {
    std::fwrite(reply.data(), 1, reply.size(), out);
  }
  std::fflush(out);
}

// Saves the conversation; a failure is said once on standard error.
void save_conversation(const orven_chat* chat, const std::string& path, bool& said) {
  char* error = nullptr;
  if (orven_chat_save(chat, path.c_str(), &error) != 0 && !said) {
    std::fprintf(stderr, "orven-chat: %s\n", error);
    said = true;
  }
  orven_free(error);
}

// Answers every input line until the end of the input or a stop.
void converse(const Options& options, bool interactive, orven_chat* chat, const sigset_t& wait_mask, std::FILE* out) {
  LineReader reader(wait_mask);
  std::string line, reply;
  bool save_failure_said = false;
  for (;;) {
    if (interactive) {
      std::fputs("you> ", out);
      std::fflush(out);
    }
    if (!reader.next(line)) break;
    reply = orven_chat_respond(chat, line.c_str());
    if (!options.raw) {
      strip_markup(reply.data());
      reply.resize(std::strlen(reply.c_str()));
    }
    save_conversation(chat, options.vars, save_failure_said);
    show_reply(options, interactive, chat, reply, out);
  }
  if (interactive) {
    // The prompt is still open: end its line before the shell's prompt.
    std::fputc('\n', out);
    std::fflush(out);
  }
  save_conversation(chat, options.vars, save_failure_said);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parse_options(argc, argv, options); status != 0) return status;
  if (options.help) {
    print_help();
    return 0;
  }
  sigset_t wait_mask;
  block_stop_signals(wait_mask);
  const bool interactive = isatty(STDIN_FILENO) == 1;

  if (!file_exists(options.settings.c_str())) {
    std::fprintf(stderr, "orven-chat: settings file %s not found\n", options.settings.c_str());
    return 1;
  }
  std::FILE* out = reply_stream(interactive);
  if (!out) return 1;

  MessageState messages;
  char* error = nullptr;
  orven_bot* bot = orven_bot_open(options.settings.c_str(), print_message, &messages, &error);
  if (messages.line_open) std::fputc('\n', stderr);
  if (!bot) {
    std::fprintf(stderr, "orven-chat: the bot could not start on %s: %s\n", options.settings.c_str(), error);
    orven_free(error);
    return 1;
  }
  orven_chat* chat = orven_chat_new(bot);
  if (!chat || orven_chat_load(chat, options.vars.c_str(), &error) != 0) {
    std::fprintf(stderr, "orven-chat: %s\n", error ? error : "out of memory");
    orven_free(error);
    orven_chat_free(chat);
    orven_bot_close(bot);
    return 1;
  }
  if (options.seeded) orven_chat_seed(chat, options.seed);

  if (interactive) {
    std::fprintf(out, "orven-chat: talking to the bot in %s (conversation %s). End with Ctrl-D or Ctrl-C.\n",
                 bot_folder(options.settings).c_str(), options.vars.c_str());
  }
  converse(options, interactive, chat, wait_mask, out);
  orven_chat_free(chat);
  orven_bot_close(bot);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(stderr, "orven-chat: cannot write the replies: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
