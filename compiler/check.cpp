#include "compiler/check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "compiler/compile.h"
#include "compiler/compiled_format.h"
#include "compiler/extract.h"
#include "compiler/pattern_line.h"
#include "compiler/pattern_reach.h"
#include "compiler/reply_reach.h"
#include "compiler/source_map.h"
#include "compiler/structure.h"
#include "compiler/template_elements.h"
#include "compiler/template_tags.h"
#include "text/files.h"
#include "text/overlay.h"
#include "text/settings.h"
#include "text/strings.h"

namespace orven {
namespace {

constexpr int kSourceFolderDepth = 16;  // how deep the walk for unlisted sources goes

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

struct CheckedCategory {
  int file = 0;
  CategorySource source;
  std::string pattern;              // as the matcher takes it: trimmed, the bot's name in place
  std::optional<std::string> that;  // likewise, not trimmed
  int bucket = kOtherBucket;
  bool matchable = true;
  bool has_wildcard = false;
  std::size_t compiled_length = 0;  // of a compiled line longer than the matcher reads, else 0
};

// Follows the check's compile of one source file.
class CheckListener : public CompileListener {
 public:
  explicit CheckListener(std::vector<CheckedCategory>& out) : out_(out) {}
  void start(int file) { file_ = file; }
  long failed_line() const { return failed_line_; }
  const std::string& failure() const { return failure_; }

  void file_begun(const std::string&) override { follower_.begin_file(); }
  void line_read(std::string_view line, long number) override { follower_.add_line(line, number); }
  void category_written(const WrittenCategory& written) override {
    CheckedCategory c;
    c.file = file_;
    // The line as the matcher reads it, cut where it cuts.
    std::string line(written.pattern_line);
    line += kTpos;
    line += std::to_string(written.template_position);
    line += kTagEnd;
    line += '\n';
    const PatternLine read = read_pattern_line(line);
    std::string scratch;
    // A line cut before its template position is never matched; its parts
    // are still read whole, for the findings about them.
    const LineParts parts =
        split_pattern_line(read.has_position ? read.body : written.pattern_line, std::nullopt, scratch);
    c.source = follower_.next_category(parts.that.has_value());
    c.bucket = bucket_of(line[0]);
    c.pattern = std::string(parts.pattern);
    if (parts.that) c.that = std::string(*parts.that);
    if (!read.has_position) c.compiled_length = line.size();
    out_.push_back(std::move(c));
  }
  void compile_failed(long line, const std::string& what) override {
    failed_line_ = line;
    failure_ = what;
  }

 private:
  std::vector<CheckedCategory>& out_;
  SourceFollower follower_;
  int file_ = 0;
  long failed_line_ = 0;
  std::string failure_;
};

// The ids of several ascending lists, merged in ascending order one at a
// time, so that a walk that stops early never pays for the rest.
class SourceOrder {
 public:
  explicit SourceOrder(const std::vector<const std::vector<std::size_t>*>& lists) {
    for (const auto* list : lists)
      if (!list->empty()) heads_.push_back({list->data(), list->data() + list->size()});
    std::make_heap(heads_.begin(), heads_.end(), later);
  }
  bool next(std::size_t& id) {
    if (heads_.empty()) return false;
    std::pop_heap(heads_.begin(), heads_.end(), later);
    Head& head = heads_.back();
    id = *head.at++;
    if (head.at == head.end)
      heads_.pop_back();
    else
      std::push_heap(heads_.begin(), heads_.end(), later);
    return true;
  }

 private:
  struct Head {
    const std::size_t* at;
    const std::size_t* end;
  };
  static bool later(const Head& a, const Head& b) { return *a.at > *b.at; }
  std::vector<Head> heads_;
};

struct Entry {
  int order;
  long line;
  std::size_t sequence;
  Finding finding;
};

// One check of one bot. One class, long as it is, because its checks build
// on one another in the order run() calls them: the settings give the files,
// the sources give the categories, the data file gives the bot's name and
// predicates, and every later check reads what the earlier ones found and
// reports through the same list. Each member function is one check, or one
// part of one; what does not need that state lives beside it (pattern_line,
// pattern_reach, reply_reach, template_tags).
class BotCheck {
 public:
  BotCheck(std::string settings_path, std::string_view bot_folder, std::string folder, const TextOverlay* overlay)
      : settings_path_(std::move(settings_path)),
        bot_folder_(bot_folder),
        folder_(std::move(folder)),
        overlay_(overlay) {}

  CheckReport run();

 private:
  void report(int order, const std::string& file, long line, Severity severity, std::string text);
  void error(int order, const std::string& file, long line, std::string text) {
    report(order, file, line, Severity::error, std::move(text));
  }
  void warning(int order, const std::string& file, long line, std::string text) {
    report(order, file, line, Severity::warning, std::move(text));
  }
  void report_at(const CheckedCategory& c, long line, std::string text) {
    warning(c.file + 2, files_[static_cast<std::size_t>(c.file)], line, std::move(text));
  }

