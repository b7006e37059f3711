// Bot model: one bot's knowledge base compiled from the editor's view of its
// files, for the language server's questions (which category answers a
// sentence, where a predicate is set, which <srai> texts reach a category).
//
// The model is the compile's own output, written to unnamed scratch files:
// the sources are compiled by compile_all with the open buffers overlaid,
// and every question about an answer goes to the engine's matcher
// (find_best_match, wildcard_match) on that pattern file, so the answers are
// the engine's. The model is read-only once built.
//
//     auto model = BotModel::build(place, overlay, scratch_folder, error);
//     for (std::size_t i : model->answers("TALK ABOUT RAILGUN")) ...categories()[i]...
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/source_map.h"
#include "text/files.h"

namespace orven {

class TextOverlay;
struct Bot;
struct Conversation;

namespace lsp {

// Where a bot stands: the folder that holds its data/ folder, its name, and
// its settings file; all paths absolute.
struct BotPlace {
  std::string folder;
  std::string name;
  std::string settings_path;
};

// The bot that holds the file at `path` (absolute): the nearest folder, from
// the file's own folder upwards, that holds data/orven.ini; or a settings
// file given itself (a .ini file in a data/ folder). Nothing outside any bot.
std::optional<BotPlace> find_bot(const std::string& path);

// A place in a file: absolute path, 1-based line, byte column in that line.
struct SourcePlace {
  std::string file;
  long line = 0;
  std::size_t column = 0;
};

// One compiled category and where it was written.
struct ModelCategory {
  std::string file;                 // absolute path of its source file
  CategorySource source;            // as written, with its line numbers
  std::string pattern;              // as the matcher compares it: trimmed, the bot's name in place
  std::optional<std::string> that;  // likewise
  FilePos template_position = 0;    // in the model's template file
  int bucket = 0;                   // of its compiled pattern line
};

// A <srai> text as written in a template, and where.
struct SraiUse {
  std::size_t category;  // the category whose template holds it
  SourcePlace place;     // of its "<srai>" tag
  std::string sentence;  // upper-cased, as the evaluator hands it to the matcher
};

class BotModel {
 public:
  // Compiles the bot at `place`, reading the files that `overlay` holds from
  // there, into scratch files (the compile's scratch file goes into
  // `scratch_folder`). Null, with the reason in `error`, when the compile fails.
  static std::unique_ptr<BotModel> build(const BotPlace& place, const TextOverlay* overlay,
                                         const std::string& scratch_folder, std::string& error);
  ~BotModel();
  BotModel(const BotModel&) = delete;
  BotModel& operator=(const BotModel&) = delete;

  const std::vector<ModelCategory>& categories() const { return categories_; }

  // The categories that can answer `sentence` (upper case, as the matcher
  // takes it) whatever the previous reply: the matcher's winner for a new
  // conversation first (its previous reply the data file's first line), then
  // every other category the matcher's scan reads whose pattern matches, in
  // scan order. Empty when none matches.
  std::vector<std::size_t> answers(std::string_view sentence) const;

  // The matcher's winner for `sentence` in a new conversation, if any.
  std::optional<std::size_t> winner(std::string_view sentence) const;

  // Every <srai> text of the templates that holds no element.
  const std::vector<SraiUse>& srai_uses() const { return srai_uses_; }

  // The <srai> uses whose sentence the category `index` answers.
  std::vector<const SraiUse*> redirects_to(std::size_t index) const;

  // Where predicate `name` (any case) is set by a template, and where the
  // data file seeds it.
  std::vector<SourcePlace> predicate_origins(std::string_view name) const;

  // Every predicate name a template sets or the data file seeds, lower case.
  std::vector<std::string> predicate_names() const;

  // The category whose "<pattern>" line is `line` of `file`, if any.
  std::optional<std::size_t> category_at(const std::string& file, long line) const;

  // The sentence that stands for a category's pattern when the matcher is
  // asked about it: the pattern itself, its wildcard taken as one word.
  static std::string sample_sentence(std::string_view pattern);

 private:
  BotModel();
  std::size_t category_of(FilePos template_position) const;

  std::unique_ptr<Bot> bot_;
  std::unique_ptr<Conversation> chat_;  // a new conversation of the bot; the matcher changes none of its state
  std::vector<ModelCategory> categories_;
  std::map<FilePos, std::size_t> by_template_;
  std::vector<SraiUse> srai_uses_;
  std::map<std::string, std::vector<SourcePlace>> origins_;  // predicate name, lower case
  mutable std::map<std::string, std::optional<std::size_t>> winners_;
};

}  // namespace lsp
}  // namespace orven
