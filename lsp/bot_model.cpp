/*
 * Compiles one bot's sources into scratch files and answers an editor's questions from the result.
 * The build reads the settings, source list and data file through the overlay, while a listener
 * turns each category the compile writes into a ModelCategory. It then seeds a conversation, puts
 * the bot's name into the patterns, and indexes where templates set predicates or redirect.
 * Questions about answers run the engine's matcher on that conversation and map the template
 * position it reports back to a category index. Indexes into the category list tie the tables
 * together, so the list must keep its order after the build.
 */
#include "lsp/bot_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "compiler/compile.h"
#include "compiler/compiled_format.h"
#include "compiler/template_elements.h"
#include "compiler/template_tags.h"
#include "engine/bot.h"
#include "engine/conversation.h"
#include "engine/evaluator.h"
#include "engine/matcher.h"
#include "engine/predicates.h"
#include "lsp/lines.h"
#include "text/overlay.h"
#include "text/settings.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven::lsp {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path count as "not a file" instead of
// throwing.
bool is_file(const fs::path& path) {
  std::error_code failed;
  return fs::is_regular_file(path, failed);
}

// Collects the categories as the compile writes them, with their sources.
class ModelListener : public CompileListener {
 public:
  // Keeps a reference to `out`, so the vector must outlive the listener.
  ModelListener(std::string folder, std::vector<ModelCategory>& out) : folder_(std::move(folder)), out_(out) {}

  // Must run before any category of the file is written, because each category is stamped with the
  // path stored here.
  void file_begun(const std::string& path) override {
    file_ = from_folder(folder_, path);
    follower_.begin_file();
  }
  void line_read(std::string_view line, long number) override { follower_.add_line(line, number); }
  void category_written(const WrittenCategory& written) override {
    ModelCategory c;
    c.file = file_;
    std::string_view line = written.pattern_line;
    const std::size_t that = line.find(kThatOpen);
    c.source = follower_.next_category(that != npos);
    c.source.text.clear();  // the template text and the line starts are all the model reads
    // An empty pattern line has no first character, so it is filed as if it began with '<';
    // answers() treats an empty sentence the same way.
    c.bucket = bucket_of(line.empty() ? '<' : line[0]);
    // Without a that-part, `that` is npos and substr takes the whole line.
    c.pattern = std::string(trimmed(line.substr(0, that)));
    if (that != npos) {
      std::string_view condition = line.substr(that + kThatOpen.size());
      c.that = std::string(condition.substr(0, condition.find(kThatClose)));
    }
    c.template_position = written.template_position;
    out_.push_back(std::move(c));
  }

 private:
  std::string folder_;
  std::vector<ModelCategory>& out_;
  std::string file_;
  SourceFollower follower_;
};

// Gives each build in this process its own scratch file name, unsorted-0.txt, then unsorted-1.txt,
// so that two builds sharing a folder don't write to the same file.
std::atomic<unsigned> scratch_counter{0};

}  // namespace