  std::string prefix_names() const;
  bool check_settings();
  void check_settings_line(long number, std::string line);
  void check_switch_value(long number, const SettingKey& key, std::string_view engine_value);
  void check_setting_path(long number, const SettingKey& key, std::string_view line,
                          std::optional<std::string_view> engine_value);
  void check_required_settings();
  void check_setting_files();
  void read_data_file();
  void check_source_list();
  void check_unlisted_sources(const std::string& list, const std::map<std::string, long>& listed);
  void check_source(int file, const std::string& path);
  void prepare_categories();
  void check_patterns();
  void check_templates();
  // The elements open at a point of a template, one stack a kind: the line
  // and the tag as written of each.
  using OpenElements = std::array<std::vector<std::pair<long, std::string>>, kFamilies>;
  void check_template(std::size_t index);
  void track_pairings(const CheckedCategory& c, const TagMeaning& m, long line, const std::string& shown,
                      OpenElements& open);
  bool setter_sets_nothing(const CheckedCategory& c, const std::vector<TagAt>& tags, std::size_t t,
                           const std::string& setter, long line);
  void check_best_match();
  void check_srai_texts();
  void check_reads();
  void check_that_conditions();
  std::string describe(const CheckedCategory& c) const;
  std::string where(const CheckedCategory& c) const;

  // A path as the tool names it, taken from the bot folder.
  std::string in_folder(const std::string& path) const { return from_folder(folder_, path); }
  // Why the file at `path` cannot be read, or "": an overlaid file can.
  std::string unreadable_here(const std::string& path) const;

  std::string settings_path_;
  std::string bot_folder_;
  std::string folder_;          // the bot folder; empty: the working folder
  const TextOverlay* overlay_;  // texts read in place of files; may be null
  std::vector<Entry> entries_;

  Settings tool_;                                // as the compile tool reads the settings
  Settings engine_;                              // as the engine reads them
  std::map<std::string_view, long> key_line_;    // the last line that gave each key a value
  std::map<std::string_view, long> first_line_;  // the first line that names each key
  std::vector<std::string> files_;               // the source files, in list order
  std::vector<CheckedCategory> categories_;
  StructureState structure_;

  bool data_read_ = false;
  std::map<std::string, std::string> data_;  // the data file's predicates, by lower-case name
  std::set<std::string> shows_value_;        // those it marks with "*": a set shows their value
  std::string data_that_;                    // a new conversation's previous reply
  std::optional<std::string> botname_;       // the bot's name when a pattern can hold it

  struct Read {
    int category;
    long line;
    std::string tag;
    std::string name;
  };
  std::vector<Read> reads_;
  std::set<std::string> set_names_;
  struct Set {
    int category;
    long line;
    std::string tag;
    std::string name;
    bool visible;  // not inside an element whose text the player never sees
  };
  std::vector<Set> sets_;
  struct SraiText {
    int category;
    long line;
    std::string text;
  };
  std::vector<SraiText> srai_texts_;
};

void BotCheck::report(int order, const std::string& file, long line, Severity severity, std::string text) {
  entries_.push_back({order, line, entries_.size(), Finding{file, line, severity, std::move(text)}});
}

std::string BotCheck::prefix_names() const {
  if (bot_folder_.empty() || bot_folder_ == "kavrel") return "\"kavrel/\"";
  return "\"kavrel/\" or \"" + bot_folder_ + "/\"";
}

std::string BotCheck::where(const CheckedCategory& c) const {
  return files_[static_cast<std::size_t>(c.file)] + ":" + std::to_string(c.source.pattern_line);
}

std::string BotCheck::describe(const CheckedCategory& c) const {
  std::string d = "pattern " + in_quotes(c.source.pattern);
  if (c.source.that) d += " with that-condition " + in_quotes(*c.source.that);
  return d;
}

// Why `path` cannot be opened for reading as a regular file, or "".
std::string unreadable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  File f(path, "re");
  if (!f) return std::strerror(errno);
  return "";
}

std::string BotCheck::unreadable_here(const std::string& path) const {
  return overlaid(overlay_, path) ? std::string() : unreadable(path);
}

// Why a file at `path` cannot be created or written, or "".
std::string unwritable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (access(path.c_str(), W_OK) != 0) return std::string("it cannot be written: ") + std::strerror(errno);
    return "";
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::string folder = parent.empty() ? "." : parent.string();
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "its folder " + in_quotes(folder) + " does not exist";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + in_quotes(folder) + " cannot be written: " + std::strerror(errno);
  return "";
}

bool BotCheck::check_settings() {
  File f = open_overlaid(overlay_, settings_path_);
  if (!f) {
    error(0, settings_path_, 0, std::string("cannot open the settings file: ") + std::strerror(errno));
    return false;
  }
  LineReader lines(f.get());
  std::string_view raw;
  long number = 0;
  while (lines.next(raw)) check_settings_line(++number, std::string(raw));
  check_required_settings();
  check_setting_files();
  return true;
}

