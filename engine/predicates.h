// Predicate store and variable file: the named values of a conversation (the
// user's name, the topic, the bot's properties) and the file that keeps them.
//
// Names are stored lower-case (ASCII). A predicate created with a value that
// begins with "*" has returns_value 1 and stores the value without that "*";
// the flag never changes afterwards. The variable file (and the data file,
// which seeds new ones) holds the previous reply on line 1, then one predicate
// a line: "name=value", or "name=*value" when returns_value is 1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/template_elements.h"

namespace orven {

struct Conversation;

struct Predicate {
  std::string name;
  // Shared between conversations seeded from one data file until one of
  // them sets its own value.
  std::shared_ptr<const std::string> stored;
  bool returns_value = false;

  std::string_view value() const { return stored ? std::string_view(*stored) : std::string_view(); }
  const char* c_value() const { return stored ? stored->c_str() : ""; }
  void set_value(std::string_view v) { stored = std::make_shared<const std::string>(v); }
};

// In creation order. Records never move, so a value handed out stays valid
// until its predicate is next set.
using PredicateTable = std::vector<std::unique_ptr<Predicate>>;

// A copy of `table` that shares its values.
PredicateTable copy_predicates(const PredicateTable& table);

// predicate_get answers nothing for names longer than kPredicateNameMax
// (template_elements.h), and creates nothing from a default longer than this.
inline constexpr std::size_t kPredicateDefaultMax = 512;

// The predicate named `lower_name` exactly, or null.
Predicate* predicate_find(PredicateTable& table, std::string_view lower_name);

// What a <setvar> of a predicate leaves in the text: the predicate's name as
// written, or the value set, for a predicate whose returns_value is 1.
enum class SetvarShows { name, value };

// Creates or updates a predicate. Says what a <setvar> of it shows.
SetvarShows predicate_set(PredicateTable& table, std::string_view name, std::string_view value);
SetvarShows predicate_set(Conversation& chat, std::string_view name, std::string_view value);

// A template creates no predicate in a conversation that holds this many
// (loads and hosts may add more).
inline constexpr std::size_t kTemplatePredicateMax = 4096;

// predicate_set for a template's <setvar>, which a player may drive (a name
// taken from the input): in a conversation that holds kTemplatePredicateMax
// predicates or more, a predicate that does not exist is not created; the
// error file says so once per conversation and `*refused` (when given) is set.
// Returns what predicate_set would return.
SetvarShows template_predicate_set(Conversation& chat, std::string_view name, std::string_view value,
                                   bool* refused = nullptr);

// The predicate's value; when it is missing and `default_value` is given (and
// not longer than kPredicateDefaultMax), creates it with that value and returns
// `default_value` itself.
std::optional<std::string_view> predicate_get(Conversation& chat, std::string_view name,
                                              std::optional<std::string_view> default_value = std::nullopt);

enum class VariableFileRead {
  read,
  missing,     // no file at the path
  unreadable,  // a file (or something else) is there but cannot be read
};

// Reads a variable file into `that_text` and `table`, adding to what the table
// holds: every line, however many, in time linear in their number. Nothing is applied unless the whole file was read: a
// file that exists but cannot be read (no permission, no descriptor left, a directory, a read error) gives
// `unreadable`, with the reason ("Permission denied", "not a regular file", ...) in `reason`. Lines longer than the
// text limit are cut there.
VariableFileRead read_variable_file(const std::string& path, std::string& that_text, PredicateTable& table,
                                    std::string* reason = nullptr);

// Parses `text` as a whole variable file into `that_text` and `table`, as
// read_variable_file reads a file (lines cut at the text limit, "\r\n" as
// one line end). The text is malformed, and nothing is applied, when it holds
// a NUL byte or a line after the first that is not blank and has no "=" (a
// load skips such a line; a text a host keeps was written whole, so one is a
// sign of damage). False then, with the reason in `reason`.
bool parse_variable_text(std::string_view text, std::string& that_text, PredicateTable& table, std::string& reason);

// The variable file of the conversation as save_variable_file writes it.
std::string variable_file_text(const Conversation& chat);

// Writes the variable file; false when it cannot be written, with the reason
// ("not a regular file" for a device, FIFO, socket or folder at `path`, which
// is never replaced; else the system's reason) in `reason`.
bool save_variable_file(const Conversation& chat, const std::string& path, std::string* reason = nullptr);

}  // namespace orven
