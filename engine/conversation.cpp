/*
 * Sets up one conversation's state and rolls it back. Seeding fills it from the bot, refused files
 * are matched by identity rather than by the spelling of their path, and a checkpoint undoes
 * changes unless committed.
 */
#include "engine/conversation.h"

#include <algorithm>

#include "engine/bot.h"

namespace orven {

ScanReaders& scan_readers(Conversation& chat) {
  // Existing readers are returned even if chat.bot has changed since, so whoever rebinds the bot
  // must reset them first.
  if (!chat.readers) {
    std::FILE* patterns = chat.bot ? chat.bot->pattern_file.get() : nullptr;
    std::FILE* templates = chat.bot ? chat.bot->template_file.get() : nullptr;
    chat.readers.reset(new ScanReaders{BlockLineReader(patterns, kPatternBlock, kPatternLineMax),
                                       BlockLineReader(templates, 4096, kTemplateLineMax)});
  }
  return *chat.readers;
}

void seed_conversation(Conversation& chat) {
  // Emptied before the checks, so that without a loaded seed nothing old remains.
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

void allow_saves(Conversation& chat, const std::string& path) { allow_saves(chat, identify_file(path)); }

void allow_saves(Conversation& chat, const FileIdentity& loaded) noexcept {
  std::erase_if(chat.refused_saves, [&](const FileIdentity& refused) { return same_file(refused, loaded); });
}

bool saves_refused(const Conversation& chat, const std::string& path) {
  if (chat.refused_saves.empty()) return false;
  FileIdentity target = identify_file(path);
  return std::any_of(chat.refused_saves.begin(), chat.refused_saves.end(),
                     [&](const FileIdentity& refused) { return same_file(refused, target); });
}

ConversationCheckpoint::ConversationCheckpoint(Conversation& chat)
    : chat_(chat),
      star_text_(chat.star_text),
      that_text_(chat.that_text),
      matched_pattern_(chat.matched_pattern),
      random_(chat.random),
      template_count_(chat.template_count),
      trace_(chat.trace ? *chat.trace : Trace()) {
  // Value i belongs to table entry i, so until the rollback the table may only grow at its end.
  values_.reserve(chat.predicate_table.size());
  for (const auto& p : chat.predicate_table) values_.push_back(p->stored);
}

ConversationCheckpoint::~ConversationCheckpoint() {
  if (committed_) return;
  Conversation& chat = chat_;
  chat.star_text.swap(star_text_);
  chat.that_text.swap(that_text_);
  chat.matched_pattern.swap(matched_pattern_);
  PredicateTable& table = chat.predicate_table;
  // With 3 values saved and 5 entries now, entries 3 and 4 go, which leaves one saved value for
  // each entry in the loop below.
  if (table.size() > values_.size())
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(values_.size()), table.end());
  for (std::size_t i = 0; i < table.size(); ++i) table[i]->stored = std::move(values_[i]);
  chat.random = random_;
  chat.template_count = template_count_;
  if (chat.trace) *chat.trace = trace_;
  // Their position is not part of the checkpoint, so they are dropped and scan_readers makes new
  // ones on demand.
  chat.readers.reset();
}

}  // namespace orven
