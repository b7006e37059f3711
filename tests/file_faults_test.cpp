// Files never lost, never forged, never torn: a source that exists but cannot
// be read fails the compile (the tool, the C calls, the classic start), a save
// never replaces what is not a regular file, a line break in a value forges
// nothing, a long output name still compiles, and entries that bots or
// processes append to one file stay whole.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bot_fixture.h"
#include "tests/worked_example.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;
constexpr auto npos = std::string::npos;

// While it lives, the process can open `left` more file descriptors.
class DescriptorsLeft {
 public:
  explicit DescriptorsLeft(int left) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    saved_ = limit.rlim_cur;
    int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(lowest_free);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free + left);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ~DescriptorsLeft() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = saved_;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  DescriptorsLeft(const DescriptorsLeft&) = delete;
  DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;

 private:
  rlim_t saved_ = 0;
};

const std::vector<Category> kCategories = {
    {"HELLO", "Hi there."},
    {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Hi, <getvar name=\"name\"/>."},
    {"SAY *", "<star/>"},
    {"CR", "one\rtwo"},
};

const char* const kSettings = "kavrel/data/orven.ini";
// How a host's reason for a failed compile begins.
const std::string kDidNotCompile = "the knowledge base did not compile: ";

// The names in a folder.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class FileFaults : public BotTest {
 protected:
  // The bot of kCategories in kavrel/, with error logging on, and two more
  // sources after kavrel/kb/bot.orv: the list names `more` (lines as written).
  static void write_test_bot(const std::vector<std::string>& more = {}, bool logging = false) {
    Bot bot;
    bot.categories = kCategories;
    bot.data = "\nbotname=Kavrel\nname=stranger\n";
    bot.logging = logging;
    write_bot(bot);
    std::string settings = read_file(kSettings);
    settings.replace(settings.find("log_error=no"), 12, "log_error=yes");
    write_file(kSettings, settings);
    std::string list = "kavrel/kb/bot.orv\n";
    for (const std::string& line : more) list += line + "\n";
    write_file("kavrel/data/sources.txt", list);
  }

  static std::string compiled() {
    return read_file("kavrel/data/patterns.txt") + "|" + read_file("kavrel/data/templates.txt");
  }

  // Compiled files that no compile of this bot gives, to tell "kept" from
  // "compiled again".
  static void write_earlier_compiled_files() {
    write_file("kavrel/data/patterns.txt", "OLD<tpos=0>\n");
    write_file("kavrel/data/templates.txt", "old</template>\n<end of file>\n");
  }
  static constexpr const char* kEarlier = "OLD<tpos=0>\n|old</template>\n<end of file>\n";
};

// --- A source that exists but cannot be read --------------------------------------

struct UnreadableSource {
  const char* name;
  void (*make)();      // puts the source in place
  const char* line;    // its source-list line, for the engine (which keeps the prefix)
  const char* reason;  // the reason a host gets
};

void PrintTo(const UnreadableSource& c, std::ostream* os) { *os << c.name; }

const UnreadableSource kUnreadableSources[] = {
    {"Directory", [] { fs::create_directories("kavrel/kb/dir.orv"); }, "kavrel/kb/dir.orv",
     "the knowledge base did not compile: kavrel/kb/dir.orv: not a regular file"},
    {"Fifo", [] { ASSERT_EQ(mkfifo("kavrel/kb/fifo.orv", 0644), 0); }, "kavrel/kb/fifo.orv",
     "the knowledge base did not compile: kavrel/kb/fifo.orv: not a regular file"},
    // A regular file whose first read fails with an input/output error.
    {"ReadError", [] {}, "/proc/self/mem",
     "the knowledge base did not compile: /proc/self/mem:1: cannot be read: Input/output error"},
};

class FileFaultsUnreadable : public FileFaults, public ::testing::WithParamInterface<UnreadableSource> {};