// Normalizes the path first, so that "." and ".." don't mislead the upward walk. For
// /bots/ada/src/a.txt it tries /bots/ada/src/data/orven.ini, then /bots/ada/data/orven.ini; a hit
// on the second gives folder /bots/ada and name "ada".
std::optional<BotPlace> find_bot(const std::string& path) {
  const fs::path file = fs::path(path).lexically_normal();
  auto place_of = [](const fs::path& folder, const fs::path& settings) {
    return BotPlace{folder.string(), folder.filename().string(), settings.string()};
  };
  // A settings file itself: the folder above its data/ folder is the bot's.
  if (file.extension() == ".ini" && file.parent_path().filename() == "data" && is_file(file))
    return place_of(file.parent_path().parent_path(), file);
  for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    const fs::path settings = folder / "data" / "orven.ini";
    if (is_file(settings)) return place_of(folder, settings);
    // The parent of a root is the root itself, so the loop would never end without this break.
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

// Both are defined here, not in the header, because the unique_ptr members need the complete Bot
// and Conversation types to delete them.
BotModel::BotModel() = default;
BotModel::~BotModel() = default;

std::unique_ptr<BotModel> BotModel::build(const BotPlace& place, const TextOverlay* overlay,
                                          const std::string& scratch_folder, std::string& error) {
  std::unique_ptr<BotModel> model(new BotModel());
  Settings settings;
  {
    File settings_file = open_overlaid(overlay, place.settings_path);
    if (!settings_file) {
      error = "cannot read the settings file " + place.settings_path;
      return nullptr;
    }
    read_settings(settings_file.get(), SettingsReader::compile_tool, settings, place.name);
  }
  if (settings.druxfile.empty()) {
    error = "the settings file names no source list";
    return nullptr;
  }
  File source_list = open_overlaid(overlay, from_folder(place.folder, settings.druxfile));
  if (!source_list) {
    error = "cannot read the source list " + settings.druxfile;
    return nullptr;
  }

  auto bot = std::make_unique<Bot>();
  bot->pattern_file = File(std::tmpfile());
  bot->template_file = File(std::tmpfile());
  if (!bot->pattern_file || !bot->template_file) {
    error = "cannot create the model's scratch files";
    return nullptr;
  }
  // Fills the model's category list directly while compile_all runs, in the order the categories
  // are written.
  ModelListener listener(place.folder, model->categories_);
  CompileJob job;
  job.source_list_file = source_list.get();
  job.pattern_file = bot->pattern_file.get();
  job.template_file = bot->template_file.get();
  job.unsorted_file_path = scratch_folder + "/unsorted-" + std::to_string(scratch_counter++) + ".txt";
  job.bot_folder = place.name;
  job.base_folder = place.folder;
  job.listener = &listener;
  job.overlay = overlay;
  std::string diagnostics;
  job.console = nullptr;
  job.diagnostics = [&diagnostics](std::string_view text) { diagnostics.append(text); };
  if (!compile_all(job, bot->bucket_index)) {
    error = diagnostics.empty() ? std::string("the compile failed") : std::string(trimmed(diagnostics));
    return nullptr;
  }
  // The same streams are read from here on, and C requires a flush or a reposition between writing
  // to a stream and reading from it.
  std::fflush(bot->pattern_file.get());
  std::fflush(bot->template_file.get());
  // The matcher answers from the pattern index, as the engine's does; the
  // model waits for it, so that every question finds it ready.
  bot->pattern_index = std::make_unique<BackgroundPatternIndex>(bot->pattern_file.get(), bot->bucket_index);
  bot->pattern_index->wait();

  // The data file seeds a new conversation, as it does the engine's.
  if (!settings.datafile.empty()) {
    const std::string data_path = from_folder(place.folder, settings.datafile);
    const std::string data = read_overlaid(overlay, data_path);
    std::string reason;
    // A data file that doesn't parse doesn't fail the build; the outcome is kept in seed_loaded.
    bot->seed_loaded = parse_variable_text(data, bot->seed_that_text, bot->seed_predicates, reason);
    long number = 0;
    std::size_t begin = 0;
    while (begin < data.size()) {
      std::size_t end = data.find('\n', begin);
      if (end == npos) end = data.size();
      std::string_view line = std::string_view(data).substr(begin, end - begin);
      ++number;
      if (number > 1) {
        std::string entry(line);
        trim(entry);
        if (std::size_t equals = entry.find('='); equals != npos && equals > 0) {
          std::string name = entry.substr(0, equals);
          to_lower(name);
          model->origins_[name].push_back({data_path, number, line.find_first_not_of(" \t")});
        }
      }
      begin = end + 1;
    }
  }
  // The bot moves into the model before the conversation is made, since the conversation is given
  // a plain pointer to it. Seeding must also come before the lookup of botname below.
  model->bot_ = std::move(bot);
  model->chat_ = std::make_unique<Conversation>(model->bot_.get());
  seed_conversation(*model->chat_);

  const std::optional<std::string_view> botname = predicate_get(*model->chat_, "botname");
  std::map<std::string, LinedText> texts;  // source texts, for the columns of places
  for (std::size_t index = 0; index < model->categories_.size(); ++index) {
    ModelCategory& c = model->categories_[index];
    model->by_template_[c.template_position] = index;
    for (std::string* text : {&c.pattern, c.that ? &*c.that : nullptr})
      if (text && botname) replace_every(*text, kBotnameElement, *botname, kElementsPerKind, kTextMax);
    // Where the templates set predicates, and what they hand to <srai>.
    const CategorySource& s = c.source;
    // Each source file is read once and kept for its later categories.
    auto text = texts.find(c.file);
    if (text == texts.end()) text = texts.emplace(c.file, LinedText(read_overlaid(overlay, c.file))).first;
    auto place_of = [&](std::size_t at, std::string_view tag) {
      // Turns an offset in the template text into a source line, then searches that line for the
      // tag; the column is 0 when the line doesn't contain it.
      SourcePlace p{c.file, s.line_at(s.template_start + at), 0};
      std::size_t column = text->second.line(p.line).find(tag);
      p.column = column == npos ? 0 : column;
      return p;
    };
    std::string_view template_text = s.template_text;
    for (const TagAt& tag : tags_of(template_text)) {
      if (!tag.ended) continue;
      const TagMeaning meaning = meaning_of(tag.text);
      for (const std::string& name : meaning.sets) {
        std::string lower = name;
        to_lower(lower);
        model->origins_[lower].push_back(place_of(tag.at, tag.text));
      }
      if (tag.text == kSraiOpen) {
        const std::size_t from = tag.at + tag.text.size();
        const std::size_t close = template_text.find(kSraiClose, from);
        if (close == npos) continue;
        std::string sentence(template_text.substr(from, close - from));
        // A text with an element inside is only known once evaluated, so just plain text is kept:
        // "hello there" is stored as HELLO THERE.
        if (sentence.find('<') != npos) continue;
        utf8::to_upper(sentence);
        model->srai_uses_.push_back({index, place_of(tag.at, tag.text), std::move(sentence)});
      }
    }
  }
  return model;
}

// Returns the category count, which is no valid index, when no category has that position.
std::size_t BotModel::category_of(FilePos template_position) const {
  auto it = by_template_.find(template_position);
  return it == by_template_.end() ? categories_.size() : it->second;
}

// Remembers each result, including "no match", which stays valid because the model doesn't change
// after the build. This const method writes to the cache, so calls from several threads need a
// lock around them.
std::optional<std::size_t> BotModel::winner(std::string_view sentence) const {
  auto known = winners_.find(std::string(sentence));
  if (known != winners_.end()) return known->second;
  std::optional<std::size_t> found;
  const BestMatch best = find_best_match(*chat_, sentence);
  if (best.found) {
    const std::size_t index = category_of(best.template_position);
    if (index < categories_.size()) found = index;
  }
  winners_.emplace(std::string(sentence), found);
  return found;
}

std::vector<std::size_t> BotModel::answers(std::string_view sentence) const {
  std::vector<std::size_t> found;
  const std::optional<std::size_t> best = winner(sentence);
  if (best) found.push_back(*best);
  // The scan reads the sentence's letter's bucket, then the other one.
  const int first_bucket = bucket_of(sentence.empty() ? '<' : sentence[0]);
  for (int bucket : {first_bucket, kOtherBucket}) {
    for (std::size_t i = 0; i < categories_.size(); ++i) {
      // The winner already stands first in the list and must not appear twice.
      if (categories_[i].bucket != bucket || (best && i == *best)) continue;
      if (wildcard_match(sentence, categories_[i].pattern)) found.push_back(i);
    }
    // When the sentence's own bucket is the other one, a second pass would list the same
    // categories again.
    if (first_bucket == kOtherBucket) break;
  }
  return found;
}

// A sentence without a winner equals no index and is left out. The pointers refer into the model
// and are valid only while it lives.
std::vector<const SraiUse*> BotModel::redirects_to(std::size_t index) const {
  std::vector<const SraiUse*> uses;
  for (const SraiUse& use : srai_uses_)
    if (winner(use.sentence) == index) uses.push_back(&use);
  return uses;
}

std::vector<SourcePlace> BotModel::predicate_origins(std::string_view name) const {
  std::string lower(name);
  to_lower(lower);
  auto it = origins_.find(lower);
  return it == origins_.end() ? std::vector<SourcePlace>{} : it->second;
}

// The map's keys make the names unique and sorted.
std::vector<std::string> BotModel::predicate_names() const {
  std::vector<std::string> names;
  for (const auto& [name, places] : origins_) names.push_back(name);
  return names;
}

// Accepts the line of the category's that-part as well as its pattern line; the first category in
// compiled order wins.
std::optional<std::size_t> BotModel::category_at(const std::string& file, long line) const {
  for (std::size_t i = 0; i < categories_.size(); ++i)
    if (categories_[i].file == file &&
        (categories_[i].source.pattern_line == line || categories_[i].source.that_line == line))
      return i;
  return std::nullopt;
}

// Replaces just the first wildcard: "WHAT IS *" becomes "WHAT IS SOMETHING". A pattern without one
// is returned unchanged.
std::string BotModel::sample_sentence(std::string_view pattern) {
  std::string sentence(pattern);
  std::size_t wildcard = sentence.find_first_of("*_");
  if (wildcard != npos) sentence.replace(wildcard, 1, "SOMETHING");
  return sentence;
}

}  // namespace orven::lsp