// One line of the settings file: what each reader takes from it, and the
// keys it names.
void BotCheck::check_settings_line(long number, std::string line) {
  const std::string& file = settings_path_;
  apply_settings_line(line, SettingsReader::compile_tool, tool_, bot_folder_);
  apply_settings_line(line, SettingsReader::engine_start, engine_);
  if (std::size_t hash = line.find('#'); hash != npos) line.resize(hash);
  std::erase_if(line, [](char c) { return c == ' ' || c == '\n'; });
  if (line.empty()) return;
  std::size_t equals = line.find('=');
  std::string_view key_part = std::string_view(line).substr(0, equals);
  std::vector<const SettingKey*> keys;
  for (const SettingKey& k : setting_keys())
    if (key_part.find(k.name) != npos) keys.push_back(&k);
  if (keys.empty()) {
    warning(0, file, number,
            key_part.empty() ? std::string("a line without a key sets nothing")
                             : "unknown key " + in_quotes(key_part) + ": the line sets nothing");
    return;
  }
  if (equals != npos && (keys.size() > 1 || key_part != keys[0]->name)) {
    std::string names;
    for (std::size_t i = 0; i < keys.size(); ++i)
      names += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + in_quotes(keys[i]->name);
    warning(0, file, number, in_quotes(key_part) + " is read as the key" + (keys.size() > 1 ? "s " : " ") + names);
  }
  if (equals == npos) warning(0, file, number, "no \"=\" on the line: the engine reads no value from it");
  std::optional<std::string_view> engine_value;
  if (equals != npos) engine_value = std::string_view(line).substr(equals + 1);
  for (const SettingKey* k : keys) {
    if (auto [at, inserted] = first_line_.emplace(k->name, number); !inserted)
      warning(0, file, number,
              "key " + in_quotes(k->name) + " given again (first on line " + std::to_string(at->second) +
                  "): the last value counts");
    if (k->path)
      check_setting_path(number, *k, line, engine_value);
    else if (engine_value)
      check_switch_value(number, *k, *engine_value);
  }
}

void BotCheck::check_switch_value(long number, const SettingKey& key, std::string_view engine_value) {
  std::string value(engine_value);
  to_lower(value);
  if (value == "yes" || value == "no" || value == "1" || value == "0") return;
  const bool on = switch_value(key.use, engine_value);
  warning(0, settings_path_, number,
          std::string(key.name) + "=" + std::string(engine_value) + " switches " + std::string(key.what) +
              (on ? " on" : " off") + ": write yes or no (or 1 or 0)");
}

// A path's key on a line (blanks and comment removed): the two readers must
// take the same path from it.
void BotCheck::check_setting_path(long number, const SettingKey& key, std::string_view line,
                                  std::optional<std::string_view> engine_value) {
  const std::string& file = settings_path_;
  std::size_t prefix_length = 0;
  std::size_t prefix = find_bot_prefix(line, bot_folder_, &prefix_length);
  if (prefix == npos) {
    if (!key.compile_needs)
      warning(0, file, number,
              "the value of " + in_quotes(key.name) + " holds no " + prefix_names() +
                  " prefix: the compile tool reads no path from it");
    return;
  }
  key_line_[key.name] = number;
  std::string_view tool_path = line.substr(prefix);
  if (engine_value && *engine_value != tool_path)
    warning(0, file, number,
            "the engine opens " + in_quotes(*engine_value) + " but the compile tool opens " +
                in_quotes(tool_path.substr(prefix_length)) + ": write the path from its " +
                in_quotes(tool_path.substr(0, prefix_length)) + " on");
  else if (!bot_folder_.empty() && bot_folder_ != "kavrel" && tool_path.starts_with("kavrel/"))
    warning(0, file, number,
            "the path begins with \"kavrel/\" but the bot folder is " + in_quotes(bot_folder_) +
                ": the engine, which runs beside the bot folder, opens " + in_quotes(tool_path));
}

// Keys the compile tool cannot do without, and those a working bot wants.
void BotCheck::check_required_settings() {
  const std::string& file = settings_path_;
  for (const SettingKey& k : setting_keys())
    if (k.compile_needs && (tool_.*k.path).empty()) {
      auto line = first_line_.find(k.name);
      error(0, file, line == first_line_.end() ? 0 : line->second,
            "no path for " + std::string(k.name) + ": the compile tool needs a line '" + std::string(k.name) + "=" +
                (bot_folder_.empty() ? std::string("kavrel") : bot_folder_) + "/...'");
    }
  if (first_line_.find("datafile") == first_line_.end())
    warning(0, file, 0, "no datafile: every conversation starts without the bot's predicates");
  if (first_line_.find("substitutefile") == first_line_.end())
    warning(0, file, 0,
            "no substitutefile: inputs are not upper-cased, so what players type in lower case matches no pattern");
}

void BotCheck::check_setting_files() {
  const std::string& file = settings_path_;
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string_view, fs::path>> outputs;
  for (const SettingKey& k : setting_keys()) {
    if (!k.path) continue;
    const std::string& path = tool_.*k.path;
    if (path.empty()) continue;
    long line = key_line_[k.name];
    std::string problem;
    Severity severity = Severity::error;
    switch (k.use) {
      case SettingUse::source_list:
      case SettingUse::read:
        if (std::string why = unreadable_here(in_folder(path)); !why.empty())
          problem = "cannot open " + in_quotes(path) + ": " + why;
        break;
      case SettingUse::output:
        if (std::string why = unwritable(in_folder(path)); !why.empty())
          problem = "cannot write " + in_quotes(path) + ": " + why;
        outputs.emplace_back(k.name, fs::path(path).lexically_normal());
        break;
      case SettingUse::append: {
        bool opened = k.name == "gossipfile" ||
                      (k.name == "logfile" ? engine_.logging.value_or(false) : engine_.log_error.value_or(false));
        severity = Severity::warning;
        if (std::string why = unwritable(in_folder(path)); opened && !why.empty())
          problem = "cannot append to " + in_quotes(path) + ": " + why + "; nothing is written there";
        break;
      }
      case SettingUse::switch_on:
      case SettingUse::switch_off:
        break;
    }
    if (!problem.empty()) report(0, file, line, severity, std::string(k.name) + ": " + problem);
  }
  // An output that names another file of the bot would overwrite it.
  std::vector<std::pair<std::string_view, fs::path>> named{{"the settings file", fs::path(settings_path_)}};
  for (const SettingKey& k : setting_keys())
    if (k.path && !(tool_.*k.path).empty()) named.emplace_back(k.name, fs::path(tool_.*k.path).lexically_normal());
  for (const auto& [key, path] : outputs)
    for (const auto& [other, other_path] : named)
      if (other != key && path == other_path.lexically_normal()) {
        error(0, file, key_line_[key],
              std::string(key) + " names the same file as " + std::string(other) + ": the compile would overwrite it");
        break;
      }
}