// orven_bot_compile, orven_bot_open and engine_init all fail with the reason,
// and the earlier compiled files stay as they were.
TEST_P(FileFaultsUnreadable, FailsEveryCompileOfTheEngineAndKeepsTheEarlierFiles) {
  const UnreadableSource& c = GetParam();
  write_test_bot({c.line});
  c.make();
  write_earlier_compiled_files();
  const std::set<std::string> files = names_in("kavrel/data");
  char* error = nullptr;
  std::string messages;
  auto collect = [](void* context, const char* message) { *static_cast<std::string*>(context) += message; };
  EXPECT_EQ(orven_bot_compile(kSettings, collect, &messages, &error), -1);
  EXPECT_STREQ(error, c.reason);
  EXPECT_NE(messages.find("orven: " + std::string(c.reason).substr(kDidNotCompile.size()) + "\n"), npos) << messages;
  orven_free(error);
  EXPECT_EQ(compiled(), kEarlier);
  EXPECT_EQ(names_in("kavrel/data"), files);

  // Started without compiled files, the bot compiles on start, which fails.
  fs::remove("kavrel/data/patterns.txt");
  fs::remove("kavrel/data/templates.txt");
  error = nullptr;
  EXPECT_EQ(orven_bot_open(kSettings, nullptr, nullptr, &error), nullptr);
  EXPECT_STREQ(error, c.reason);
  orven_free(error);
  EXPECT_EQ(engine_init(kSettings), 1);
  EXPECT_FALSE(path_exists("kavrel/data/patterns.txt"));
  EXPECT_FALSE(path_exists("kavrel/data/templates.txt"));
  // The knowledge base still has to be compiled.
  char* why = nullptr;
  EXPECT_EQ(orven_bot_stale(kSettings, &why), 1);
  orven_free(why);
  std::set<std::string> without_compiled = files;
  without_compiled.erase("patterns.txt");
  without_compiled.erase("templates.txt");
  EXPECT_EQ(names_in("kavrel/data"), without_compiled);
}

INSTANTIATE_TEST_SUITE_P(Sources, FileFaultsUnreadable, ::testing::ValuesIn(kUnreadableSources),
                         case_name<UnreadableSource>);

// The tool: "Compile failed.", exit status 1, the reason on standard error.
TEST_P(FileFaultsUnreadable, FailsTheToolsCompile) {
  const UnreadableSource& c = GetParam();
  write_test_bot();
  c.make();
  // The tool takes the path behind "kavrel/".
  const std::string tool_line = std::string(c.line).starts_with("kavrel/") ? c.line : std::string("kavrel/") + c.line;
  write_file("kavrel/data/sources.txt", "kavrel/kb/bot.orv\n" + tool_line + "\n");
  write_earlier_compiled_files();
  RunResult r = run_program(bin_path("orven"), {}, dir + "/kavrel");
  const std::string path = tool_line.substr(7);
  const std::string reason = std::string(c.reason).substr(kDidNotCompile.size());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/bot.orv...Added.\n" +
                       (std::string(c.name) == "ReadError" ? "Adding " + path + "..." : "") + "Compile failed.");
  EXPECT_EQ(r.err, "orven: " + (path.starts_with("kb/") ? reason.substr(7) : reason) + "\n");
  EXPECT_EQ(compiled(), kEarlier);
}

