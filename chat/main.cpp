// orven-chat: a console host for the chat engine, so that a person (or a
// script) can talk to a bot. It opens the bot named by a settings file, loads
// a conversation's variable file, answers each line read from standard input
// and saves the conversation after every reply. Built on <orven/orven.h>
// alone.
//
// Interactive (standard input is a terminal): a greeting, a "you> " prompt
// and "bot> " replies, optionally typed at a human pace, line editing and
// history (through libedit, when the build found it and standard output is a
// terminal too), and the commands /why, /vars, /reset, /reload, /quit and
// /help. Otherwise: exactly one reply line per input line on standard output
// and nothing else, and no line is a command; the compile's progress and the
// output of a <system> command go to standard error instead.
//
// Before the bot starts, its knowledge base is compiled again when a source
// changed after the last compile. With --trace, the trace of each reply goes
// to standard error.
#include <fcntl.h>
#include <orven/engine.h>
#include <orven/orven.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "version_text.h"

#ifdef ORVEN_HAVE_LIBEDIT
#include <histedit.h>

#include <clocale>
#include <cwchar>
#endif

namespace {

constexpr const char* kDefaultSettings = "kavrel/data/orven.ini";
constexpr const char* kDefaultVars = "kavrel/data/conversation.txt";

void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: orven-chat [--settings PATH] [--vars PATH] [--raw] [--typing] [--seed N] [--trace]\n");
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
      "  --trace          print on standard error how each reply was made: each\n"
      "                   sentence, the winning category's FILE:LINE, pattern and\n"
      "                   that-condition, the capture, each <srai>, the predicates set\n"
      "  -h, --help       show this help and exit\n"
      "  --version        show the version and exit\n"
      "\n"
      "Files: every path, on the command line and in the settings file, is relative\n"
      "to the working folder, which must be the folder that holds the bot folder\n"
      "kavrel/. When the compiled knowledge base (the pattern and template files\n"
      "named by the settings) is missing, or older than a source file or the source\n"
      "list, it is compiled from the sources first (said on standard error).\n"
      "\n"
      "On a terminal, orven-chat greets you, prompts with \"you> \" and shows each\n"
      "reply as \"bot> reply\". End the conversation with Ctrl-D (end of input),\n"
      "Ctrl-C or /quit; either way it is saved. Commands at the terminal:\n"
      "  /why     how the last reply was made (its trace)\n"
      "  /vars    the conversation's predicates\n"
      "  /reset   a fresh conversation, seeded from the bot's data file\n"
      "  /reload  compile the knowledge base again and restart the bot\n"
      "  /quit    end the conversation\n"
      "  /help    list these commands\n"
      "\n"
      "When standard input is not a terminal (a pipe or a file), orven-chat prints\n"
      "exactly one line per input line, the reply, and nothing else: no greeting,\n"
      "no prompt, and no line is a command. The engine's own output (the compile\n"
      "progress, the output of <system> commands) goes to standard error. For\n"
      "example:\n"
      "\n"
      "  printf 'hello\\nmy name is Ann\\n' | orven-chat --seed 1\n"
      "\n"
      "When a knowledge base that compiled before no longer compiles, orven-chat\n"
      "lists its faults as orven check does and answers from the last compiled files.\n"
      "\n"
      "Exit status: 0 at the end of input or on Ctrl-C, 1 when the engine cannot\n"
      "start (no settings file, a knowledge base that never compiled), 2 for a\n"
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
  bool trace = false;
  bool help = false;
  bool version = false;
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
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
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

// Waits for input on standard input, taking the stop signals only here, with
// no window in which a signal could arrive unseen just before a blocking
// read, and reads what is there into `buffer`. The number of bytes read, 0 at
// the end of the input, -1 when a stop was requested or reading failed
// (-2: nothing read, wait again).
ssize_t wait_and_read(const sigset_t& wait_mask, char* buffer, std::size_t size) {
  if (stop_requested) return -1;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(STDIN_FILENO, &readable);
  int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &wait_mask);
  if (stop_requested) return -1;
  if (ready < 0) return errno == EINTR ? -2 : -1;
  ssize_t got = read(STDIN_FILENO, buffer, size);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? -2 : -1;
  return got;
}