void BotCheck::read_data_file() {
  if (tool_.datafile.empty() || !unreadable_here(in_folder(tool_.datafile)).empty()) return;
  File f = open_overlaid(overlay_, in_folder(tool_.datafile));
  if (!f) return;
  LineReader lines(f.get());
  std::string_view line;
  if (!lines.next(line)) {
    data_read_ = true;
    return;
  }
  data_that_ = std::string(line);
  while (lines.next(line)) {
    std::string entry(line);
    trim(entry);
    std::size_t equals = entry.find('=');
    if (entry.empty() || equals == npos) continue;
    std::string name = entry.substr(0, equals);
    to_lower(name);
    std::string value = entry.substr(equals + 1);
    if (!value.empty() && value[0] == '*') {
      value.erase(0, 1);
      shows_value_.insert(name);
    }
    data_[name] = value;
  }
  data_read_ = true;
  if (auto bot = data_.find("botname"); bot != data_.end() && !unmatchable_reason(bot->second, false))
    botname_ = bot->second;
}

void BotCheck::check_source_list() {
  const std::string& list = tool_.druxfile;
  if (list.empty() || !unreadable_here(in_folder(list)).empty()) return;
  File f = open_overlaid(overlay_, in_folder(list));
  if (!f) return;
  LineReader lines(f.get());
  std::string_view line;
  long number = 0;
  std::map<std::string, long> listed;
  std::vector<std::string> paths;
  while (lines.next(line)) {
    ++number;
    if (line.empty()) continue;
    std::size_t length = 0;
    std::size_t prefix = find_bot_prefix(line, bot_folder_, &length);
    if (prefix == npos) {
      warning(1, list, number, "no " + prefix_names() + " prefix: the compile skips this line");
      continue;
    }
    std::string path(line.substr(prefix + length));
    if (auto [at, inserted] = listed.emplace(path, number); !inserted) {
      warning(1, list, number,
              in_quotes(path) + " is listed again (first on line " + std::to_string(at->second) +
                  "): its categories would be compiled twice");
      continue;
    }
    if (!bot_folder_.empty() && bot_folder_ != "kavrel" && line.substr(prefix).starts_with("kavrel/"))
      warning(1, list, number,
              "the path begins with \"kavrel/\" but the bot folder is " + in_quotes(bot_folder_) +
                  ": the engine, which runs beside the bot folder, compiles " + in_quotes(line.substr(prefix)));
    if (std::string why = unreadable_here(in_folder(path)); !why.empty()) {
      error(1, list, number, "cannot open the source file " + in_quotes(path) + ": " + why);
      continue;
    }
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    files_.push_back(path);
    check_source(static_cast<int>(files_.size()) - 1, path);
  }
  check_unlisted_sources(list, listed);
}

// A source file in the bot folder that the list does not name is never
// compiled: an author who adds a file and forgets the list sees no error,
// only a bot that does not know the new categories. Sources are the ".orv"
// files of the bot folder and of its folders (hidden ones aside).
void BotCheck::check_unlisted_sources(const std::string& list, const std::map<std::string, long>& listed) {
  std::set<std::string> listed_files;
  for (const auto& [path, line] : listed) listed_files.insert(std::filesystem::path(path).lexically_normal().string());
  std::set<std::string> unlisted;
  // Walked with opendir rather than std::filesystem's iterators, whose
  // constructors end the process when memory runs out; symbolic links are
  // not followed, so that no loop can hold the walk.
  const std::string root = folder_.empty() ? "." : folder_;
  auto walk = [&](auto& self, const std::string& relative, int depth) -> void {
    if (depth > kSourceFolderDepth) return;
    // A path below the bot folder and the same path from the working folder.
    auto joined = [](const std::string& head, const std::string& tail) {
      if (head.empty()) return tail;
      std::string path = head;
      path += '/';
      path += tail;
      return path;
    };
    DIR* opened = opendir(joined(root, relative).c_str());
    if (!opened) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, closedir);
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name.starts_with(".")) continue;
      const std::string path = joined(relative, name);
      struct stat st;
      if (lstat(joined(root, path).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        self(self, path, depth + 1);
      else if (S_ISREG(st.st_mode) && name.ends_with(".orv") && !listed_files.count(path))
        unlisted.insert(path);
    }
  };
  walk(walk, "", 0);
  for (const std::string& path : unlisted)
    warning(1, list, 0,
            in_quotes(path) + " is in the bot folder but not in the source list: its categories are never compiled");
}

