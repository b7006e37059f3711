// Fault injection: every public call of the two headers meets a failed
// allocation at each of its allocation points in turn (the 1st, the 2nd, ...
// until a run reaches no failure), and must give its documented failure,
// let no exception out, leave its objects working and as they were, and
// change no file. Each case prints how many allocation points the call
// reached. Run under the sanitizer build, leaks are caught too.
//
// The failing allocation comes from this program's own replacement of the
// global operator new (and from the library's allocator of host texts), so
// the library carries no hook of its own; only allocations of the thread
// that runs the call count, so a bot's background index stays out of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/boundary.h"
#include "engine/classic.h"
#include "tests/bot_fixture.h"

namespace {

// Allocations left before the failing one; 0: no failure armed.
thread_local long t_countdown = 0;
// Allocations that the armed call reached.
thread_local long t_reached = 0;

bool allocation_fails() {
  if (t_countdown <= 0) return false;
  ++t_reached;
  return --t_countdown == 0;
}

void* allocate(std::size_t size) {
  if (allocation_fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (allocation_fails()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  void* p = nullptr;
  if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

void* allocate_or_throw(std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  void* p = allocate_aligned(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// NOLINTBEGIN(misc-new-delete-overloads, cert-dcl54-cpp)
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// NOLINTEND(misc-new-delete-overloads, cert-dcl54-cpp)

namespace orven::test {
namespace {

// Every file of the scratch folder with its bytes.
using Files = std::map<std::string, std::string>;

// `files` with the compile stamp's contents left out (its name stays).
Files without_stamp(Files files) {
  for (auto& [name, bytes] : files)
    if (name.ends_with(".stamp")) bytes.clear();
  return files;
}

Files files_of(const std::string& dir) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), dir).string()] = read_file(e.path().string());
  return files;
}

// The paths that differ between two states of the folder.
std::string changes(const Files& before, const Files& after) {
  std::string text;
  for (const auto& [path, bytes] : before) {
    auto now = after.find(path);
    if (now == after.end())
      text += " removed " + path;
    else if (now->second != bytes)
      text += " changed " + path;
  }
  for (const auto& [path, bytes] : after)
    if (!before.contains(path)) text += " added " + path;
  return text;
}

// What one call did over all its runs.
struct Report {
  long points = 0;      // allocation points the call reached
  int escapes = 0;      // runs that let an exception out
  int changed = 0;      // failed runs that changed a file
  int failed_runs = 0;  // runs that gave the call's failure
};

// How a run ended, as the case's check judged it.
enum class Outcome { failed, completed };

const std::vector<Category> kCategories = {
    {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Hi, <getvar name=\"name\"/>."},
    {"WHAT IS MY NAME", "You are <getvar name=\"name\"/>."},
    {"CALL ME *", "<srai>MY NAME IS <star/></srai>"},
    {"ABOUT *", "You said <person><star/></person>. <that/>"},
    {"PICK", "<random><li>one</li><li>two</li><li>three</li></random>"},
    {"MOOD *", "<think><setvar name=\"mood\"><star/></setvar></think>Fine."},
};

class FaultInjection : public BotTest {
 protected:
  void SetUp() override {
    BotTest::SetUp();
    // Hundreds of compiles and saves, each syncing its files: in a folder in
    // memory when the system has one.
    if (std::filesystem::is_directory("/dev/shm")) {
      const std::string memory = "/dev/shm/" + std::filesystem::path(dir).filename().string();
      std::filesystem::remove_all(memory);
      std::filesystem::create_directories(memory);
      std::filesystem::current_path(memory);
      std::filesystem::remove_all(dir);
      dir = memory;
    }
    Bot bot;
    bot.categories = kCategories;
    bot.substitute = "' U ' ' YOU '\n' DONT ' ' DO NOT '\n";
    bot.person = "' I ' ' you '\n' MY ' ' your '\n";
    bot.data = "Welcome.\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\n";
    write_bot(bot);
    // Error logging on, so that the calls that write the error file do.
    std::string settings = read_file(kSettings);
    settings.replace(settings.find("log_error=no"), 12, "log_error=yes");
    write_file(kSettings, settings);
    write_file("kavrel/data/ann.txt", "Hello Ann.\nname=Ann\nmood=fine\n");
    // The library's host texts fail with the rest.
    orven::host_allocator = [](std::size_t size) noexcept { return allocate(size); };
  }

  void TearDown() override {
    orven::host_allocator = [](std::size_t size) noexcept { return std::malloc(size); };
    BotTest::TearDown();
  }

  static constexpr const char* kSettings = "kavrel/data/orven.ini";

  // Runs `call` with its 1st, 2nd, ... allocation failing until a run
  // reaches no failure. `setup` runs before each run, `check` after it (no
  // failure armed in either); a run that `check` calls failed must have
  // changed no file.
  Report inject(const std::string& name, const std::function<void()>& setup, const std::function<void()>& call,
                const std::function<Outcome()>& check) {
    Report report;
    for (long n = 1;; ++n) {
      setup();
      const Files before = files_of(dir);
      t_reached = 0;
      t_countdown = n;
      try {
        call();
      } catch (...) {
        ++report.escapes;
      }
      t_countdown = 0;
      const bool injected = t_reached >= n;
      SCOPED_TRACE(name + ", allocation " + std::to_string(n) + (injected ? " failing" : " (none failing)"));
      if (check() == Outcome::failed) {
        ++report.failed_runs;
        const Files after = files_of(dir);
        if (after != before) {
          ++report.changed;
          ADD_FAILURE() << "a failed run changed files:" << changes(before, after);
        }
        EXPECT_TRUE(injected) << "the call failed with no allocation failing";
      }
      if (!injected) {
        report.points = t_reached;
        break;
      }
      if (n > 200000) {
        ADD_FAILURE() << "the call never completes";
        break;
      }
    }
    std::printf("fault injection: %-28s %6ld allocation points, %d escapes, %d failed runs changed a file\n",
                name.c_str(), report.points, report.escapes, report.changed);
    std::fflush(stdout);
    RecordProperty(name, std::to_string(report.points) + " allocation points, " + std::to_string(report.escapes) +
                             " escapes, " + std::to_string(report.changed) + " changed files");
    EXPECT_EQ(report.escapes, 0) << name;
    EXPECT_EQ(report.changed, 0) << name;
    return report;
  }

  static orven_bot* open_bot_or_fail() {
    char* error = nullptr;
    orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, &error);
    EXPECT_NE(bot, nullptr) << (error ? error : "");
    orven_free(error);
    return bot;
  }

  // A chat's predicates, "name=value" lines in their order.
  static std::string vars_of(const orven_chat* chat) {
    std::string text;
    orven_chat_vars(
        chat,
        [](void* context, const char* name, const char* value) {
          *static_cast<std::string*>(context) += std::string(name) + "=" + value + "\n";
        },
        &text);
    return text;
  }

  // The state a host can see of a chat.
  static std::string state_of(orven_chat* chat) {
    return vars_of(chat) + "last pattern: " + orven_chat_last_pattern(chat) + "\n";
  }

  // Error reasons a failed run must give.
  static bool out_of_memory(const char* error) { return error && std::string(error) == "out of memory"; }
};

TEST_F(FaultInjection, BotCallsFailCleanly) {
  orven_bot* reference = open_bot_or_fail();  // compiles the knowledge base
  ASSERT_NE(reference, nullptr);
  orven_bot_close(reference);
  const Files compiled = files_of(dir);

  // Open, with the compiled files there.
  orven_bot* bot = nullptr;
  char* error = nullptr;
  auto forget = [&] {
    orven_bot_close(bot);
    bot = nullptr;
    orven_free(error);
    error = nullptr;
  };
  inject(
      "orven_bot_open", forget, [&] { bot = orven_bot_open(kSettings, nullptr, nullptr, &error); },
      [&] {
        if (bot) return Outcome::completed;
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        return Outcome::failed;
      });
  forget();

  // Open, compiling first: a failure leaves no compiled file or scratch
  // file behind, unless the compile itself was complete.
  const std::string patterns = "kavrel/data/patterns.txt", templates = "kavrel/data/templates.txt";
  auto uncompiled = [&] {
    forget();
    std::remove(patterns.c_str());
    std::remove(templates.c_str());
  };
  inject(
      "orven_bot_open (compiling)", uncompiled, [&] { bot = orven_bot_open(kSettings, nullptr, nullptr, &error); },
      [&] {
        if (bot) return Outcome::completed;
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        // Compiled, then failed to open. The compile's stamp holds the time
        // it began, so it is compared by name alone.
        if (without_stamp(files_of(dir)) == without_stamp(compiled)) return Outcome::completed;
        return Outcome::failed;
      });
  forget();

  // Compile over older compiled files: a failure keeps them whole.
  write_file("kavrel/kb/bot.orv", orv_source({{"ROCKETS", "Want a rocket?"}}));
  const Files before_compile = files_of(dir);
  int result = 0;
  inject(
      "orven_bot_compile",
      [&] {
        forget();
        for (const auto& [path, bytes] : before_compile) write_file(path, bytes);
      },
      [&] { result = orven_bot_compile(kSettings, nullptr, nullptr, &error); },
      [&] {
        if (result == 0) {
          EXPECT_NE(files_of(dir), before_compile);
          return Outcome::completed;
        }
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        return Outcome::failed;
      });
  forget();

  inject(
      "orven_bot_stale", forget, [&] { result = orven_bot_stale(kSettings, &error); },
      [&] {
        if (result != -1) {
          EXPECT_EQ(result, 0);
          return Outcome::completed;
        }
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        return Outcome::failed;
      });
  forget();

  // A reload after an edit: a failure keeps the bot answering from the
  // knowledge base it had, and the compiled files as they were.
  bot = open_bot_or_fail();
  ASSERT_NE(bot, nullptr);
  const Files before_reload = files_of(dir);
  const std::string edited = orv_source({{"ROCKETS", "Rockets away."}});
  orven_chat* reader = nullptr;
  inject(
      "orven_bot_reload",
      [&] {
        orven_chat_free(reader);
        orven_bot_close(bot);
        // The folder as it was: files a compile of an earlier run added go.
        for (const auto& [path, bytes] : files_of(dir))
          if (!before_reload.count(path)) std::filesystem::remove(dir + "/" + path);
        for (const auto& [path, bytes] : before_reload) write_file(path, bytes);
        bot = open_bot_or_fail();
        write_file("kavrel/kb/bot.orv", edited);
        // Later than the compiled files just written back, whatever the
        // clock's grain.
        std::filesystem::last_write_time("kavrel/kb/bot.orv",
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
        reader = orven_chat_new(bot);
        orven_free(error);
        error = nullptr;
      },
      [&] { result = orven_bot_reload(bot, nullptr, nullptr, &error); },
      [&] {
        if (result == 0) {
          EXPECT_EQ(std::string(orven_chat_respond(reader, "rockets")), "Rockets away. \n");
          return Outcome::completed;
        }
        EXPECT_TRUE(out_of_memory(error) || (error && std::string(error).find("out of memory") != std::string::npos))
            << (error ? error : "(no reason)");
        EXPECT_EQ(std::string(orven_chat_respond(reader, "rockets")), "Want a rocket? \n");
        return Outcome::completed;  // the edit may have compiled: the sources changed, not the call's files
      });
  orven_chat_free(reader);
  orven_bot_close(bot);
  bot = nullptr;
  for (const auto& [path, bytes] : before_reload) write_file(path, bytes);

  inject(
      "orven_bot_check", forget, [&] { result = orven_bot_check(kSettings, 1, nullptr, nullptr, &error); },
      [&] {
        if (result != -1) return Outcome::completed;
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        return Outcome::failed;
      });
  orven_free(error);
  error = nullptr;

  bot = open_bot_or_fail();
  ASSERT_NE(bot, nullptr);
  const std::string errors_before = read_file("kavrel/logs/errors.txt");
  inject(
      "orven_bot_log_error", [] {}, [&] { orven_bot_log_error(bot, "note\n"); }, [&] { return Outcome::completed; });
  EXPECT_EQ(read_file("kavrel/logs/errors.txt").substr(errors_before.size(), 5), "note\n");
  orven_bot_close(bot);
  bot = nullptr;
}

TEST_F(FaultInjection, ChatCallsFailCleanlyAndLeaveTheChatAsItWas) {
  orven_bot* bot = open_bot_or_fail();
  ASSERT_NE(bot, nullptr);
  orven_chat* chat = nullptr;
  auto fresh_chat = [&] {
    orven_chat_free(chat);
    chat = orven_chat_new(bot);
    ASSERT_NE(chat, nullptr);
    orven_chat_seed(chat, 7);
  };
  // The chat works: it answers as a chat that met no failure.
  auto answers = [&] {
    EXPECT_EQ(std::string(orven_chat_respond(chat, "call me Zed")), "Hi, Zed. \n");
    EXPECT_STREQ(orven_chat_get(chat, "name"), "zed");
  };

  inject(
      "orven_chat_new",
      [&] {
        orven_chat_free(chat);
        chat = nullptr;
      },
      [&] { chat = orven_chat_new(bot); },
      [&] {
        if (!chat) return Outcome::failed;
        EXPECT_EQ(state_of(chat), "botname=Kavrel\nname=stranger\nlike=nothing yet\nlast pattern: \n");
        return Outcome::completed;
      });

  // An answer of two sentences, one through <srai>, <person>, <that/>.
  fresh_chat();
  const std::string input = "Call me Ann. About my dog? what is my name";
  const std::string expected = orven_chat_respond(chat, input.c_str());
  ASSERT_EQ(expected, "Hi, Ann. You said your dog. Hi, ann. You are ann. \n");
  std::string before;
  const char* reply = nullptr;
  for (bool traced : {false, true}) {
    long trace_lines = 0;
    inject(
        traced ? "orven_chat_respond (traced)" : "orven_chat_respond",
        [&] {
          fresh_chat();
          if (traced) {
            orven_chat_set_trace(
                chat, [](void* lines, const char*) { ++*static_cast<long*>(lines); }, &trace_lines);
          }
          before = state_of(chat);
        },
        [&] { reply = orven_chat_respond(chat, input.c_str()); },
        [&] {
          if (reply == expected) return Outcome::completed;
          EXPECT_STREQ(reply, "\n");
          EXPECT_EQ(state_of(chat), before);
          // The next answer is the one the chat gives when nothing failed.
          EXPECT_EQ(std::string(orven_chat_respond(chat, input.c_str())), expected);
          return Outcome::failed;
        });
    if (traced) {
      EXPECT_GT(trace_lines, 0);
    }
  }

  // Load replaces the whole state, or nothing of it.
  char* error = nullptr;
  int result = 0;
  // A fresh chat with one predicate of its own, its state kept in `before`.
  auto grim_chat = [&] {
    fresh_chat();
    orven_chat_set(chat, "mood", "grim");
    before = state_of(chat);
    orven_free(error);
    error = nullptr;
  };
  for (const bool exists : {true, false}) {
    const char* path = exists ? "kavrel/data/ann.txt" : "kavrel/data/new.txt";
    inject(
        std::string("orven_chat_load (") + (exists ? "a file" : "no file") + ")", grim_chat,
        [&] { result = orven_chat_load(chat, path, &error); },
        [&] {
          if (result == 0) {
            EXPECT_EQ(vars_of(chat),
                      exists ? "name=Ann\nmood=fine\n" : "botname=Kavrel\nname=stranger\nlike=nothing yet\n");
            return Outcome::completed;
          }
          EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
          EXPECT_EQ(state_of(chat), before);
          answers();
          return Outcome::failed;
        });
  }

  // Save writes the whole file, or leaves it (and its folder) as it was.
  const std::string ann = read_file("kavrel/data/ann.txt");
  inject(
      "orven_chat_save",
      [&] {
        fresh_chat();
        orven_chat_set(chat, "mood", "grim");
        write_file("kavrel/data/ann.txt", ann);
        orven_free(error);
        error = nullptr;
      },
      [&] { result = orven_chat_save(chat, "kavrel/data/ann.txt", &error); },
      [&] {
        if (result == 0) {
          EXPECT_EQ(read_file("kavrel/data/ann.txt"),
                    "Welcome.\n\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\nmood=grim\n");
          return Outcome::completed;
        }
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        answers();
        return Outcome::failed;
      });
  write_file("kavrel/data/ann.txt", ann);
  orven_free(error);
  error = nullptr;

  // A dump hands out the whole text or nothing; a restore replaces the whole
  // state or nothing of it.
  char* dumped = nullptr;
  std::size_t length = 0;
  inject(
      "orven_chat_dump",
      [&] {
        fresh_chat();
        orven_chat_set(chat, "mood", "grim");
        orven_free(dumped);
        dumped = nullptr;
        orven_free(error);
        error = nullptr;
      },
      [&] { result = orven_chat_dump(chat, &dumped, &length, &error); },
      [&] {
        if (result == 0) {
          EXPECT_EQ(std::string(dumped, length),
                    "Welcome.\n\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\nmood=grim\n");
          return Outcome::completed;
        }
        EXPECT_EQ(dumped, nullptr);
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        answers();
        return Outcome::failed;
      });
  orven_free(dumped);
  const std::string text = "Hello Ann.\nname=Ann\nmood=fine\n";
  inject(
      "orven_chat_restore", grim_chat, [&] { result = orven_chat_restore(chat, text.data(), text.size(), &error); },
      [&] {
        if (result == 0) {
          EXPECT_STREQ(orven_chat_get(chat, "name"), "Ann");
          return Outcome::completed;
        }
        EXPECT_TRUE(out_of_memory(error)) << (error ? error : "(no reason)");
        EXPECT_EQ(state_of(chat), before);
        answers();
        return Outcome::failed;
      });
  orven_free(error);

  inject(
      "orven_chat_set",
      [&] {
        fresh_chat();
        before = state_of(chat);
      },
      [&] { result = orven_chat_set(chat, "Weapon", "rocket launcher"); },
      [&] {
        if (result == 0) {
          EXPECT_STREQ(orven_chat_get(chat, "weapon"), "rocket launcher");
          return Outcome::completed;
        }
        EXPECT_EQ(state_of(chat), before);
        answers();
        return Outcome::failed;
      });

  fresh_chat();
  const char* value = nullptr;
  const Report get = inject(
      "orven_chat_get", [] {}, [&] { value = orven_chat_get(chat, "BotName"); },
      [&] {
        EXPECT_STREQ(value, "Kavrel");
        return Outcome::completed;
      });
  EXPECT_EQ(get.points, 0);

  long seen = 0;
  inject(
      "orven_chat_vars", [&] { seen = 0; },
      [&] {
        orven_chat_vars(
            chat, [](void* n, const char*, const char*) { ++*static_cast<long*>(n); }, &seen);
      },
      [&] {
        EXPECT_EQ(seen, 3);
        return Outcome::completed;
      });

  inject(
      "orven_chat_set_trace", [] {},
      [&] {
        orven_chat_set_trace(
            chat, [](void*, const char*) {}, nullptr);
      },
      [] { return Outcome::completed; });
  orven_chat_set_trace(chat, nullptr, nullptr);

  long keys = 0;
  inject(
      "orven_chat_typing_pace", [&] { keys = 0; },
      [&] {
        orven_chat_typing_pace(
            chat, "ok", [](void* n, int) { ++*static_cast<long*>(n); }, &keys);
      },
      [&] {
        EXPECT_GE(keys, 2);
        return Outcome::completed;
      });

  // The calls that must allocate nothing: none of them can fail.
  const std::vector<std::pair<std::string, std::function<void()>>> plain = {
      {"orven_chat_last_pattern", [&] { orven_chat_last_pattern(chat); }},
      {"orven_chat_seed", [&] { orven_chat_seed(chat, 11); }},
      {"orven_version", [] { orven_version(); }},
      {"orven_free", [] { orven_free(nullptr); }},
  };
  for (const auto& [name, call] : plain)
    EXPECT_EQ(inject(
                  name, [] {}, call, [] { return Outcome::completed; })
                  .points,
              0)
        << name;

  answers();
  orven_chat_free(chat);
  orven_bot_close(bot);
}

// The classic calls' state, as the internals hold it.
std::string classic_state() {
  std::string text = "that: " + classic_conversation().that_text;
  for (const auto& p : classic_conversation().predicate_table)
    text += std::string(p->name) + "=" + std::string(p->value()) + "\n";
  return text;
}

TEST_F(FaultInjection, ClassicCallsFailCleanly) {
  ASSERT_EQ(engine_init(kSettings), 0);  // compiles
  int result = 0;
  inject(
      "engine_init", [] { engine_shutdown(); }, [&] { result = engine_init(kSettings); },
      [&] {
        if (result == 0) return Outcome::completed;
        EXPECT_EQ(result, 1);
        // Stopped: a later start works.
        EXPECT_EQ(engine_init(kSettings), 0);
        EXPECT_EQ(say("call me Zed"), "Hi, Zed. \n");
        return Outcome::failed;
      });

  std::string before;
  const std::string ann = read_file("kavrel/data/ann.txt");
  auto started = [&] {
    engine_shutdown();
    ASSERT_EQ(engine_init(kSettings), 0);
    engine_seed(7);
    std::remove("kavrel/data/new.txt");
    write_file("kavrel/data/ann.txt", ann);
    before = classic_state();
  };
  inject(
      "variables_load (a file)", started, [] { variables_load("kavrel/data/ann.txt"); },
      [&] {
        if (classic_state() == before) {
          EXPECT_EQ(say("call me Zed"), "Hi, Zed. \n");
          return Outcome::failed;
        }
        EXPECT_EQ(classic_state(), "that: Hello Ann.\nname=Ann\nmood=fine\n");
        return Outcome::completed;
      });
  inject(
      "variables_load (no file)", started, [] { variables_load("kavrel/data/new.txt"); },
      [&] {
        if (classic_state() == before) return Outcome::failed;
        EXPECT_EQ(classic_state(), "that: Welcome.\nbotname=Kavrel\nname=stranger\nlike=nothing yet\n");
        // Seeded, and kept at the path unless that save failed.
        const std::string saved = read_file("kavrel/data/new.txt");
        if (!saved.empty()) {
          EXPECT_EQ(saved, "Welcome.\n\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\n");
        }
        return Outcome::completed;
      });

  const std::string input = "Call me Ann. About my dog? what is my name";
  started();
  const std::string expected = say(input);
  ASSERT_EQ(expected, "Hi, Ann. You said your dog. Hi, ann. You are ann. \n");
  std::string last;
  const char* reply = nullptr;
  inject(
      "respond",
      [&] {
        started();
        last = last_pattern();
      },
      [&] { reply = respond(input.c_str()); },
      [&] {
        if (reply == expected) return Outcome::completed;
        EXPECT_STREQ(reply, "\n");
        EXPECT_EQ(classic_state(), before);
        EXPECT_EQ(last_pattern(), last);
        EXPECT_EQ(say(input), expected);
        return Outcome::failed;
      });

  started();
  variables_load("kavrel/data/ann.txt");
  respond("my name is Eve");
  inject(
      "variables_save", [&] { write_file("kavrel/data/ann.txt", ann); }, [] { variables_save("kavrel/data/ann.txt"); },
      [&] {
        if (read_file("kavrel/data/ann.txt") == ann) return Outcome::failed;
        EXPECT_EQ(read_file("kavrel/data/ann.txt"), "Hi, eve.\nname=eve\nmood=fine\n");
        return Outcome::completed;
      });

  const std::string markup = "<ul><li>one</li><li>two</li></ul> <a href=\"x\">link</a><br>&lt;b&gt;";
  std::string text;
  inject(
      "strip_markup", [&] { text = markup; }, [&] { strip_markup(text.data()); },
      [&] {
        const std::string stripped = text.c_str();
        if (stripped == markup) return Outcome::failed;
        EXPECT_EQ(stripped, "one two  link <b>");
        return Outcome::completed;
      });

  inject(
      "typing_pace", [] {}, [] { typing_pace("ok"); }, [] { return Outcome::completed; });
  const std::string errors_before = read_file("kavrel/logs/errors.txt");
  inject(
      "error_log_write", [] {}, [] { error_log_write("note\n"); }, [] { return Outcome::completed; });
  EXPECT_EQ(read_file("kavrel/logs/errors.txt").substr(errors_before.size()), "note\n");
  EXPECT_EQ(say("what is my name"), "You are Eve. \n");

  // A path that fits no short text: its copy allocates.
  const std::string long_path = "kavrel/data/" + std::string(40, 'x') + "/../ann.txt";
  std::filesystem::create_directories("kavrel/data/" + std::string(40, 'x'));
  inject(
      "file_exists", [] {}, [&] { result = file_exists(long_path.c_str()); },
      [&] { return result == 1 ? Outcome::completed : Outcome::failed; });

  const std::vector<std::pair<std::string, std::function<void()>>> plain = {
      {"last_pattern", [] { last_pattern(); }},
      {"engine_seed", [] { engine_seed(11); }},
      {"engine_shutdown", [] { engine_shutdown(); }},
  };
  for (const auto& [name, call] : plain)
    EXPECT_EQ(inject(
                  name, [] {}, call, [] { return Outcome::completed; })
                  .points,
              0)
        << name;
}

}  // namespace
}  // namespace orven::test
