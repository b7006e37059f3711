// The calls of <orven/orven.h>: bots and conversations as objects.
#include <orven/orven.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/check.h"
#include "engine/bot.h"
#include "engine/boundary.h"
#include "engine/conversation.h"
#include "engine/export.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/respond.h"
#include "engine/staleness.h"
#include "engine/trace.h"
#include "text/files.h"
#include "text/strings.h"

// A bot as a host holds it: the knowledge base in use, which a reload
// replaces whole. Each call on a chat takes the one in use at its start and
// keeps it to its end, so a reply never mixes two knowledge bases. A bot
// refuses to close while chats of it are alive.
struct orven_bot {
  std::string settings_path;
  mutable std::mutex current_mutex;
  std::shared_ptr<const orven::Bot> current;  // guarded by current_mutex
  std::mutex reload_mutex;                    // one reload at a time
  std::vector<orven::FileStamp> stamps;       // of what `current` read; guarded by reload_mutex
  std::atomic<int> chats{0};

  std::shared_ptr<const orven::Bot> in_use() const {
    std::lock_guard<std::mutex> lock(current_mutex);
    return current;
  }
};

struct orven_chat {
  explicit orven_chat(orven_bot* owner_bot) : owner(owner_bot) {}
  orven_bot* owner;
  orven::Conversation conversation;
  orven::Trace trace;
  std::shared_ptr<const orven::Bot> held;  // during a call only
  // How many calls of this chat that run its callbacks are under way (one
  // thread, nested calls): while any is, the calls that would change or free
  // what they are using are refused.
  mutable int callbacks_running = 0;
};

namespace orven {
namespace {

constexpr const char* kInCallback = "refused: called from inside a callback of the same chat";

// The bots whose chats this thread is answering, innermost last: a reload
// of one of them from inside such a call (a callback) would wait for the
// call's own end, so it is refused.
constexpr int kCallsTracked = 16;
thread_local const orven_bot* calls_on[kCallsTracked] = {};
thread_local int calls_depth = 0;

bool answering_for(const orven_bot* bot) {
  for (int i = 0; i < calls_depth && i < kCallsTracked; ++i)
    if (calls_on[i] == bot) return true;
  return false;
}

// Marks this thread as in a call on `bot` for the call's length.
class CallOnBot {
 public:
  explicit CallOnBot(const orven_bot* bot) {
    if (calls_depth < kCallsTracked) calls_on[calls_depth] = bot;
    ++calls_depth;
  }
  ~CallOnBot() {
    --calls_depth;
    if (calls_depth < kCallsTracked) calls_on[calls_depth] = nullptr;
  }
  CallOnBot(const CallOnBot&) = delete;
  CallOnBot& operator=(const CallOnBot&) = delete;
};

// Marks the chat as running its callbacks for the length of a call.
class CallbacksRunning {
 public:
  explicit CallbacksRunning(const orven_chat& chat) : chat_(chat) { ++chat_.callbacks_running; }
  ~CallbacksRunning() { --chat_.callbacks_running; }
  CallbacksRunning(const CallbacksRunning&) = delete;
  CallbacksRunning& operator=(const CallbacksRunning&) = delete;

 private:
  const orven_chat& chat_;
};

bool in_callback(const orven_chat* chat) { return chat->callbacks_running > 0; }

// Hands a compile's messages to the host a whole line at a time: progress
// comes in pieces ("Adding x..." then "Added.\n"), and a diagnostic between
// two pieces ends the line before it.
class LineMessages {
 public:
  LineMessages(orven_message_fn on_message, void* context) : on_message_(on_message), context_(context) {}
  LineMessages(const LineMessages&) = delete;
  LineMessages& operator=(const LineMessages&) = delete;
  ~LineMessages() { finish(); }

  // What a bot starts from, with every message going here (nowhere when
  // there is no callback).
  BotStart start() {
    BotStart start;
    start.from_bot_folder = true;
    if (on_message_) {
      start.console = [this](std::string_view text) { add(text); };
      start.diagnostics = [this](std::string_view text) {
        finish();
        add(text);
      };
    }
    return start;
  }

  // Ends a line left open.
  void finish() {
    if (!pending_.empty()) add("\n");
  }

 private:
  void add(std::string_view text) {
    pending_ += text;
    std::size_t begin = 0;
    for (std::size_t end; (end = pending_.find('\n', begin)) != std::string::npos; begin = end + 1)
      on_message_(context_, pending_.substr(begin, end + 1 - begin).c_str());
    pending_.erase(0, begin);
  }

