#include "engine/classic.h"

#include <orven/engine.h>

#include <ctime>

#include "engine/boundary.h"
#include "engine/export.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/respond.h"

namespace orven {
namespace {

struct Classic {
  std::unique_ptr<Bot> bot;
  Conversation conversation;
  BotStart carried;  // the switches and the bucket index between starts
};

Classic& classic() {
  static Classic state;
  return state;
}

// Closes the bot and empties the conversation's buffers; the predicates
// stay until the next start, and the random generator goes on.
void release() {
  Classic& c = classic();
  Conversation& chat = c.conversation;
  chat.bot = nullptr;
  chat.readers.reset();
  for (std::string* s : {&chat.star_text, &chat.that_text, &chat.matched_pattern, &chat.line_buffer}) {
    s->clear();
    s->shrink_to_fit();
  }
  c.bot.reset();
}

// engine_init's result: 0 when the bot started, 1 when it did not.
int start(const char* settings_path) {
  Classic& c = classic();
  release();
  c.conversation.predicate_table.clear();
  c.conversation.predicate_limit_told = false;  // a conversation started afresh is told again
  c.conversation.random.seed(static_cast<unsigned>(std::time(nullptr)));
  if (!settings_path) return 1;
  c.carried.console = file_sink(stdout);
  c.carried.diagnostics = file_sink(stderr);
  std::string reason;
  c.bot = open_bot(settings_path, c.carried, reason);
  if (!c.bot) return 1;
  c.conversation.bot = c.bot.get();
  return 0;
}

}  // namespace

Bot* classic_bot() { return classic().bot.get(); }

BotStart& classic_carried() { return classic().carried; }

Conversation& classic_conversation() { return classic().conversation; }

}  // namespace orven

using namespace orven;

ORVEN_EXPORT int engine_init(const char* settings_path) {
  // A start that fails, memory included, leaves the engine stopped.
  int result = guarded(1, nullptr, [&] { return start(settings_path); });
  if (result != 0) release();
  return result;
}

ORVEN_EXPORT void engine_shutdown(void) { release(); }

ORVEN_EXPORT int file_exists(const char* path) {
  return guarded(0, nullptr, [&] {
    if (!path) return 0;
    File f(path, "r");
    return f ? 1 : 0;
  });
}

ORVEN_EXPORT void error_log_write(const char* text) {
  guarded([&] {
    if (classic_bot() && text) bot_error_write(*classic_bot(), text);
  });
}

ORVEN_EXPORT void variables_save(const char* path) {
  guarded([&] {
    if (!classic_bot() || !path) return;
    if (saves_refused(classic_conversation(), path)) {
      // Its last load failed: what the table holds does not belong there.
      error_log_write(("Error saving varfile " + std::string(path) + ": refused until it loads\n").c_str());
      return;
    }
    if (!save_variable_file(classic_conversation(), path)) error_log_write("Error opening varfile\n");
  });
}

namespace {

void load_variables(const Bot& bot, Conversation& chat, const char* path) {
  std::string reason;
  switch (read_variable_file(path, chat.that_text, chat.predicate_table, &reason)) {
    case VariableFileRead::read:
      allow_saves(chat, path);
      return;
    case VariableFileRead::unreadable:
      // Neither seeded nor saved over: the conversation in it is kept.
      error_log_write(("Error reading varfile " + std::string(path) + ": " + reason + "\n").c_str());
      refuse_saves(chat, path);
      return;
    case VariableFileRead::missing:
      break;
  }
  // A new conversation: seed it from the data file, then keep it at `path`.
  if (read_variable_file(bot.data_file_path, chat.that_text, chat.predicate_table) != VariableFileRead::read) {
    chat.that_text.clear();
    error_log_write("Error opening datafile\n");
    // The table still holds what earlier loads left: not this conversation's.
    refuse_saves(chat, path);
    return;
  }
  allow_saves(chat, path);
  variables_save(path);
}

}  // namespace

ORVEN_EXPORT void variables_load(const char* path) {
  guarded([&] {
    const Bot* bot = classic_bot();
    if (!bot || !path) return;
    // A load that fails half-way (memory run out) applies nothing.
    ConversationCheckpoint checkpoint(classic_conversation());
    load_variables(*bot, classic_conversation(), path);
    checkpoint.commit();
  });
}

ORVEN_EXPORT const char* last_pattern(void) {
  return classic_bot() ? classic_conversation().matched_pattern.c_str() : "";
}

ORVEN_EXPORT const char* respond(const char* input) {
  // The reply when memory runs out: nothing to say, the conversation as it was.
  return guarded("\n", nullptr, [&] {
    if (!classic_bot()) return "";
    return respond_to(classic_conversation(), input ? std::string_view(input) : std::string_view()).c_str();
  });
}

ORVEN_EXPORT void engine_seed(unsigned int seed) { classic_conversation().random.seed(seed); }

ORVEN_EXPORT void typing_pace_keys(const char* text, typing_keystroke_fn on_key, void* context) {
  guarded([&] {
    typing_pace_with(classic_conversation().random, text, on_key, context, [](long long ticks) { pace_wait(ticks); });
  });
}

ORVEN_EXPORT void typing_pace(const char* text) { typing_pace_keys(text, nullptr, nullptr); }