// Compiles one source file as the compile would, to nowhere; past a fault
// it goes on at the next category, so that every fault of the file is found.
void BotCheck::check_source(int file, const std::string& path) {
  std::string text = read_overlaid(overlay_, in_folder(path));  // fmemopen reads it in place
  if (text.empty()) return;
  std::vector<std::size_t> line_start{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) line_start.push_back(i + 1);
  const long lines = static_cast<long>(line_start.size());
  auto line_text = [&](long n) {
    std::size_t begin = line_start[static_cast<std::size_t>(n - 1)];
    std::size_t end = n < lines ? line_start[static_cast<std::size_t>(n)] : text.size();
    return std::string_view(text).substr(begin, end - begin);
  };

  File nowhere("/dev/null", "we");
  if (!nowhere) {
    error(file + 2, path, 0, std::string("cannot check the file: /dev/null cannot be opened: ") + std::strerror(errno));
    return;
  }
  CheckListener listener(categories_);
  listener.start(file);
  CompileTarget target;
  target.unsorted_file = nowhere.get();
  target.template_file = nowhere.get();
  target.console = nullptr;
  target.diagnostics = nullptr;
  target.listener = &listener;
  // The checker's state goes on from file to file, as in one compile.
  target.structure = structure_;
  target.structure.nesting = 0;
  long first = 1;
  long last_failure = 0;
  bool any_failure = false;
  bool topic = false;             // whether a topic is open where the check goes on
  std::size_t topic_scanned = 0;  // how far the text was read for it
  for (;;) {
    std::size_t offset = line_start[static_cast<std::size_t>(first - 1)];
    std::FILE* stream = fmemopen(text.data() + offset, text.size() - offset, "r");
    if (!stream) return;
    listener.start(file);
    bool ok = compile_source_stream(target, path, stream, first);
    std::fclose(stream);
    if (ok) break;
    any_failure = true;
    long failed = listener.failed_line();
    if (failed != last_failure) error(file + 2, path, failed, listener.failure());
    if (failed < first || failed > lines) break;  // no line to go on from
    // Go on at the next category: the failing line itself when it opens one
    // and has not failed before, else the next line that opens one.
    long resume = failed;
    if (failed <= last_failure || line_text(failed).find(kCategoryOpen) == npos) {
      resume = failed + 1;
      while (resume <= lines && line_text(resume).find(kCategoryOpen) == npos) ++resume;
    }
    last_failure = std::max(last_failure, failed);
    if (resume > lines) break;
    // From there on the root is taken as open, and the topic as the lines
    // before left it, so that one fault is reported once.
    const std::size_t resume_at = line_start[static_cast<std::size_t>(resume - 1)];
    for (std::size_t i = text.find('<', topic_scanned); i < resume_at; i = text.find('<', i + 1)) {
      if (text.compare(i, kTopicOpen.size(), kTopicOpen) == 0) topic = true;
      if (text.compare(i, kTopicClose.size(), kTopicClose) == 0) topic = false;
    }
    topic_scanned = resume_at;
    target.structure = StructureState{};
    target.structure.nesting = topic ? 3 : 1;
    first = resume;
  }
  // A file that failed leaves nothing to the next one, as if the next were
  // the first of its compile.
  structure_ = any_failure ? StructureState{} : target.structure;
}

void BotCheck::prepare_categories() {
  for (CheckedCategory& c : categories_) {
    for (std::string* text : {&c.pattern, c.that ? &*c.that : nullptr}) {
      if (!text) continue;
      if (text->find(kBotnameElement) == npos) continue;
      if (botname_)
        replace_every(*text, kBotnameElement, *botname_);
      else
        c.matchable = false;
    }
    c.has_wildcard = shape_of(c.pattern).wildcard;
    if (unmatchable_reason(c.pattern, false) || (c.that && unmatchable_reason(*c.that, true))) c.matchable = false;
    if (c.compiled_length) c.matchable = false;
  }
}

void BotCheck::check_patterns() {
  for (const CheckedCategory& c : categories_) {
    auto check = [&](const std::string& compiled, const std::string& written, long line, bool is_that) {
      std::string what = is_that ? "that-condition " : "pattern ";
      if (compiled.find(kBotnameElement) != npos) {
        // The bot's name could not be put in: the data file gives none that an input can hold.
        std::string why;
        if (!data_read_) return;  // the settings check has said why
        auto bot = data_.find("botname");
        if (bot == data_.end())
          why = "the data file gives no botname";
        else
          why = "the data file's botname " + in_quotes(bot->second) + " is not in upper case";
        std::string message = what;
        message += in_quotes(written);
        message += " can never match: it holds <name/>, and ";
        message += why;
        report_at(c, line, std::move(message));
        return;
      }
      if (auto reason = unmatchable_reason(compiled, is_that))
        report_at(c, line, what + in_quotes(written) + " can never match: " + *reason);
    };
    if (c.compiled_length)
      report_at(c, c.source.pattern_line,
                "the pattern can never match: its compiled line is " + std::to_string(c.compiled_length) +
                    " bytes long, and the matcher reads only the first " + std::to_string(kPatternLineMax) +
                    " bytes of a pattern line");
    check(c.pattern, c.source.pattern, c.source.pattern_line, false);
    if (c.that) check(*c.that, c.source.that.value_or(""), c.source.that_line, true);
  }
}

void BotCheck::check_templates() {
  for (std::size_t index = 0; index < categories_.size(); ++index) check_template(index);
}

