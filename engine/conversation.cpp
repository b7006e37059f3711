#include "engine/conversation.h"

#include <algorithm>

#include "engine/bot.h"

namespace orven {

ScanReaders& scan_readers(Conversation& chat) {
  if (!chat.readers) {
    std::FILE* patterns = chat.bot ? chat.bot->pattern_file.get() : nullptr;
    std::FILE* templates = chat.bot ? chat.bot->template_file.get() : nullptr;
    chat.readers.reset(new ScanReaders{BlockLineReader(patterns, kPatternBlock, kPatternLineMax),
                                       BlockLineReader(templates, 4096, kTemplateLineMax)});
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

void refuse_saves(Conversation& chat, const std::string& path) {
  if (!saves_refused(chat, path)) chat.refused_saves.push_back(identify_file(path));
}

void allow_saves(Conversation& chat, const std::string& path) {
  FileIdentity loaded = identify_file(path);
  std::erase_if(chat.refused_saves, [&](const FileIdentity& refused) { return same_file(refused, loaded); });
}

bool saves_refused(const Conversation& chat, const std::string& path) {
  if (chat.refused_saves.empty()) return false;
  FileIdentity target = identify_file(path);
  return std::any_of(chat.refused_saves.begin(), chat.refused_saves.end(),
                     [&](const FileIdentity& refused) { return same_file(refused, target); });
}

}  // namespace orven