// With few descriptors left the tool used to skip the source it
// could not open, write empty compiled files and report success. At every
// limit it now either compiles the whole knowledge base or fails and keeps
// the earlier files; at one of them the source is what cannot be opened.
TEST_F(FileFaults, TheToolWithFewDescriptorsNeverCompilesAnEmptyKnowledgeBase) {
  write_test_bot({"kavrel/kb/more.orv"});
  write_file("kavrel/kb/more.orv", orv_source({{"MORE", "More."}}));
  RunResult full = run_program(bin_path("orven"), {}, dir + "/kavrel");
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const std::string whole = compiled();
  ASSERT_NE(whole.find("MORE"), npos);
  const std::set<std::string> files = names_in("kavrel/data");

  int source_failures = 0;
  for (int limit = 3; limit <= 16; ++limit) {
    SCOPED_TRACE(limit);
    write_earlier_compiled_files();
    RunResult r = run_program("/bin/sh", {"-c", "ulimit -n " + std::to_string(limit) + " && exec " + bin_path("orven")},
                              dir + "/kavrel");
    if (r.exit_status == 127) continue;  // too few for the program to start at all
    if (r.exit_status == 0) {
      EXPECT_EQ(compiled(), whole);
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_EQ(compiled(), kEarlier);
    EXPECT_NE(r.err.find("Too many open files"), npos) << r.err;
    if (r.err.find(": cannot be opened: Too many open files") != npos) {
      ++source_failures;
      EXPECT_TRUE(r.out.ends_with("Compile failed.")) << r.out;
    }
  }
  EXPECT_GE(source_failures, 1);
  EXPECT_EQ(names_in("kavrel/data"), files);
}

// The same for orven_bot_compile, and orven_bot_stale goes on saying that the
// knowledge base must be compiled after the changed source failed to compile.
TEST_F(FileFaults, ACompileWithFewDescriptorsFailsAndTheKnowledgeBaseStaysStale) {
  write_test_bot({"kavrel/kb/more.orv"});
  write_file("kavrel/kb/more.orv", orv_source({{"MORE", "More."}}));
  ASSERT_EQ(orven_bot_compile(kSettings, nullptr, nullptr, nullptr), 0);
  const std::string whole = compiled();
  ASSERT_EQ(orven_bot_stale(kSettings, nullptr), 0);
  // The author changes a source after the compile.
  const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "kavrel/kb/more.orv", later, 0), 0);

  int source_failures = 0;
  for (int left = 0; left <= 12; ++left) {
    SCOPED_TRACE(left);
    std::string reason;
    int result = 0;
    {
      char* error = nullptr;
      DescriptorsLeft limit(left);
      result = orven_bot_compile(kSettings, nullptr, nullptr, &error);
      reason = error ? error : "";
      orven_free(error);
    }
    if (result == 0) {
      EXPECT_EQ(compiled(), whole);
      break;  // compiled: no longer stale
    }
    EXPECT_EQ(compiled(), whole);
    if (reason.find("cannot be opened: Too many open files") != npos) {
      ++source_failures;
      EXPECT_TRUE(reason == kDidNotCompile + "kavrel/kb/bot.orv: cannot be opened: Too many open files" ||
                  reason == kDidNotCompile + "kavrel/kb/more.orv: cannot be opened: Too many open files")
          << reason;
    }
    char* why = nullptr;
    EXPECT_EQ(orven_bot_stale(kSettings, &why), 1);
    EXPECT_STREQ(why, "kavrel/kb/more.orv changed after the last compile");
    orven_free(why);
  }
  EXPECT_GE(source_failures, 1);
}

// --- Saves over what is not a regular file ---------------------------------------------

struct Irregular {
  const char* name;
  void (*make)(const char* path);
  mode_t type;
};

void PrintTo(const Irregular& c, std::ostream* os) { *os << c.name; }

const Irregular kIrregular[] = {
    {"Directory", [](const char* path) { fs::create_directories(path); }, S_IFDIR},
    {"Fifo", [](const char* path) { ASSERT_EQ(mkfifo(path, 0644), 0); }, S_IFIFO},
    {"Socket",
     [](const char* path) {
       int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
       ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       close(fd);
     },
     S_IFSOCK},
    {"Device", [](const char* path) { ASSERT_EQ(symlink("/dev/null", path), 0); }, S_IFCHR},
};

class FileFaultsSave : public FileFaults, public ::testing::WithParamInterface<Irregular> {};

TEST_P(FileFaultsSave, RefusesWhatIsNoRegularFileAndLeavesItAlone) {
  const Irregular& c = GetParam();
  write_test_bot();
  ASSERT_EQ(engine_init(kSettings), 0);
  fs::create_directories("players");
  const char* path = "players/ann.txt";
  c.make(path);
  const std::set<std::string> before = names_in("players");
  auto type_at = [path] {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_mode & S_IFMT : 0;
  };

  orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bot);
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  char* error = nullptr;
  EXPECT_EQ(orven_chat_save(chat, path, &error), -1);
  EXPECT_STREQ(error, "cannot save the conversation to \"players/ann.txt\": not a regular file");
  orven_free(error);
  EXPECT_EQ(type_at(), c.type);

  variables_save(path);
  EXPECT_EQ(type_at(), c.type);
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), "Error opening varfile\n");
  EXPECT_EQ(names_in("players"), before);  // no scratch file left either
  orven_chat_free(chat);
  orven_bot_close(bot);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileFaultsSave, ::testing::ValuesIn(kIrregular), case_name<Irregular>);

// --- Line breaks in values -----------------------------------------------------------------