// The elements that `shown` opens and closes, on the stacks of open
// elements, one a kind.
void BotCheck::track_pairings(const CheckedCategory& c, const TagMeaning& m, long line, const std::string& shown,
                              OpenElements& open) {
  for (const Pairing& p : m.pairings) {
    auto& stack = open[p.family];
    if (p.step > 0) {
      if (!stack.empty() && p.family != kSetvar)
        report_at(c, line,
                  shown + " opens inside another " + std::string(family_tag(p.family)) + " (line " +
                      std::to_string(stack.back().first) +
                      "): elements of one kind do not nest, the first closing tag ends the outer one");
      stack.emplace_back(line, shown);
    } else if (stack.empty()) {
      report_at(c, line, shown + " closes nothing in this template, so the player sees it");
    } else {
      stack.pop_back();
    }
  }
}

// True when the <set_X> shorthand at tags[t] sets nothing: the compile pairs
// it with the first "</set_" tag behind it and rewrites that one only when it
// stands on the same line.
bool BotCheck::setter_sets_nothing(const CheckedCategory& c, const std::vector<TagAt>& tags, std::size_t t,
                                   const std::string& setter, long line) {
  const CategorySource& s = c.source;
  const std::string shown(tags[t].text);
  std::string closing = std::string(kSetShorthandClose) + setter + std::string(kTagEnd);
  for (std::size_t u = t + 1; u < tags.size(); ++u) {
    if (!tags[u].text.starts_with(kSetShorthandClose)) continue;
    if (tags[u].text != closing) {
      std::string message = shown;
      message += " is closed by ";
      message += tags[u].text;
      message += ": the compile pairs it with the first </set_ tag behind it, so nothing is set";
      report_at(c, line, std::move(message));
      return true;
    }
    if (s.line_at(s.template_start + tags[u].at) != line) {
      std::string message = shown;
      message += " and its ";
      message += closing;
      message +=
          " stand on different lines: the compile rewrites the closing tag only on the line of the opening one, "
          "so nothing is set";
      report_at(c, line, std::move(message));
      return true;
    }
    return false;
  }
  return false;
}

// One category's template, tag by tag.
void BotCheck::check_template(std::size_t index) {
  const CheckedCategory& c = categories_[index];
  const CategorySource& s = c.source;
  std::string_view text = s.template_text;
  auto line_of = [&](std::size_t at) { return s.line_at(s.template_start + at); };
  OpenElements open;
  std::vector<TagAt> tags = tags_of(text);
  for (std::size_t t = 0; t < tags.size(); ++t) {
    const TagAt& tag = tags[t];
    long line = line_of(tag.at);
    std::string shown(tag.text);
    if (!tag.ended) {
      report_at(c, line, shown + " has no \">\", so the player sees it");
      continue;
    }
    TagMeaning m = meaning_of(tag.text);
    const bool visible = open[kThink].empty() && open[kSrai].empty() && open[kSystem].empty() &&
                         open[kGossip].empty() && open[kSetvar].empty();
    if (!m.known) {
      std::string message = "unknown tag " + shown + ": " + m.problem + ", so the player sees it";
      if (auto better = suggestion_for(tag.text)) message += " (did you mean " + *better + "?)";
      report_at(c, line, message);
      continue;
    }
    track_pairings(c, m, line, shown, open);
    if (m.star && !c.has_wildcard)
      report_at(c, line,
                (shown == kStarElement ? std::string(kStarElement) : shown + " uses <star/>, which") +
                    " is always empty here: the pattern " + in_quotes(s.pattern) + " has no wildcard");
    // A setter the compile leaves unpaired sets nothing.
    const bool sets_nothing = m.generic_setter && setter_sets_nothing(c, tags, t, *m.generic_setter, line);
    for (const std::string& name : m.reads) {
      std::string lower = name;
      to_lower(lower);
      reads_.push_back({static_cast<int>(index), line, shown, lower});
    }
    for (const std::string& name : m.sets) {
      std::string lower = name;
      to_lower(lower);
      set_names_.insert(lower);
      if (!sets_nothing) sets_.push_back({static_cast<int>(index), line, shown, lower, visible});
    }
    if (tag.text == kSraiOpen) {
      std::size_t from = tag.at + tag.text.size();
      std::size_t close = text.find(kSraiClose, from);
      if (close != npos) {
        std::string_view content = text.substr(from, close - from);
        if (content.find('<') == npos) srai_texts_.push_back({static_cast<int>(index), line, std::string(content)});
      }
    }
  }
  for (const auto& stack : open)
    for (const auto& [line, shown] : stack) report_at(c, line, shown + " is never closed in this template");
  // A setter never closed sets nothing.
  for (const auto& [line, shown] : open[kSetvar])
    std::erase_if(sets_, [&, line = line, &shown = shown](const Set& set) {
      return set.category == static_cast<int>(index) && set.line == line && set.tag == shown;
    });
}

