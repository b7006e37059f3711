// The calls of <orven/orven.h>: bots and conversations as objects.
#include <orven/orven.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "engine/bot.h"
#include "engine/boundary.h"
#include "engine/conversation.h"
#include "engine/export.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/respond.h"
#include "engine/staleness.h"
#include "engine/trace.h"
#include "text/strings.h"

// A bot refuses to close while chats of it are alive: they read its files.
struct orven_bot {
  std::unique_ptr<orven::Bot> bot;
  std::atomic<int> chats{0};
};

struct orven_chat {
  explicit orven_chat(orven_bot* owner_bot) : owner(owner_bot), conversation(owner_bot->bot.get()) {}
  orven_bot* owner;
  orven::Conversation conversation;
  orven::Trace trace;
  // How many calls of this chat that run its callbacks are under way (one
  // thread, nested calls): while any is, the calls that would change or free
  // what they are using are refused.
  mutable int callbacks_running = 0;
};

namespace orven {
namespace {

constexpr const char* kInCallback = "refused: called from inside a callback of the same chat";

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

// What a bot starts from, with every message of its compile going to
// `on_message` (none when it is null).
BotStart start_with_messages(orven_message_fn on_message, void* context) {
  BotStart start;
  if (on_message) {
    start.console = [on_message, context](std::string_view text) { on_message(context, std::string(text).c_str()); };
    start.diagnostics = start.console;
  }
  return start;
}

// Chats made in the same second still draw differently.
unsigned fresh_seed() {
  static std::atomic<unsigned> serial{0};
  return static_cast<unsigned>(std::time(nullptr)) ^ (serial.fetch_add(1) * 2654435761U);
}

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
    BotStart start = start_with_messages(on_message, context);
    auto handle = std::make_unique<orven_bot>();
    std::string reason;
    handle->bot = open_bot(settings_path, start, reason);
    if (!handle->bot) {
      set_error(error, reason);
      return nullptr;
    }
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
    int stale = knowledge_base_stale(settings_path, reason);
    if (stale != 0) set_error(why, reason);
    return stale;
  });
}

ORVEN_EXPORT int orven_bot_compile(const char* settings_path, orven_message_fn on_message, void* context,
                                   char** error) {
  return guarded(-1, error, [&] {
    if (!settings_path) {
      set_error(error, "no settings file given");
      return -1;
    }
    BotStart start = start_with_messages(on_message, context);
    std::string reason;
    if (compile_bot(settings_path, start, reason)) return 0;
    set_error(error, reason);
    return -1;
  });
}

ORVEN_EXPORT void orven_bot_close(orven_bot* bot) {
  if (bot && bot->chats.load() == 0) delete bot;
}

ORVEN_EXPORT void orven_bot_log_error(orven_bot* bot, const char* text) {
  guarded([&] {
    if (bot && text) bot_error_write(*bot->bot, text);
  });
}

ORVEN_EXPORT orven_chat* orven_chat_new(orven_bot* bot) {
  return guarded<orven_chat*>(nullptr, nullptr, [&]() -> orven_chat* {
    if (!bot) return nullptr;
    auto chat = std::make_unique<orven_chat>(bot);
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