// Reads standard input line by line, any length. Not the library's file line
// reader: this program sees only the public headers, and it waits for input
// in a way that a signal (Ctrl-C, a terminal hang-up) can interrupt.
class StdinLines {
 public:
  explicit StdinLines(const sigset_t& wait_mask) : wait_mask_(wait_mask) {}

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
      char chunk[65536];
      ssize_t got = wait_and_read(wait_mask_, chunk, sizeof chunk);
      if (got == -1) return false;
      if (got == 0) at_end_ = true;
      if (got > 0) buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  sigset_t wait_mask_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool at_end_ = false;
};

#ifdef ORVEN_HAVE_LIBEDIT
// Line editing and history at a terminal through libedit. Keys are read by
// wait_and_read, so that the stop signals keep their discipline: Ctrl-C at
// the prompt ends the session, a line typed in part is dropped.
class LineEditor {
 public:
  LineEditor(const sigset_t& wait_mask, std::FILE* out) : wait_mask_(wait_mask) {
    // libedit reads and shows the terminal's multibyte characters by the locale.
    std::setlocale(LC_CTYPE, "");
    editor_ = el_init("orven-chat", stdin, out, stderr);
    history_ = history_init();
    if (!editor_ || !history_) return;
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, &LineEditor::prompt);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_GETCFN, &LineEditor::read_key);
    el_source(editor_, nullptr);  // the user's ~/.editrc, when there is one
  }
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  ~LineEditor() {
    if (editor_) el_end(editor_);
    if (history_) history_end(history_);
  }

  bool ready() const { return editor_ && history_; }

  // The next line, edited at the terminal, without its line end; false at
  // the end of the input or when a stop was requested.
  bool next(std::string& line) {
    int count = 0;
    const char* got = el_gets(editor_, &count);
    if (!got || count <= 0 || stop_requested) return false;
    line.assign(got, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return true;
  }

 private:
  static const char* prompt(EditLine*) { return "you> "; }

  // One character for libedit: 1, 0 at the end of the input, -1 on a stop.
  static int read_key(EditLine* editor, wchar_t* key) {
    LineEditor* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    for (;;) {
      char byte = 0;
      ssize_t got = wait_and_read(self->wait_mask_, &byte, 1);
      if (got == -2) continue;
      if (got <= 0) {
        *key = L'\0';
        return got == 0 ? 0 : -1;
      }
      wchar_t decoded = L'\0';
      std::size_t used = std::mbrtowc(&decoded, &byte, 1, &self->shift_state_);
      if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of this character to come
      if (used == static_cast<std::size_t>(-1)) {
        self->shift_state_ = std::mbstate_t{};
        decoded = static_cast<wchar_t>(static_cast<unsigned char>(byte));
      }
      *key = decoded;
      return 1;
    }
  }

  sigset_t wait_mask_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  std::mbstate_t shift_state_{};
};
#endif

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

// Whatever follows the compile's messages starts a line of its own.
void end_message_line(MessageState& messages) {
  if (messages.line_open) std::fputc('\n', stderr);
  messages.line_open = false;
}

extern "C" void show_keystroke(void* context, int key) {
  std::FILE* out = static_cast<std::FILE*>(context);
  if (key == 8)
    std::fputs("\b \b", out);
  else
    std::fputc(key, out);
  std::fflush(out);
}

// The trace of the last reply, kept for /why and, with --trace, printed on
// standard error as it comes.
struct TraceLog {
  bool print = false;
  std::vector<std::string> lines;
};

extern "C" void take_trace_line(void* context, const char* line) {
  auto* log = static_cast<TraceLog*>(context);
  log->lines.emplace_back(line);
  if (log->print) std::fprintf(stderr, "%s\n", line);
}

