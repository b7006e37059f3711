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
#include "engine/conversation.h"
#include "engine/export.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/respond.h"
#include "engine/staleness.h"
#include "engine/trace.h"
#include "text/strings.h"

struct orven_bot {
  std::unique_ptr<orven::Bot> bot;
};

struct orven_chat {
  explicit orven_chat(const orven::Bot* bot) : conversation(bot) {}
  orven::Conversation conversation;
  orven::Trace trace;
};

namespace orven {
namespace {

void set_error(char** error, const std::string& reason) {
  if (!error) return;
  *error = static_cast<char*>(std::malloc(reason.size() + 1));
  if (*error) std::memcpy(*error, reason.c_str(), reason.size() + 1);
}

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

}  // namespace
}  // namespace orven

using namespace orven;

ORVEN_EXPORT orven_bot* orven_bot_open(const char* settings_path, orven_message_fn on_message, void* context,
                                       char** error) {
  if (!settings_path) {
    set_error(error, "no settings file given");
    return nullptr;
  }
  BotStart start = start_with_messages(on_message, context);
  std::string reason;
  std::unique_ptr<Bot> bot;
  try {
    bot = open_bot(settings_path, start, reason);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  if (!bot) {
    set_error(error, reason);
    return nullptr;
  }
  auto* handle = new (std::nothrow) orven_bot;
  if (handle)
    handle->bot = std::move(bot);
  else
    set_error(error, "out of memory");
  return handle;
}

ORVEN_EXPORT int orven_bot_stale(const char* settings_path, char** why) {
  if (!settings_path) {
    set_error(why, "no settings file given");
    return -1;
  }
  std::string reason;
  int stale = -1;
  try {
    stale = knowledge_base_stale(settings_path, reason);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  if (stale != 0) set_error(why, reason);
  return stale;
}

ORVEN_EXPORT int orven_bot_compile(const char* settings_path, orven_message_fn on_message, void* context,
                                   char** error) {
  if (!settings_path) {
    set_error(error, "no settings file given");
    return -1;
  }
  BotStart start = start_with_messages(on_message, context);
  std::string reason;
  bool compiled = false;
  try {
    compiled = compile_bot(settings_path, start, reason);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  if (!compiled) set_error(error, reason);
  return compiled ? 0 : -1;
}

ORVEN_EXPORT void orven_bot_close(orven_bot* bot) { delete bot; }

ORVEN_EXPORT void orven_bot_log_error(orven_bot* bot, const char* text) {
  if (bot && text) bot_error_write(*bot->bot, text);
}

ORVEN_EXPORT orven_chat* orven_chat_new(orven_bot* bot) {
  if (!bot) return nullptr;
  try {
    auto chat = std::make_unique<orven_chat>(bot->bot.get());
    seed_conversation(chat->conversation);
    chat->conversation.random.seed(fresh_seed());
    return chat.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ORVEN_EXPORT void orven_chat_free(orven_chat* chat) { delete chat; }

ORVEN_EXPORT int orven_chat_load(orven_chat* chat, const char* path, char** error) {
  if (!chat || !path) {
    set_error(error, "no conversation or no path given");
    return -1;
  }
  Conversation& current = chat->conversation;
  // Read into a conversation of its own, so that a failure leaves the chat
  // as it was.
  Conversation loaded(current.bot);
  std::string reason;
  VariableFileRead read = read_variable_file(path, loaded.that_text, loaded.predicate_table, &reason);
  if (read == VariableFileRead::unreadable) {
    refuse_saves(current, path);
    set_error(error, "cannot read the conversation \"" + std::string(path) + "\": " + reason);
    return -1;
  }
  if (read == VariableFileRead::missing) seed_conversation(loaded);
  allow_saves(current, path);
  current.that_text = std::move(loaded.that_text);
  current.predicate_table = std::move(loaded.predicate_table);
  current.star_text.clear();
  current.matched_pattern.clear();
  current.line_buffer.clear();
  return 0;
}

ORVEN_EXPORT int orven_chat_save(const orven_chat* chat, const char* path, char** error) {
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
}

ORVEN_EXPORT const char* orven_chat_respond(orven_chat* chat, const char* input) {
  if (!chat) return "";
  return respond_to(chat->conversation, input ? std::string_view(input) : std::string_view()).c_str();
}

ORVEN_EXPORT const char* orven_chat_get(orven_chat* chat, const char* name) {
  if (!chat || !name || std::strlen(name) > kPredicateNameMax) return nullptr;
  std::string lower(name);
  to_lower(lower);
  Predicate* p = predicate_find(chat->conversation.predicate_table, lower);
  return p ? p->c_value() : nullptr;
}

ORVEN_EXPORT int orven_chat_set(orven_chat* chat, const char* name, const char* value) {
  if (!chat || !name || !value || *name == '\0') return -1;
  predicate_set(chat->conversation, name, value);
  return 0;
}

ORVEN_EXPORT void orven_chat_vars(const orven_chat* chat, orven_var_fn on_var, void* context) {
  if (!chat || !on_var) return;
  for (const auto& p : chat->conversation.predicate_table) on_var(context, p->name.c_str(), p->c_value());
}

ORVEN_EXPORT const char* orven_chat_last_pattern(const orven_chat* chat) {
  return chat ? chat->conversation.matched_pattern.c_str() : "";
}

ORVEN_EXPORT void orven_chat_set_trace(orven_chat* chat, orven_trace_fn on_line, void* context) {
  if (!chat) return;
  chat->trace = Trace(on_line, context);
  chat->conversation.trace = on_line ? &chat->trace : nullptr;
}

ORVEN_EXPORT void orven_chat_seed(orven_chat* chat, unsigned int seed) {
  if (chat) chat->conversation.random.seed(seed);
}

ORVEN_EXPORT void orven_chat_typing_pace(orven_chat* chat, const char* text, orven_key_fn on_key, void* context) {
  if (!chat) return;
  typing_pace_with(chat->conversation.random, text, on_key, context, [](long long ticks) { pace_wait(ticks); });
}

ORVEN_EXPORT void orven_free(void* pointer) { std::free(pointer); }