void BotCheck::check_best_match() {
  // Categories by their pattern as the matcher compares it, and the
  // wildcard ones also by the texts on either side of their wildcard.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_pattern;
  CoverTable wildcards;
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    const CheckedCategory& c = categories_[i];
    if (!c.matchable) continue;
    if (c.has_wildcard)
      wildcards.add(i, c.pattern);
    else
      by_pattern[c.pattern].push_back(i);
  }
  // Whether a scan meets a before b: both in one bucket and a first in the
  // sources, or a in a letter's bucket and b in the other one.
  auto scanned_before = [&](std::size_t a, std::size_t b) {
    int ba = categories_[a].bucket;
    int bb = categories_[b].bucket;
    return ba == bb ? a < b : bb == kOtherBucket;
  };
  auto scanned_together = [&](std::size_t a, std::size_t b) {
    int ba = categories_[a].bucket;
    int bb = categories_[b].bucket;
    return ba == bb || ba == kOtherBucket || bb == kOtherBucket;
  };
  auto that_covers = [&](const CheckedCategory& a, const CheckedCategory& b) {
    if (!a.that) return false;
    return b.that ? pattern_covers(*a.that, *b.that) : is_lone_wildcard(*a.that);
  };
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    const CheckedCategory& c = categories_[i];
    if (!c.matchable) continue;
    // The candidates: every category whose pattern matches all that this
    // one's does, taken in source order from the groups that hold them, and
    // only as far as the first that shadows this one.
    std::vector<const CoverTable::Ids*> groups = wildcards.covering(c.pattern);
    if (!c.has_wildcard)
      if (auto same = by_pattern.find(c.pattern); same != by_pattern.end()) groups.push_back(&same->second);
    SourceOrder candidates(groups);
    std::optional<std::string> shadow;
    for (std::size_t k; candidates.next(k);) {
      if (k == i || !scanned_together(k, i)) continue;
      const CheckedCategory& o = categories_[k];
      bool duplicate = o.pattern == c.pattern && o.that == c.that;
      if (duplicate) {
        if (k > i) continue;  // said at the later one
        // Among equal exact patterns, or equal that-conditions, the first
        // scanned wins at once; among equal wildcard patterns the last.
        bool first_wins = !c.has_wildcard || c.that;
        std::size_t loser = first_wins ? (scanned_before(k, i) ? i : k) : (scanned_before(k, i) ? k : i);
        shadow = "duplicate category: " + describe(c) + " also at " + where(o) + ", so the one at " +
                 where(categories_[loser]) + " is never chosen";
        break;
      }
      if (scanned_before(k, i)) {
        // An earlier category that wins at once whenever this one matches.
        bool at_once = o.that ? that_covers(o, c) : (!c.has_wildcard && o.pattern == c.pattern);
        if (at_once) {
          shadow = describe(c) + " is never chosen: the category of " + describe(o) + " at " + where(o) +
                   " comes before it in the scan and wins at once" +
                   (o.that ? " whenever this one matches" : ", as an exact pattern without a that-condition");
          break;
        }
      }
      if (!c.that && c.has_wildcard && !o.that && o.pattern > c.pattern) {
        shadow = describe(c) + " is never chosen: " + in_quotes(o.source.pattern) + " at " + where(o) +
                 " matches every sentence it matches and is preferred to it";
        break;
      }
    }
    if (shadow) report_at(c, c.source.pattern_line, *shadow);
  }
}

void BotCheck::check_srai_texts() {
  if (srai_texts_.empty()) return;
  std::unordered_map<std::string_view, std::vector<std::size_t>> exact;  // patterns without wildcard
  CoverTable wildcards;
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    const CheckedCategory& c = categories_[i];
    if (!c.matchable) continue;
    if (!c.has_wildcard)
      exact[c.pattern].push_back(i);
    else
      wildcards.add(i, c.pattern);
  }
  std::map<std::string, bool> answered;
  for (const SraiText& s : srai_texts_) {
    std::string sentence = s.text;
    to_upper(sentence);
    auto [known, inserted] = answered.emplace(sentence, false);
    if (inserted) {
      // A scan reads the bucket of the sentence's first byte and the other bucket.
      int bucket = bucket_of(sentence.empty() ? '<' : sentence[0]);
      auto reached = [&](std::size_t i) {
        return categories_[i].bucket == bucket || categories_[i].bucket == kOtherBucket;
      };
      bool found = false;
      if (auto same = exact.find(sentence); same != exact.end())
        found = std::any_of(same->second.begin(), same->second.end(), reached);
      for (const CoverTable::Ids* group : wildcards.matched_by(sentence)) {
        if (found) break;
        found = std::any_of(group->begin(), group->end(), reached);
      }
      known->second = found;
    }
    if (known->second) continue;
    std::string message = std::string(kSraiOpen) + s.text + std::string(kSraiClose) +
                          ": no category but a lone wildcard answers " + in_quotes(sentence);
    if (!sentence.empty() && unmatchable_reason(sentence, false))
      message += " (an <srai> text is matched as written: write it in upper case, without punctuation)";
    report_at(categories_[static_cast<std::size_t>(s.category)], s.line, message);
  }
}