extern "C" void print_var(void* context, const char* name, const char* value) {
  std::fprintf(static_cast<std::FILE*>(context), "%s=%s\n", name, value);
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
// prints cannot mix with the replies a script reads. The copy is closed on
// exec: a command can neither write reply lines nor, left running in the
// background, keep the reply stream open after orven-chat ends. Null on
// failure.
std::FILE* reply_stream(bool interactive) {
  if (interactive) return stdout;
  std::fflush(stdout);
  int reply_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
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

// The messages of a compile at start, held until its outcome is known.
struct HeldMessages {
  std::vector<std::string> messages;
};

extern "C" void hold_message(void* context, const char* message) {
  static_cast<HeldMessages*>(context)->messages.emplace_back(message);
}

// A fault of a compile ("orven: kavrel/kb/a.orv:4: TEXT") in the form
// `orven check` gives it, with the path inside the bot folder `folder_name`:
// "kb/a.orv:4: error: TEXT".
std::string as_check_finding(std::string message, const std::string& folder_name) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (message.starts_with("orven: ")) message.erase(0, 7);
  if (!folder_name.empty() && message.starts_with(folder_name + "/")) message.erase(0, folder_name.size() + 1);
  const std::size_t colon = message.find(':');
  if (colon != std::string::npos && colon + 1 < message.size()) {
    std::size_t end = colon + 1;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    if (end > colon + 1 && message.compare(end, 2, ": ") == 0) message.insert(end + 2, "error: ");
  }
  return message;
}

// Says the messages of a compile at start on standard error as they came;
// after a failed compile its faults are said once each, in the form of
// `orven check`.
void say_compile_messages(const HeldMessages& held, bool failed, const std::string& folder_name) {
  MessageState state;
  for (const std::string& message : held.messages) {
    if (failed && message.starts_with("orven: ")) {
      end_message_line(state);
      std::fprintf(stderr, "%s\n", as_check_finding(message, folder_name).c_str());
    } else {
      print_message(&state, message.c_str());
    }
  }
  end_message_line(state);
}

// The name of the bot folder (kavrel for kavrel/data/orven.ini), with which
// the compile's messages begin their paths.
std::string bot_folder_name(const std::string& settings) {
  std::filesystem::path folder = std::filesystem::path(settings).parent_path();
  if (folder.filename() == "data") folder = folder.parent_path();
  return folder.filename().string();
}

// Compiles the knowledge base when a source changed after the last compile
// (or a compiled file is missing), saying so, then opens the bot. When that
// compile fails, the bot answers from the compiled files of the last compile
// that succeeded, as a running engine would: said once, with the faults.
// Null, with the reason said, when the bot cannot start.
orven_bot* start_bot(const std::string& settings) {
  char* why = nullptr;
  char* error = nullptr;
  bool compile_failed = false;
  if (orven_bot_stale(settings.c_str(), &why) == 1) {
    std::fprintf(stderr, "orven-chat: compiling the knowledge base: %s\n", why);
    HeldMessages held;
    compile_failed = orven_bot_compile(settings.c_str(), hold_message, &held, &error) != 0;
    say_compile_messages(held, compile_failed, bot_folder_name(settings));
    orven_free(error);
    error = nullptr;
  }
  orven_free(why);
  MessageState messages;
  // After a failed compile, opening must not compile the same sources again
  // out loud: where no compiled files are left, it fails silently.
  orven_bot* bot = compile_failed ? orven_bot_open(settings.c_str(), nullptr, nullptr, &error)
                                  : orven_bot_open(settings.c_str(), print_message, &messages, &error);
  end_message_line(messages);
  if (bot && compile_failed)
    std::fputs("orven-chat: the knowledge base did not compile; the bot answers from its last compiled files\n",
               stderr);
  if (!bot && compile_failed && error && std::string_view(error).starts_with("the knowledge base did not compile"))
    std::fprintf(stderr,
                 "orven-chat: the bot could not start on %s: the knowledge base did not compile, and there are "
                 "no compiled files of an earlier compile\n",
                 settings.c_str());
  else if (!bot)
    std::fprintf(stderr, "orven-chat: the bot could not start on %s: %s\n", settings.c_str(), error);
  orven_free(error);
  return bot;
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

enum class Command { none, why, vars, reset, reload, quit, help };

// The command a line typed at the terminal gives, blanks around it aside.
Command command_of(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  static constexpr std::pair<std::string_view, Command> kCommands[] = {
      {"/why", Command::why},       {"/vars", Command::vars}, {"/reset", Command::reset},
      {"/reload", Command::reload}, {"/quit", Command::quit}, {"/help", Command::help}};
  for (const auto& [name, command] : kCommands)
    if (line == name) return command;
  return Command::none;
}

// One conversation with one bot, as the session goes on: /reset and /reload
// replace the chat, /reload the bot too.
class Session {
 public:
  Session(const Options& options, bool interactive, std::FILE* out)
      : options_(options), interactive_(interactive), out_(out) {
    trace_.print = options.trace;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    orven_chat_free(chat_);
    orven_bot_close(bot_);
  }

  // Starts the bot and loads the conversation; false, said, when it cannot.
  bool start() {
    bot_ = start_bot(options_.settings);
    if (!bot_) return false;
    char* error = nullptr;
    chat_ = new_chat(bot_, true, &error);
    if (!chat_) {
      std::fprintf(stderr, "orven-chat: %s\n", error ? error : "out of memory");
      orven_free(error);
      return false;
    }
    return true;
  }

  // Answers a line and saves the conversation.
  void answer(const std::string& line) {
    trace_.lines.clear();
    if (interactive_ || options_.trace) previous_reply_ = previous_reply();
    std::string reply = orven_chat_respond(chat_, line.c_str());
    if (!options_.raw) {
      strip_markup(reply.data());
      reply.resize(std::strlen(reply.c_str()));
    }
    answered_ = true;
    save();
    show_reply(options_, interactive_, chat_, reply, out_);
  }

  // Carries out a command; false when the session ends.
  bool run(Command command) {
    switch (command) {
      case Command::why:
        if (!answered_) std::fputs("orven-chat: no reply yet\n", out_);
        if (answered_) std::fprintf(out_, "previous reply %s\n", quoted(previous_reply_).c_str());
        for (const std::string& line : trace_.lines) std::fprintf(out_, "%s\n", line.c_str());
        break;
      case Command::vars:
        orven_chat_vars(chat_, print_var, out_);
        break;
      case Command::reset:
        reset();
        break;
      case Command::reload:
        reload();
        break;
      case Command::help:
        std::fputs(
            "/why     how the last reply was made\n"
            "/vars    the conversation's predicates\n"
            "/reset   a fresh conversation, seeded from the bot's data file\n"
            "/reload  compile the knowledge base again and restart the bot\n"
            "/quit    end the conversation\n",
            out_);
        break;
      case Command::quit:
      case Command::none:
        return false;
    }
    std::fflush(out_);
    return true;
  }

  void save() {
    char* error = nullptr;
    if (orven_chat_save(chat_, options_.vars.c_str(), &error) != 0 && !save_failure_said_) {
      std::fprintf(stderr, "orven-chat: %s\n", error);
      save_failure_said_ = true;
    }
    orven_free(error);
  }

 private:
  // The chat's previous reply, as the bot said it before the input that is
  // about to be answered: the first line of its dump.
  std::string previous_reply() const {
    char* text = nullptr;
    std::size_t length = 0;
    if (orven_chat_dump(chat_, &text, &length, nullptr) != 0) return {};
    std::string first(text, length);
    orven_free(text);
    first.resize(std::min(first.size(), first.find('\n')));
    return first;
  }

  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  // A chat of `bot`, loaded from the variable file (`load`) or fresh from
  // the data file, seeded and traced as the options say; null with the
  // reason in *error.
  orven_chat* new_chat(orven_bot* bot, bool load, char** error) {
    orven_chat* chat = orven_chat_new(bot);
    if (!chat) return nullptr;
    if (load && orven_chat_load(chat, options_.vars.c_str(), error) != 0) {
      orven_chat_free(chat);
      return nullptr;
    }
    if (options_.seeded) orven_chat_seed(chat, options_.seed);
    // At the terminal every reply is traced, for /why; a script pays for a
    // trace only when it asks for one.
    if (interactive_ || options_.trace) orven_chat_set_trace(chat, take_trace_line, &trace_);
    return chat;
  }

  void reset() {
    orven_chat* fresh = new_chat(bot_, false, nullptr);
    if (!fresh) {
      std::fputs("orven-chat: out of memory\n", stderr);
      return;
    }
    orven_chat_free(chat_);
    chat_ = fresh;
    trace_.lines.clear();
    answered_ = false;
    save();
    std::fputs("orven-chat: a fresh conversation, seeded from the bot's data file\n", out_);
  }

  // Brings the bot up to date with its sources (compiling when they changed)
  // in place: the conversation goes on as it was. On a failure the bot goes
  // on as it was.
  void reload() {
    save();
    std::fflush(out_);
    MessageState messages;
    char* error = nullptr;
    const int reloaded = orven_bot_reload(bot_, print_message, &messages, &error);
    end_message_line(messages);
    if (reloaded < 0) {
      std::fprintf(stderr, "orven-chat: /reload failed, the bot goes on as it was: %s\n",
                   error ? error : "out of memory");
      orven_free(error);
      return;
    }
    trace_.lines.clear();
    answered_ = false;
    std::fputs(reloaded == 0 ? "orven-chat: the knowledge base was compiled again and the bot restarted\n"
                             : "orven-chat: the knowledge base is up to date; nothing changed\n",
               out_);
  }

  const Options& options_;
  const bool interactive_;
  std::FILE* out_;
  orven_bot* bot_ = nullptr;
  orven_chat* chat_ = nullptr;
  TraceLog trace_;
  bool answered_ = false;
  std::string previous_reply_;  // before the last input, for /why
  bool save_failure_said_ = false;
};

// Answers every input line until the end of the input, a stop or /quit.
void converse(Session& session, bool interactive, const sigset_t& wait_mask, std::FILE* out) {
  StdinLines reader(wait_mask);
#ifdef ORVEN_HAVE_LIBEDIT
  std::unique_ptr<LineEditor> editor;
  if (interactive && isatty(STDOUT_FILENO) == 1) {
    editor = std::make_unique<LineEditor>(wait_mask, out);
    if (!editor->ready()) editor.reset();
  }
#endif
  auto next_line = [&](std::string& line) {
#ifdef ORVEN_HAVE_LIBEDIT
    if (editor) return editor->next(line);
#endif
    if (interactive) {
      std::fputs("you> ", out);
      std::fflush(out);
    }
    return reader.next(line);
  };
  std::string line;
  while (next_line(line)) {
    // In a script every line is the player's, whatever it holds.
    Command command = interactive ? command_of(line) : Command::none;
    if (command == Command::none) {
      session.answer(line);
    } else if (!session.run(command)) {
      break;
    }
  }
  if (interactive) {
    // The prompt is still open: end its line before the shell's prompt.
    std::fputc('\n', out);
    std::fflush(out);
  }
  session.save();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parse_options(argc, argv, options); status != 0) return status;
  if (options.help) {
    print_help();
    return 0;
  }
  if (options.version) {
    std::fputs("orven-chat (orven) " ORVEN_VERSION ORVEN_VERSION_NOTICE, stdout);
    return 0;
  }
  sigset_t wait_mask;
  block_stop_signals(wait_mask);
  const bool interactive = isatty(STDIN_FILENO) == 1;

  if (!file_exists(options.settings.c_str())) {
    std::fprintf(stderr, "orven-chat: settings file %s not found\n", options.settings.c_str());
    char* cwd = getcwd(nullptr, 0);
    std::fprintf(stderr,
                 "orven-chat: looked for it in %s; run orven-chat from the folder that holds the bot folder, "
                 "or name the settings file with --settings PATH\n",
                 cwd ? cwd : ".");
    std::free(cwd);
    return 1;
  }
  std::FILE* out = reply_stream(interactive);
  if (!out) return 1;

  {
    Session session(options, interactive, out);
    if (!session.start()) return 1;
    if (interactive) {
      std::fprintf(out,
                   "orven-chat: talking to the bot in %s (conversation %s). End with Ctrl-D or Ctrl-C; "
                   "/help lists the commands.\n",
                   bot_folder(options.settings).c_str(), options.vars.c_str());
    }
    converse(session, interactive, wait_mask, out);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(stderr, "orven-chat: cannot write the replies: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