  orven_message_fn on_message_;
  void* context_;
  std::string pending_;
};

// Keeps the bot's knowledge base in use for the length of one call on a chat.
class InUse {
 public:
  explicit InUse(orven_chat& chat) : chat_(chat), call_(chat.owner) {
    chat_.held = chat_.owner->in_use();
    chat_.conversation.bot = chat_.held.get();
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  ~InUse() {
    chat_.conversation.readers.reset();
    chat_.conversation.bot = nullptr;
    chat_.held.reset();
  }

 private:
  orven_chat& chat_;
  CallOnBot call_;
};

// Chats made in the same second still draw differently.
unsigned fresh_seed() { return static_cast<unsigned>(std::time(nullptr)) ^ (next_serial() * 2654435761U); }

// The reply of an answer that could not be made (memory ran out).
constexpr const char* kFailedReply = "\n";

#define ORVEN_TEXT_OF(x) #x
#define ORVEN_VERSION_TEXT(major, minor, patch) ORVEN_TEXT_OF(major) "." ORVEN_TEXT_OF(minor) "." ORVEN_TEXT_OF(patch)
constexpr const char* kVersion = ORVEN_VERSION_TEXT(ORVEN_VERSION_MAJOR, ORVEN_VERSION_MINOR, ORVEN_VERSION_PATCH);

}  // namespace
}  // namespace orven

using namespace orven;

ORVEN_EXPORT const char* orven_version(void) { return kVersion; }

ORVEN_EXPORT orven_bot* orven_bot_open(const char* settings_path, orven_message_fn on_message, void* context,
                                       char** error) {
  return guarded<orven_bot*>(nullptr, error, [&]() -> orven_bot* {
    if (!settings_path) {
      set_error(error, "no settings file given");
      return nullptr;
    }
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    auto handle = std::make_unique<orven_bot>();
    handle->settings_path = settings_path;
    handle->stamps = bot_file_stamps(settings_path, start);
    std::string reason;
    std::unique_ptr<Bot> bot = open_bot(settings_path, start, reason);
    if (!bot) {
      set_error(error, reason);
      return nullptr;
    }
    // An open that compiled stamps the compiled files it wrote. Without
    // stamps a reload reads the bot again rather than fail an open that
    // worked.
    if (handle->stamps.size() < 3 || !handle->stamps[1].exists || !handle->stamps[2].exists) {
      try {
        handle->stamps = bot_file_stamps(settings_path, start);
      } catch (...) {
        handle->stamps.clear();
      }
    }
    handle->current = std::move(bot);
    return handle.release();
  });
}

ORVEN_EXPORT int orven_bot_stale(const char* settings_path, char** why) {
  return guarded(-1, why, [&] {
    if (!settings_path) {
      set_error(why, "no settings file given");
      return -1;
    }
    std::string reason;
    const Staleness stale = knowledge_base_stale(settings_path, reason);
    if (stale != Staleness::current) set_error(why, reason);
    return stale == Staleness::stale ? 1 : stale == Staleness::current ? 0 : -1;
  });
}

ORVEN_EXPORT int orven_bot_compile(const char* settings_path, orven_message_fn on_message, void* context,
                                   char** error) {
  return guarded(-1, error, [&] {
    if (!settings_path) {
      set_error(error, "no settings file given");
      return -1;
    }
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    std::string reason;
    if (compile_bot(settings_path, start, reason)) return 0;
    set_error(error, reason);
    return -1;
  });
}

ORVEN_EXPORT void orven_bot_close(orven_bot* bot) {
  if (bot && bot->chats.load() == 0 && !answering_for(bot)) delete bot;
}

ORVEN_EXPORT void orven_bot_log_error(orven_bot* bot, const char* text) {
  guarded([&] {
    if (!bot || !text) return;
    if (auto in_use = bot->in_use()) bot_error_write(*in_use, text);
  });
}

ORVEN_EXPORT orven_chat* orven_chat_new(orven_bot* bot) {
  return guarded<orven_chat*>(nullptr, nullptr, [&]() -> orven_chat* {
    if (!bot) return nullptr;
    auto chat = std::make_unique<orven_chat>(bot);
    InUse in_use(*chat);
    seed_conversation(chat->conversation);
    chat->conversation.random.seed(fresh_seed());
    ++bot->chats;
    return chat.release();
  });
}

ORVEN_EXPORT void orven_chat_free(orven_chat* chat) {
  if (!chat || in_callback(chat)) return;
  --chat->owner->chats;
  delete chat;
}

ORVEN_EXPORT int orven_chat_load(orven_chat* chat, const char* path, char** error) {
  return guarded(-1, error, [&] {
    if (!chat || !path) {
      set_error(error, "no conversation or no path given");
      return -1;
    }
    if (in_callback(chat)) {
      set_error(error, kInCallback);
      return -1;
    }
    InUse in_use(*chat);
    Conversation& current = chat->conversation;
    FileIdentity file = identify_file(path);
    // Read into a conversation of its own, so that a failure leaves the
    // chat as it was.
    Conversation loaded(current.bot);
    std::string reason;
    VariableFileRead read = read_variable_file(path, loaded.that_text, loaded.predicate_table, &reason);
    if (read == VariableFileRead::unreadable) {
      refuse_saves(current, path);
      set_error(error, "cannot read the conversation \"" + std::string(path) + "\": " + reason);
      return -1;
    }
    if (read == VariableFileRead::missing) seed_conversation(loaded);
    // Committed by moves, which cannot fail.
    allow_saves(current, file);
    current.that_text = std::move(loaded.that_text);
    current.predicate_table = std::move(loaded.predicate_table);
    current.star_text.clear();
    current.matched_pattern.clear();
    current.line_buffer.clear();
    return 0;
  });
}

ORVEN_EXPORT int orven_chat_save(const orven_chat* chat, const char* path, char** error) {
  return guarded(-1, error, [&] {
    if (!chat || !path) {
      set_error(error, "no conversation or no path given");
      return -1;
    }
    if (saves_refused(chat->conversation, path)) {
      set_error(error, "cannot save the conversation to \"" + std::string(path) +
                           "\": its last load failed; refused until it loads");
      return -1;
    }
    std::string reason;
    if (!save_variable_file(chat->conversation, path, &reason)) {
      set_error(error, "cannot save the conversation to \"" + std::string(path) + "\": " + reason);
      return -1;
    }
    return 0;
  });
}

ORVEN_EXPORT const char* orven_chat_respond(orven_chat* chat, const char* input) {
  return guarded(kFailedReply, nullptr, [&] {
    if (!chat || in_callback(chat)) return "";
    InUse in_use(*chat);
    CallbacksRunning running(*chat);
    return respond_to(chat->conversation, input ? std::string_view(input) : std::string_view()).c_str();
  });
}

ORVEN_EXPORT const char* orven_chat_get(orven_chat* chat, const char* name) {
  if (!chat || !name) return nullptr;
  // Lower-cased on the stack: a lookup allocates nothing, so it cannot fail.
  char lower[kPredicateNameMax + 1];
  std::size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length == kPredicateNameMax) return nullptr;
    const char c = name[length];
    lower[length] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  Predicate* p = predicate_find(chat->conversation.predicate_table, std::string_view(lower, length));
  return p ? p->c_value() : nullptr;
}

