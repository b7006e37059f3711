#include "engine/conversation.h"

#include "engine/bot.h"

namespace orven {

ScanReaders& scan_readers(Conversation& chat) {
  if (!chat.readers) {
    std::FILE* patterns = chat.bot ? chat.bot->pattern_file.get() : nullptr;
    std::FILE* templates = chat.bot ? chat.bot->template_file.get() : nullptr;
    chat.readers.reset(new ScanReaders{BlockLineReader(patterns), BlockLineReader(templates, 4096)});
  }
  return *chat.readers;
}

void seed_conversation(Conversation& chat) {
  chat.that_text.clear();
  chat.predicate_table.clear();
  if (!chat.bot) return;
  if (!chat.bot->seed_loaded) {
    bot_error_write(*chat.bot, "Error opening datafile\n");
    return;
  }
  chat.that_text = chat.bot->seed_that_text;
  chat.predicate_table = copy_predicates(chat.bot->seed_predicates);
}

}  // namespace orven
