#include "engine/predicates.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

int predicate_set(PredicateTable& table, std::string_view name, std::string_view value) {
  std::string lower = lower_copy(name);
  Predicate* p = predicate_find(table, lower);
  if (p) {
    p->set_value(value);
  } else {
    auto created = std::make_unique<Predicate>();
    created->name = std::move(lower);
    created->returns_value = !value.empty() && value[0] == '*';
    created->set_value(created->returns_value ? value.substr(1) : value);
    p = created.get();
    table.push_back(std::move(created));
  }
  return p->returns_value ? 2 : 1;
}

int predicate_set(Conversation& chat, std::string_view name, std::string_view value) {
  return predicate_set(chat.predicate_table, name, value);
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

// Sets the predicate of one "name=value" line.
void apply_entry(std::string_view entry, PredicateTable& table) {
  std::size_t equals = entry.find('=');
  std::string_view name = entry.substr(0, equals);
  std::string_view value = entry.substr(equals + 1);
  // The "*" of a flagged predicate is the file's marker, not part of the
  // value, also when the predicate already exists.
  std::string lower = lower_copy(name);
  if (Predicate* existing = predicate_find(table, lower)) {
    if (existing->returns_value && !value.empty() && value[0] == '*') value.remove_prefix(1);
    existing->set_value(value);
    return;
  }
  predicate_set(table, lower, value);
}

}  // namespace

VariableFileRead read_variable_file(const std::string& path, std::string& that_text, PredicateTable& table,
                                    std::string* reason) {
  Opened f = open_regular(path, "r");
  if (f.status == OpenStatus::missing) return VariableFileRead::missing;
  std::string first_line;
  std::vector<std::string> entries;
  if (f.file) {
    LineReader reader(f.file.get());
    collect_variable_lines([&](std::string_view& line, bool* ended) { return reader.next(line, ended); }, &first_line,
                           [&](std::string_view entry) { entries.emplace_back(entry); });
    if (reader.failed()) {
      f.status = OpenStatus::failed;
      f.error_number = EIO;
    }
  }
  if (f.status != OpenStatus::opened) {
    if (reason) *reason = open_failure_text(f);
    return VariableFileRead::unreadable;
  }
  // Read whole: now applied.
  that_text = std::move(first_line);
  for (const std::string& entry : entries) apply_entry(entry, table);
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
  const std::size_t bad_lines = collect_variable_lines(next, nullptr, [](std::string_view) {});
  if (bad_lines != 0) {
    reason = std::to_string(bad_lines) + (bad_lines == 1 ? " line" : " lines") + " without \"=\"";
    return false;
  }
  at = 0;
  collect_variable_lines(next, &that_text, [&table](std::string_view entry) { apply_entry(entry, table); });
  return true;
}

std::string variable_file_text(const Conversation& chat) {
  std::size_t size = chat.that_text.size() + 1;
  for (const auto& p : chat.predicate_table) size += p->name.size() + 3 + p->value().size();
  std::string text;
  text.reserve(size);
  text += chat.that_text;
  text += '\n';
  for (const auto& p : chat.predicate_table) {
    text += p->name;
    text += p->returns_value ? "=*" : "=";
    text += p->value();
    text += '\n';
  }
  return text;
}

bool load_variable_file(Conversation& chat, const std::string& path) {
  return read_variable_file(path, chat.that_text, chat.predicate_table) == VariableFileRead::read;
}

bool save_variable_file(const Conversation& chat, const std::string& path) {
  // Written beside the old file and renamed over it, so that a crash in the
  // middle of a save leaves the old state whole. The scratch file stays
  // locked until the rename, so that two saves of one file never write into
  // one scratch file, nor one of them into the file the other renamed.
  std::string scratch_path;
  File f = open_locked_scratch(path, scratch_path);
  if (!f) return false;
  bool ok = write_text(f.get(), variable_file_text(chat));
  ok = ok && std::fflush(f.get()) == 0 && fsync(fileno(f.get())) == 0;
  ok = ok && std::rename(scratch_path.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(scratch_path.c_str());
  // Everything was flushed and synced before the rename: closing can lose
  // nothing more.
  f.reset();
  return ok;
}

}  // namespace orven
