// Conversation: one player's talk with one bot — the previous reply, the
// predicates, the wildcard capture, the random generator and the reply.
//
// Every part of the engine that answers an input is handed the conversation
// and reaches its bot through it. One conversation is used by one thread at a
// time; its bot is shared and outlives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/compiled_format.h"
#include "compiler/pattern_line.h"
#include "engine/predicates.h"
#include "engine/random.h"
#include "engine/trace.h"
#include "text/block_reader.h"
#include "text/files.h"

namespace orven {

struct Bot;
class Trace;

// The longest compiled lines the scan reads whole. A pattern line is cut
// where every reader of pattern lines cuts it (kPatternLineMax, one block of
// the pattern reader); a template line past the text limit, its
// kTemplateClose and line feed, the most of it that a reply can use.
inline constexpr std::size_t kPatternBlock = kPatternLineMax;
inline constexpr std::size_t kTemplateLineMax = kTextMax + kTemplateClose.size() + 1;

// The readers of the two compiled files, made for one input and dropped
// after it, so that an idle conversation holds no read buffers.
struct ScanReaders {
  BlockLineReader patterns;
  BlockLineReader templates;
};

struct Conversation {
  explicit Conversation(const Bot* owner = nullptr) : bot(owner) {}

  const Bot* bot;  // null: not started (the classic calls before engine_init)

  // The four text buffers.
  std::string star_text;        // the wildcard text of the last match
  std::string that_text;        // the engine's previous reply
  std::string matched_pattern;  // the pattern text of the last match
  std::string line_buffer;      // the match result and the final reply

  PredicateTable predicate_table;
  Random random;

  // The error file was told that a template found the predicate table full.
  bool predicate_limit_told = false;

  // Evaluations since the current input began.
  int template_count = 0;

  std::unique_ptr<ScanReaders> readers;

  // Files whose last load failed: saving this conversation there is refused
  // until a load of the same file succeeds, so that a file that could not be
  // read never receives another conversation's predicates. Kept across
  // restarts of the classic calls (the file is still there).
  std::vector<FileIdentity> refused_saves;

  Trace* trace = nullptr;  // told of each step of an answer; null: not traced
};

// After a failed load of `path`: refuse saves to it.
void refuse_saves(Conversation& chat, const std::string& path);

// After a successful load of `path`: allow saves to it again.
void allow_saves(Conversation& chat, const std::string& path);
void allow_saves(Conversation& chat, const FileIdentity& loaded) noexcept;

// Whether saving to `path` is refused (by file identity or normal path).
bool saves_refused(const Conversation& chat, const std::string& path);

// The conversation's readers, made on first use.
ScanReaders& scan_readers(Conversation& chat);

// A fresh conversation of `bot`: the data file's previous reply and
// predicates, its values shared with the bot.
void seed_conversation(Conversation& chat);

// What an answer or a load may change in a conversation, kept while it runs:
// unless commit() is called first, the destructor puts the conversation back
// as it was (a call that fails half-way, memory run out, leaves no half of
// its changes). Values and created predicates are restored by moving
// pointers, which cannot fail; only taking the checkpoint allocates.
class ConversationCheckpoint {
 public:
  explicit ConversationCheckpoint(Conversation& chat);
  ~ConversationCheckpoint();
  ConversationCheckpoint(const ConversationCheckpoint&) = delete;
  ConversationCheckpoint& operator=(const ConversationCheckpoint&) = delete;

  void commit() noexcept { committed_ = true; }

 private:
  Conversation& chat_;
  bool committed_ = false;
  std::string star_text_;
  std::string that_text_;
  std::string matched_pattern_;
  // The values of the predicates that existed; those created later go.
  std::vector<std::shared_ptr<const std::string>> values_;
  Random random_;
  int template_count_;
  Trace trace_;
};

}  // namespace orven