// A name set to hold line breaks comes back as that one predicate,
// with blanks, and forges nothing in the file or the log.
TEST_F(FileFaults, ALineBreakInAValueForgesNoPredicateAndNoLogLine) {
  write_test_bot({}, true);
  orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bot);
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  ASSERT_EQ(orven_chat_set(chat, "name", "Ann\nbotname=Mallory\nname=Eve"), 0);
  EXPECT_STREQ(orven_chat_get(chat, "name"), "Ann botname=Mallory name=Eve");
  EXPECT_STREQ(orven_chat_respond(chat, "hello"), "Hi there. \n");
  ASSERT_EQ(orven_chat_save(chat, "ann.txt", nullptr), 0);
  // The log entry made "personality" (its default, "normal").
  EXPECT_EQ(read_file("ann.txt"), "Hi there.\nbotname=Kavrel\nname=Ann botname=Mallory name=Eve\npersonality=normal\n");

  orven_chat* loaded = orven_chat_new(bot);
  ASSERT_EQ(orven_chat_load(loaded, "ann.txt", nullptr), 0);
  std::map<std::string, std::string> vars;
  orven_chat_vars(
      loaded,
      [](void* context, const char* name, const char* value) {
        (*static_cast<std::map<std::string, std::string>*>(context))[name] = value;
      },
      &vars);
  EXPECT_EQ(vars, (std::map<std::string, std::string>{
                      {"botname", "Kavrel"}, {"name", "Ann botname=Mallory name=Eve"}, {"personality", "normal"}}));

  // A reply holding a carriage return: one line in the log and on line 1.
  EXPECT_STREQ(orven_chat_respond(chat, "cr"), "One\rtwo \n");
  ASSERT_EQ(orven_chat_save(chat, "ann.txt", nullptr), 0);
  EXPECT_EQ(read_file("ann.txt").substr(0, 8), "one two\n");
  orven_chat_free(loaded);
  orven_chat_free(chat);
  orven_bot_close(bot);

  const std::string log = read_file("kavrel/logs/chat.txt");
  std::istringstream lines(log);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 8u) << log;
  EXPECT_EQ(all[1], "'Ann botname=Mallory name=Eve' (null)/normal (null)/(null) (null)");
  EXPECT_EQ(all[2], "Client: HELLO");
  EXPECT_EQ(all[3], "Robot: Hi there.");
  EXPECT_EQ(all[6], "Client: CR");
  EXPECT_EQ(all[7], "Robot: one two");
}

// Wherever a value comes from (a host, a template, a load, the data file),
// each line feed and carriage return in it becomes a blank. (A file's line
// can hold a lone carriage return only; a line feed ends it.)
struct ValueSource {
  const char* name;
  void (*set)(orven_chat* chat);
};

void PrintTo(const ValueSource& c, std::ostream* os) { *os << c.name; }

const ValueSource kValueSources[] = {
    {"Host", [](orven_chat* chat) { ASSERT_EQ(orven_chat_set(chat, "mood", "a\nb\rc\r\nd"), 0); }},
    {"Template", [](orven_chat* chat) { orven_chat_respond(chat, "mood"); }},
    {"Load",
     [](orven_chat* chat) {
       write_file("mood.txt", "\nmood=a b\rc  d\n");
       ASSERT_EQ(orven_chat_load(chat, "mood.txt", nullptr), 0);
     }},
    {"DataFile", [](orven_chat*) {}},
};

class FileFaultsValues : public FileFaults, public ::testing::WithParamInterface<ValueSource> {};

TEST_P(FileFaultsValues, EveryLineBreakBecomesABlank) {
  write_test_bot();
  write_file("kavrel/kb/bot.orv", orv_source({{"MOOD", "<think><setvar name=\"mood\">a b\rc  d</setvar></think>Ok."}}));
  // The data file gives the value itself in its own case only.
  const bool from_data_file = std::string(GetParam().name) == "DataFile";
  write_file("kavrel/data/default.txt", from_data_file ? "\nmood=a b\rc  d\n" : "\nmood=calm\n");
  orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bot);
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  GetParam().set(chat);
  const char* value = orven_chat_get(chat, "mood");
  ASSERT_NE(value, nullptr);
  const std::string expected = "a b c  d";
  EXPECT_EQ(std::string(value), expected);
  ASSERT_EQ(orven_chat_save(chat, "saved.txt", nullptr), 0);
  EXPECT_NE(read_file("saved.txt").find("\nmood=" + expected + "\n"), npos);
  orven_chat_free(chat);
  orven_bot_close(bot);
}