// The name of `names` nearest to `name`, when one is a slip away: one letter
// changed, added, left out or swapped with its neighbour (two for names of
// five letters or more).
std::optional<std::string> nearest_name(const std::string& name, const std::set<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = name.size() < 5 ? 2 : 3;
  const std::size_t n = name.size();
  std::vector<std::size_t> before(n + 1), row(n + 1), next(n + 1);
  for (const std::string& other : names) {
    if (other == name) continue;
    for (std::size_t j = 0; j <= n; ++j) row[j] = j;
    for (std::size_t i = 1; i <= other.size(); ++i) {
      next[0] = i;
      for (std::size_t j = 1; j <= n; ++j) {
        next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (other[i - 1] == name[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && other[i - 1] == name[j - 2] && other[i - 2] == name[j - 1])
          next[j] = std::min(next[j], before[j - 2] + 1);
      }
      before.swap(row);
      row.swap(next);
    }
    if (row[n] < best_distance) {
      best_distance = row[n];
      best = other;
    }
  }
  return best;
}

std::string did_you_mean(const std::optional<std::string>& name) {
  return name ? " (did you mean " + in_quotes(*name) + "?)" : "";
}

// Names a template sets to show the name itself in the reply, as a pronoun
// stands for what was said ("I like <set_it>rockets</set_it>" says "I like
// it"): their sets show no value on purpose.
bool is_pronoun(const std::string& name) {
  static const std::set<std::string> kPronouns = {"it", "he", "she", "they", "him",  "her",   "them", "we",
                                                  "us", "me", "you", "this", "that", "there", "here"};
  return kPronouns.count(name) != 0;
}

// A that-condition meets the bot's previous reply whole, upper-cased and
// normalised: one that no template (nor the data file's first reply) can
// leave never matches, and its category never answers.
void BotCheck::check_that_conditions() {
  if (std::none_of(categories_.begin(), categories_.end(),
                   [](const CheckedCategory& c) { return c.that && c.matchable; }))
    return;
  std::unordered_map<std::string_view, std::vector<std::string_view>> exact;
  for (const CheckedCategory& c : categories_)
    if (c.matchable && !c.has_wildcard) exact[c.pattern].push_back(c.source.template_text);
  ReplyReach reach([&exact](std::string_view sentence) {
    auto found = exact.find(sentence);
    return found == exact.end() ? std::vector<std::string_view>{} : found->second;
  });
  for (const CheckedCategory& c : categories_) reach.add_template(c.source.template_text);
  reach.add_template(data_that_);
  std::map<std::string, bool> known;
  for (const CheckedCategory& c : categories_) {
    if (!c.that || !c.matchable) continue;
    auto [at, inserted] = known.emplace(*c.that, true);
    if (inserted) at->second = reach.can_match(*c.that);
    if (at->second) continue;
    std::string message = "that-condition " + in_quotes(c.source.that.value_or("")) +
                          " never matches: no template of the bot says a reply that it fits, compared whole, "
                          "upper-cased and without punctuation";
    if (!shape_of(*c.that).wildcard && reach.says_at_end(*c.that))
      message += " (did you mean " + in_quotes("* " + *c.that) + "?)";
    report_at(c, c.source.that_line, std::move(message));
  }
}

void BotCheck::check_reads() {
  if (!data_read_) return;  // without the data file, every bot property would be reported
  std::set<std::string> known = set_names_;
  for (const auto& [name, value] : data_) known.insert(name);
  if (engine_.logging.value_or(false)) known.insert("personality");  // the log creates it
  std::set<std::string> read_names;
  for (const Read& r : reads_) {
    read_names.insert(r.name);
    if (r.name.size() > kPredicateNameMax) {
      report_at(categories_[static_cast<std::size_t>(r.category)], r.line,
                r.tag + " reads a predicate whose name is longer than 40 characters: it is always empty");
      continue;
    }
    if (known.count(r.name)) continue;
    report_at(categories_[static_cast<std::size_t>(r.category)], r.line,
              r.tag + " reads the predicate " + in_quotes(r.name) +
                  ", which no template sets and the data file lacks: it is always empty" +
                  did_you_mean(nearest_name(r.name, known)));
  }
  read_names.insert("botname");  // the matcher reads it for <name/> in patterns
  // A flag that a shorthand such as <set_animagent/> raises is for the host,
  // which reads it with orven_chat_get.
  for (const Set& s : sets_)
    if (s.tag.ends_with("/>")) read_names.insert(s.name);
  std::set<std::string> told;
  for (const Set& s : sets_) {
    const CheckedCategory& c = categories_[static_cast<std::size_t>(s.category)];
    if (s.name.find('<') != npos || s.name.size() > kPredicateNameMax) continue;
    if (!read_names.count(s.name) && told.insert(s.name).second)
      report_at(c, s.line,
                s.tag + " sets the predicate " + in_quotes(s.name) + ", which no template reads" +
                    did_you_mean(nearest_name(s.name, read_names)));
    if (s.visible && !shows_value_.count(s.name) && !is_pronoun(s.name))
      report_at(c, s.line,
                s.tag + " shows the name " + in_quotes(s.name) +
                    " in the reply, not the value it sets: the data file does not give " + in_quotes(s.name) +
                    " a value that starts with \"*\" (write " + s.name + "=* there, or set it inside <think>)");
  }
}

CheckReport BotCheck::run() {
  if (check_settings()) {
    read_data_file();
    check_source_list();
    prepare_categories();
    check_patterns();
    check_templates();
    check_best_match();
    check_srai_texts();
    check_that_conditions();
    check_reads();
  }
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.order != b.order ? a.order < b.order : a.line != b.line ? a.line < b.line : a.sequence < b.sequence;
  });
  CheckReport result;
  for (Entry& e : entries_) {
    (e.finding.severity == Severity::error ? result.errors : result.warnings)++;
    result.findings.push_back(std::move(e.finding));
  }
  return result;
}

std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

CheckReport check_bot(const std::string& settings_path, std::string_view bot_folder, const std::string& folder,
                      const TextOverlay* overlay) {
  return BotCheck(settings_path, bot_folder, folder, overlay).run();
}

std::string format_report(const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.findings)
    out += f.file + ":" + std::to_string(f.line) + (f.severity == Severity::error ? ": error: " : ": warning: ") +
           f.text + "\n";
  out += count(report.errors, "error") + ", " + count(report.warnings, "warning") + "\n";
  return out;
}

}  // namespace orven