ORVEN_EXPORT int orven_chat_set(orven_chat* chat, const char* name, const char* value) {
  return guarded(-1, nullptr, [&] {
    if (!chat || !name || !value || *name == '\0' || in_callback(chat)) return -1;
    InUse in_use(*chat);
    // Creates the new record or value before it replaces anything.
    predicate_set(chat->conversation, name, value);
    return 0;
  });
}

ORVEN_EXPORT void orven_chat_vars(const orven_chat* chat, orven_var_fn on_var, void* context) {
  if (!chat || !on_var) return;
  CallbacksRunning running(*chat);
  for (const auto& p : chat->conversation.predicate_table) on_var(context, p->name.c_str(), p->c_value());
}

ORVEN_EXPORT const char* orven_chat_last_pattern(const orven_chat* chat) {
  return chat ? chat->conversation.matched_pattern.c_str() : "";
}

ORVEN_EXPORT void orven_chat_set_trace(orven_chat* chat, orven_trace_fn on_line, void* context) {
  if (!chat || in_callback(chat)) return;
  chat->trace = Trace(on_line, context);
  chat->conversation.trace = on_line ? &chat->trace : nullptr;
}

ORVEN_EXPORT void orven_chat_seed(orven_chat* chat, unsigned int seed) {
  if (chat && !in_callback(chat)) chat->conversation.random.seed(seed);
}

ORVEN_EXPORT void orven_chat_typing_pace(orven_chat* chat, const char* text, orven_key_fn on_key, void* context) {
  guarded([&] {
    if (!chat || in_callback(chat)) return;
    CallbacksRunning running(*chat);
    typing_pace_with(chat->conversation.random, text, on_key, context, [](long long ticks) { pace_wait(ticks); });
  });
}

