#include "engine/predicates.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/bot.h"
#include "engine/conversation.h"
#include "text/files.h"
#include "text/strings.h"

namespace orven {
namespace {

std::string lower_copy(std::string_view name) {
  std::string lower(name);
  to_lower(lower);
  return lower;
}

}  // namespace

PredicateTable copy_predicates(const PredicateTable& table) {
  PredicateTable copy;
  copy.reserve(table.size());
  for (const auto& p : table) copy.push_back(std::make_unique<Predicate>(*p));
  return copy;
}

Predicate* predicate_find(PredicateTable& table, std::string_view lower_name) {
  for (auto& p : table)
    if (p->name == lower_name) return p.get();
  return nullptr;
}

namespace {

// Sets `found`, the predicate named `lower`, or creates it at the end of the
// table when `found` is null. Returns the predicate.
Predicate& set_predicate(PredicateTable& table, Predicate* found, std::string lower, std::string_view value) {
  // A line break in a value would forge lines of the variable file and the
  // log: it becomes a blank.
  std::string unbroken;
  if (value.find_first_of("\r\n") != npos) {
    unbroken = without_line_breaks(value);
    value = unbroken;
  }
  if (found) {
    found->set_value(value);
    return *found;
  }
  auto created = std::make_unique<Predicate>();
  created->name = std::move(lower);
  created->returns_value = !value.empty() && value[0] == '*';
  created->set_value(created->returns_value ? value.substr(1) : value);
  table.push_back(std::move(created));
  return *table.back();
}

// The names of a table found by their hash, for a load: open addressing in
// one flat array, so that a new name costs one probe of memory however large
// the table grows.
class NameIndex {
 public:
  explicit NameIndex(std::size_t names) : slots_(std::bit_ceil(2 * names + 2)) {}

