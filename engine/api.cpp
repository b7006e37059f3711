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
#include "engine/conversation.h"
#include "engine/export.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/respond.h"
#include "engine/staleness.h"
#include "engine/trace.h"
#include "text/strings.h"

// A bot as a host holds it: the knowledge base in use, which a reload
// replaces whole. Each call on a chat takes the one in use at its start and
// keeps it to its end, so a reply never mixes two knowledge bases.
struct orven_bot {
  std::string settings_path;
  mutable std::mutex current_mutex;
  std::shared_ptr<const orven::Bot> current;  // guarded by current_mutex
  std::mutex reload_mutex;                    // one reload at a time
  std::vector<orven::FileStamp> stamps;       // of what `current` read; guarded by reload_mutex

  std::shared_ptr<const orven::Bot> in_use() const {
    std::lock_guard<std::mutex> lock(current_mutex);
    return current;
  }
};

struct orven_chat {
  explicit orven_chat(orven_bot* owner) : bot(owner) {}
  orven_bot* bot;
  orven::Conversation conversation;
  orven::Trace trace;
  std::shared_ptr<const orven::Bot> held;  // during a call only
};

namespace orven {
namespace {

void set_error(char** error, const std::string& reason) {
  if (!error) return;
  *error = static_cast<char*>(std::malloc(reason.size() + 1));
  if (*error) std::memcpy(*error, reason.c_str(), reason.size() + 1);
}

std::string system_reason(const std::string& what, const std::string& path, int error_number) {
  return what + " \"" + path + "\": " + std::strerror(error_number);
}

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
  explicit InUse(orven_chat& chat) : chat_(chat) {
    chat_.held = chat_.bot->in_use();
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
};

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
  std::string reason;
  try {
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    auto handle = std::make_unique<orven_bot>();
    handle->settings_path = settings_path;
    handle->stamps = bot_file_stamps(settings_path, start);
    std::unique_ptr<Bot> bot = open_bot(settings_path, start, reason);
    // An open that compiled stamps the compiled files it wrote.
    if (bot && (handle->stamps.size() < 3 || !handle->stamps[1].exists || !handle->stamps[2].exists))
      handle->stamps = bot_file_stamps(settings_path, start);
    if (bot) {
      handle->current = std::move(bot);
      return handle.release();
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  set_error(error, reason);
  return nullptr;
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
  std::string reason;
  bool compiled = false;
  try {
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    compiled = compile_bot(settings_path, start, reason);
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!compiled) set_error(error, reason);
  return compiled ? 0 : -1;
}

ORVEN_EXPORT void orven_bot_close(orven_bot* bot) { delete bot; }

ORVEN_EXPORT void orven_bot_log_error(orven_bot* bot, const char* text) {
  if (!bot || !text) return;
  if (auto in_use = bot->in_use()) bot_error_write(*in_use, text);
}

ORVEN_EXPORT orven_chat* orven_chat_new(orven_bot* bot) {
  if (!bot) return nullptr;
  try {
    auto chat = std::make_unique<orven_chat>(bot);
    InUse in_use(*chat);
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
  InUse in_use(*chat);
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
  errno = 0;
  if (!save_variable_file(chat->conversation, path)) {
    set_error(error, system_reason("cannot save the conversation to", path, errno));
    return -1;
  }
  return 0;
}

ORVEN_EXPORT const char* orven_chat_respond(orven_chat* chat, const char* input) {
  if (!chat) return "";
  InUse in_use(*chat);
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
  InUse in_use(*chat);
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

// --- reload, check, conversations in memory ---------------------------------

ORVEN_EXPORT int orven_bot_reload(orven_bot* bot, orven_message_fn on_message, void* context, char** error) {
  if (!bot) {
    set_error(error, "no bot given");
    return -1;
  }
  std::string reason;
  try {
    std::lock_guard<std::mutex> one_at_a_time(bot->reload_mutex);
    LineMessages messages(on_message, context);
    BotStart start = messages.start();
    const int stale = knowledge_base_stale(bot->settings_path, reason);
    if (stale < 0) {
      set_error(error, reason);
      return -1;
    }
    if (stale == 1 && !compile_bot(bot->settings_path, start, reason)) {
      set_error(error, reason);
      return -1;
    }
    messages.finish();
    std::vector<FileStamp> stamps = bot_file_stamps(bot->settings_path, start);
    if (stale == 0 && !stamps.empty() && stamps == bot->stamps) return 1;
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
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  set_error(error, reason);
  return -1;
}

ORVEN_EXPORT int orven_bot_check(const char* settings_path, int strict, orven_diagnostic_fn on_diagnostic,
                                 void* context, char** error) {
  if (!settings_path) {
    set_error(error, "no settings file given");
    return -1;
  }
  std::string reason;
  try {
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
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  }
  set_error(error, reason);
  return -1;
}

ORVEN_EXPORT int orven_chat_dump(const orven_chat* chat, char** text, size_t* length, char** error) {
  if (!chat || !text || !length) {
    set_error(error, "no conversation or no place for the text given");
    return -1;
  }
  try {
    const std::string dumped = variable_file_text(chat->conversation);
    auto* copy = static_cast<char*>(std::malloc(dumped.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, dumped.c_str(), dumped.size() + 1);
    *text = copy;
    *length = dumped.size();
    return 0;
  } catch (const std::bad_alloc&) {
    set_error(error, "out of memory");
  } catch (const std::exception& e) {
    set_error(error, e.what());
  }
  return -1;
}

ORVEN_EXPORT int orven_chat_restore(orven_chat* chat, const char* text, size_t length, char** error) {
  if (!chat || (!text && length != 0)) {
    set_error(error, "no conversation or no text given");
    return -1;
  }
  try {
    // Parsed apart, so that a malformed text leaves the chat as it was.
    std::string that_text;
    PredicateTable predicates;
    std::string reason;
    if (!parse_variable_text(std::string_view(text ? text : "", length), that_text, predicates, reason)) {
      set_error(error, "cannot restore the conversation: " + reason);
      return -1;
    }
    Conversation& current = chat->conversation;
    current.that_text = std::move(that_text);
    current.predicate_table = std::move(predicates);
    current.star_text.clear();
    current.matched_pattern.clear();
    current.line_buffer.clear();
    return 0;
  } catch (const std::bad_alloc&) {
    set_error(error, "out of memory");
  } catch (const std::exception& e) {
    set_error(error, e.what());
  }
  return -1;
}