ORVEN_EXPORT void orven_free(void* pointer) { free_host_text(pointer); }

// --- reload, check, conversations in memory ---------------------------------

ORVEN_EXPORT int orven_bot_reload(orven_bot* bot, orven_message_fn on_message, void* context, char** error) {
  return guarded(-1, error, [&] {
    if (!bot) {
      set_error(error, "no bot given");
      return -1;
    }
    if (answering_for(bot)) {
      set_error(error, "refused: called from inside a call on the same bot");
      return -1;
    }
    std::string reason;
    CallOnBot call(bot);
    std::lock_guard<std::mutex> one_at_a_time(bot->reload_mutex);
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    const Staleness stale = knowledge_base_stale(bot->settings_path, reason);
    if (stale == Staleness::unreadable) {
      set_error(error, reason);
      return -1;
    }
    if (stale == Staleness::stale && !compile_bot(bot->settings_path, start, reason)) {
      set_error(error, reason);
      return -1;
    }
    messages.finish();
    std::vector<FileStamp> stamps = bot_file_stamps(bot->settings_path, start);
    if (stale == Staleness::current && !stamps.empty() && stamps == bot->stamps) return 1;
    BotStart reopen = messages.start();
    std::shared_ptr<const Bot> fresh = open_bot(bot->settings_path, reopen, reason);
    if (!fresh) {
      set_error(error, reason);
      return -1;
    }
    // Replies after the swap find the index built, as they did before it.
    if (fresh->pattern_index) fresh->pattern_index->wait();
    std::shared_ptr<const Bot> old;
    {
      std::lock_guard<std::mutex> lock(bot->current_mutex);
      old = std::exchange(bot->current, std::move(fresh));
    }
    bot->stamps = std::move(stamps);
    // The old knowledge base is released here, not at the end of some
    // player's reply, once the replies that started on it have ended.
    while (old.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    old.reset();
    return 0;
  });
}

ORVEN_EXPORT int orven_bot_check(const char* settings_path, int strict, orven_diagnostic_fn on_diagnostic,
                                 void* context, char** error) {
  return guarded(-1, error, [&] {
    if (!settings_path) {
      set_error(error, "no settings file given");
      return -1;
    }
    const std::string folder = bot_folder_path(settings_path);
    std::error_code failed;
    const std::filesystem::path bot_folder =
        std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder), failed)
            .lexically_normal();
    std::string name = bot_folder.filename().string();
    if (name.empty()) name = bot_folder.parent_path().filename().string();  // a trailing "/"
    const CheckReport report = check_bot(settings_path, name, folder);
    if (on_diagnostic) {
      for (const Finding& finding : report.findings) {
        orven_diagnostic diagnostic{finding.severity == Severity::error ? ORVEN_ERROR : ORVEN_WARNING,
                                    finding.file.c_str(), static_cast<int>(finding.line), finding.text.c_str()};
        on_diagnostic(context, &diagnostic);
      }
    }
    return report.errors + (strict ? report.warnings : 0);
  });
}

ORVEN_EXPORT int orven_chat_dump(const orven_chat* chat, char** text, size_t* length, char** error) {
  return guarded(-1, error, [&] {
    if (!chat || !text || !length) {
      set_error(error, "no conversation or no place for the text given");
      return -1;
    }
    const std::string dumped = variable_file_text(chat->conversation);
    auto* copy = static_cast<char*>(host_allocator(dumped.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, dumped.c_str(), dumped.size() + 1);
    *text = copy;
    *length = dumped.size();
    return 0;
  });
}

ORVEN_EXPORT int orven_chat_restore(orven_chat* chat, const char* text, size_t length, char** error) {
  return guarded(-1, error, [&] {
    if (!chat || (!text && length != 0)) {
      set_error(error, "no conversation or no text given");
      return -1;
    }
    if (in_callback(chat)) {
      set_error(error, kInCallback);
      return -1;
    }
    // Parsed apart, so that a malformed text leaves the chat as it was.
    std::string that_text;
    PredicateTable predicates;
    std::string reason;
    if (!parse_variable_text(std::string_view(text ? text : "", length), that_text, predicates, reason)) {
      set_error(error, "cannot restore the conversation: " + reason);
      return -1;
    }
    // Committed by moves, which cannot fail.
    Conversation& current = chat->conversation;
    current.that_text = std::move(that_text);
    current.predicate_table = std::move(predicates);
    current.star_text.clear();
    current.matched_pattern.clear();
    current.line_buffer.clear();
    return 0;
  });
}