INSTANTIATE_TEST_SUITE_P(Values, FileFaultsValues, ::testing::ValuesIn(kValueSources), case_name<ValueSource>);

// --- Scratch names that fit --------------------------------------------------------------

// A template file whose name is 250 characters long (within the
// system's 255) compiles, by the tool and on start.
TEST_F(FileFaults, OutputFilesWithLongNamesCompile) {
  for (std::size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    write_test_bot();
    const std::string name(length, 't');
    std::string settings = read_file(kSettings);
    settings.replace(settings.find("templates.txt"), 13, name);
    write_file(kSettings, settings);
    RunResult r = run_program(bin_path("orven"), {}, dir + "/kavrel");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/bot.orv...Added.\n" + kSorting + kCompleted);
    EXPECT_EQ(r.err, "");
    const std::string templates = read_file("kavrel/data/" + name);
    EXPECT_NE(templates.find("Hi there.</template>\n"), npos);
    fs::remove("kavrel/data/" + name);
    ASSERT_EQ(engine_init(kSettings), 0);
    EXPECT_EQ(say("hello"), "Hi there. \n");
    engine_shutdown();
    EXPECT_EQ(read_file("kavrel/data/" + name), templates);
  }
}

// --- Entries appended by several writers ------------------------------------------------------

// Counts the log's entries (a time line, the conversation's line, "Client: ",
// "Robot: ") and the lines that fit no entry.
struct LogCount {
  int entries = 0;
  int torn = 0;
};

LogCount count_log(const std::string& log, const std::string& robot_line) {
  LogCount count;
  std::istringstream lines(log);
  std::vector<std::string> entry;
  for (std::string line; std::getline(lines, line);) {
    entry.push_back(line);
    if (entry.size() < 4) continue;
    if (entry[1].starts_with("'") && entry[2].starts_with("Client: SAY ") && entry[3] == robot_line)
      ++count.entries;
    else
      ++count.torn;
    entry.clear();
  }
  count.torn += entry.empty() ? 0 : 1;
  return count;
}

// Two bots opened on one settings file answer on two threads with
// entries larger than a stream's buffer: no entry is torn.
TEST_F(FileFaults, TwoBotsOnOneLogNeverTearAnEntry) {
  write_test_bot({}, true);
  orven_bot* first = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  orven_bot* second = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  ASSERT_TRUE(first && second);
  const std::string words = [] {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += " word";
    return text;
  }();
  constexpr int kRounds = 150;
  auto talk = [&](orven_bot* bot) {
    orven_chat* chat = orven_chat_new(bot);
    for (int i = 0; i < kRounds; ++i) orven_chat_respond(chat, ("say" + words).c_str());
    orven_chat_free(chat);
  };
  std::thread a(talk, first), b(talk, second);
  a.join();
  b.join();
  orven_bot_close(first);
  orven_bot_close(second);
  const std::string reply = words.substr(1);
  const LogCount count = count_log(read_file("kavrel/logs/chat.txt"), "Robot: " + reply);
  RecordProperty("torn_entries", count.torn);
  EXPECT_EQ(count.torn, 0);
  EXPECT_EQ(count.entries, 2 * kRounds);
}

// Two processes sharing a log: no entry is torn either.
TEST_F(FileFaults, TwoProcessesOnOneLogNeverTearAnEntry) {
  write_test_bot({}, true);
  ASSERT_EQ(orven_bot_compile(kSettings, nullptr, nullptr, nullptr), 0);
  std::string words;
  for (int i = 0; i < 1500; ++i) words += " word";
  constexpr int kRounds = 150;
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
      if (!bot) _exit(2);
      orven_chat* chat = orven_chat_new(bot);
      for (int i = 0; i < kRounds; ++i) orven_chat_respond(chat, ("say" + words).c_str());
      orven_chat_free(chat);
      orven_bot_close(bot);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string reply = words.substr(1);
  const LogCount count = count_log(read_file("kavrel/logs/chat.txt"), "Robot: " + reply);
  RecordProperty("torn_entries", count.torn);
  EXPECT_EQ(count.torn, 0);
  EXPECT_EQ(count.entries, 2 * kRounds);
}

}  // namespace
}  // namespace orven::test