  Predicate* find(std::string_view name, std::size_t hash) const {
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (!slot.predicate) return nullptr;
      if (slot.hash == hash && slot.predicate->name == name) return slot.predicate;
    }
  }
  // `predicate` is not in the index yet.
  void insert(Predicate* predicate, std::size_t hash) {
    std::size_t i = hash & mask();
    while (slots_[i].predicate) i = (i + 1) & mask();
    slots_[i] = {hash, predicate};
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    Predicate* predicate = nullptr;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::vector<Slot> slots_;
};

}  // namespace

SetvarShows predicate_set(PredicateTable& table, std::string_view name, std::string_view value) {
  std::string lower = lower_copy(name);
  Predicate* found = predicate_find(table, lower);
  return set_predicate(table, found, std::move(lower), value).returns_value ? SetvarShows::value : SetvarShows::name;
}

SetvarShows predicate_set(Conversation& chat, std::string_view name, std::string_view value) {
  return predicate_set(chat.predicate_table, name, value);
}

SetvarShows template_predicate_set(Conversation& chat, std::string_view name, std::string_view value, bool* refused) {
  if (refused) *refused = false;
  PredicateTable& table = chat.predicate_table;
  if (table.size() < kTemplatePredicateMax || predicate_find(table, lower_copy(name)))
    return predicate_set(table, name, value);
  if (refused) *refused = true;
  if (!chat.predicate_limit_told && chat.bot) {
    bot_error_write(*chat.bot, "Too many predicates: this conversation holds " + std::to_string(kTemplatePredicateMax) +
                                   ", so a template creates no more\n");
    chat.predicate_limit_told = true;
  }
  return !value.empty() && value[0] == '*' ? SetvarShows::value : SetvarShows::name;
}

std::optional<std::string_view> predicate_get(Conversation& chat, std::string_view name,
                                              std::optional<std::string_view> default_value) {
  if (name.size() > kPredicateNameMax) return std::nullopt;
  std::string lower = lower_copy(name);
  if (Predicate* p = predicate_find(chat.predicate_table, lower)) return p->value();
  if (!default_value || default_value->size() > kPredicateDefaultMax) return std::nullopt;
  predicate_set(chat.predicate_table, lower, *default_value);
  return default_value;
}

namespace {

// Reads the lines that `next` hands out: the first into `first_line`, each
// later one, trimmed, to `on_entry` when it is a "name=value" line; returns
// the number of later lines that are neither blank nor such a line.
template <typename NextLine, typename OnEntry>
std::size_t collect_variable_lines(NextLine next, std::string* first_line, OnEntry on_entry) {
  std::string_view line;
  bool ended = false;
  if (next(line, &ended) && first_line) {
    first_line->assign(line.substr(0, kTextMax - (ended ? 1 : 0)));
    if (ended) *first_line += '\n';
  }
  std::size_t bad_lines = 0;
  while (next(line, nullptr)) {
    std::string_view entry = trimmed(line);
    if (entry.empty()) continue;
    if (entry.find('=') == npos)
      ++bad_lines;
    else
      on_entry(entry);
  }
  return bad_lines;
}

// Sets the predicate of each "name=value" line of `entries`, in order. Names
// are found through a hash table, so that a load takes time in proportion to
// its lines, however many.
template <typename Entries>
void apply_entries(const Entries& entries, PredicateTable& table) {
  NameIndex by_name(table.size() + entries.size());
  const std::hash<std::string_view> hash_of;
  for (const auto& p : table) by_name.insert(p.get(), hash_of(p->name));
  table.reserve(table.size() + entries.size());
  for (std::string_view entry : entries) {
    std::size_t equals = entry.find('=');
    std::string lower = lower_copy(entry.substr(0, equals));
    std::string_view value = entry.substr(equals + 1);
    const std::size_t hash = hash_of(lower);
    Predicate* existing = by_name.find(lower, hash);
    // The "*" of a flagged predicate is the file's marker, not part of the
    // value, also when the predicate already exists.
    if (existing && existing->returns_value && !value.empty() && value[0] == '*') value.remove_prefix(1);
    Predicate& set = set_predicate(table, existing, std::move(lower), value);
    if (!existing) by_name.insert(&set, hash);
  }
}

}  // namespace

VariableFileRead read_variable_file(const std::string& path, std::string& that_text, PredicateTable& table,
                                    std::string* reason) {
  Opened f = open_regular(path, "r");
  if (f.status == OpenStatus::missing) return VariableFileRead::missing;
  std::string first_line;
  // The predicate lines, trimmed, one after the other: one buffer rather than
  // a string each.
  std::string entry_text;
  std::vector<std::pair<std::size_t, std::size_t>> entries;  // offset and length in entry_text
  if (f.file) {
    LineReader reader(f.file.get());
    collect_variable_lines([&](std::string_view& line, bool* ended) { return reader.next(line, ended); }, &first_line,
                           [&](std::string_view entry) {
                             entries.emplace_back(entry_text.size(), entry.size());
                             entry_text += entry;
                           });
    if (reader.failed()) {
      f.status = OpenStatus::failed;
      f.error_number = EIO;
    }
  }
  if (f.status != OpenStatus::opened) {
    if (reason) *reason = open_failure_text(f);
    return VariableFileRead::unreadable;
  }
  // Read whole: now applied. Names are found through a hash table, so that a
  // load takes time in proportion to its lines, however many.
  that_text = std::move(first_line);
  std::vector<std::string_view> views;
  views.reserve(entries.size());
  for (const auto& [offset, length] : entries) views.push_back(std::string_view(entry_text).substr(offset, length));
  apply_entries(views, table);
  return VariableFileRead::read;
}

bool parse_variable_text(std::string_view text, std::string& that_text, PredicateTable& table, std::string& reason) {
  if (text.find('\0') != npos) {
    reason = "a NUL byte at offset " + std::to_string(text.find('\0'));
    return false;
  }
  std::size_t at = 0;
  // Lines as the file reader hands them out: without "\n" or "\r\n", cut at
  // the line limit.
  auto next = [&text, &at](std::string_view& line, bool* ended) {
    if (at >= text.size()) return false;
    std::size_t lf = text.find('\n', at);
    const bool had_end = lf != npos;
    std::string_view raw = text.substr(at, (had_end ? lf : text.size()) - at);
    at = had_end ? lf + 1 : text.size();
    if (had_end && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    line = raw.substr(0, kLineMax);
    if (ended) *ended = had_end;
    return true;
  };
  // Checked whole first, then applied: a malformed text changes nothing.
  std::vector<std::string_view> entries;
  const std::size_t bad_lines =
      collect_variable_lines(next, nullptr, [&entries](std::string_view entry) { entries.push_back(entry); });
  if (bad_lines != 0) {
    reason = std::to_string(bad_lines) + (bad_lines == 1 ? " line" : " lines") + " without \"=\"";
    return false;
  }
  at = 0;
  std::string_view line;
  bool ended = false;
  that_text.clear();
  if (next(line, &ended)) {
    that_text.assign(line.substr(0, kTextMax - (ended ? 1 : 0)));
    if (ended) that_text += '\n';
  }
  apply_entries(entries, table);
  return true;
}

std::string variable_file_text(const Conversation& chat) {
  std::size_t size = chat.that_text.size() + 1;
  for (const auto& p : chat.predicate_table) size += p->name.size() + 3 + p->value().size();
  std::string text;
  text.reserve(size + 1);
  // Line 1 is the previous reply: a line break inside it (a template's own
  // carriage return) becomes a blank, so that it cannot forge a predicate. A
  // line feed it still ends in (read from a file) stays: the file then gets
  // an empty line 2, which a load skips.
  std::string_view that = chat.that_text;
  const bool ends_in_line_feed = !that.empty() && that.back() == '\n';
  if (ends_in_line_feed) that.remove_suffix(1);
  text += without_line_breaks(that);
  text += ends_in_line_feed ? "\n\n" : "\n";
  for (const auto& p : chat.predicate_table) {
    text += p->name;
    text += p->returns_value ? "=*" : "=";
    text += p->value();
    text += '\n';
  }
  return text;
}

bool save_variable_file(const Conversation& chat, const std::string& path, std::string* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  // A device, FIFO, socket or folder at the path is left alone, as loading
  // leaves it: the rename would put a regular file in its place.
  if (!regular_or_absent(path)) return fail("not a regular file");
  // Written beside the old file and renamed over it, so that a crash in the
  // middle of a save leaves the old state whole. The scratch file stays
  // locked until the rename, so that two saves of one file never write into
  // one scratch file, nor one of them into the file the other renamed.
  // The text is made before the scratch file, and a scratch file is removed
  // however the save ends: a save that runs out of memory leaves nothing.
  const std::string text = variable_file_text(chat);
  std::string scratch_path;
  RemovedUnlessKept scratch(scratch_path);
  File f = open_locked_scratch(path, scratch_path);
  if (!f) return fail(std::strerror(errno));
  errno = 0;
  bool ok = write_text(f.get(), text);
  ok = ok && std::fflush(f.get()) == 0 && fsync(fileno(f.get())) == 0;
  const char* why = ok ? "" : errno ? std::strerror(errno) : "input/output error";
  // Looked at again: what stands at the path may have changed meanwhile.
  if (ok && !regular_or_absent(path)) {
    ok = false;
    why = "not a regular file";
  }
  if (ok && std::rename(scratch_path.c_str(), path.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok) scratch.keep();
  // Everything was flushed and synced before the rename: closing can lose
  // nothing more.
  f.reset();
  return ok || fail(why);
}

}  // namespace orven
