/*
 * Answers an editor's requests about bot files and sends it diagnostics. A message goes from the
 * reader to handle, which checks its shape and passes it to request or notification. Text changes
 * go into documents_ and overlay_ and mark the bot as due for a check and its model as stale; the
 * model is rebuilt when a question needs it, the check started by publish_due. With
 * check_in_background, checks run on threads that share nothing with the server but a locked list
 * of reports, and finish_checks publishes these on the serving thread.
 */
#include "lsp/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <tuple>

#include "compiler/check.h"
#include "compiler/compiled_format.h"
#include "compiler/template_elements.h"
#include "compiler/template_tags.h"
#include "engine/matcher.h"
#include "lsp/elements.h"
#include "lsp/framing.h"
#include "lsp/lines.h"
#include "text/settings.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "version_text.h"

namespace orven::lsp {
namespace {

using json = nlohmann::json;

// Severities of a diagnostic, and kinds of log messages and symbols.
constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kLogError = 1;
constexpr int kLogInfo = 3;
constexpr int kSymbolClass = 5;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionVariable = 6;
// Announces that a change carries the whole text; the didChange handler applies changes with a
// range as well.
constexpr int kFullSync = 1;

// Works on the text of the path alone and does not touch the disk, so it also serves files that do
// not exist yet. Paths are map keys here, and "/a/./b" and "/a/b" must give the same key.
std::string normal_path(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// Line `line` (0-based) of `text`, without its line end.
std::string_view line_in(std::string_view text, std::size_t line) {
  std::size_t begin = 0;
  for (std::size_t n = 0; n < line; ++n) {
    std::size_t lf = text.find('\n', begin);
    // A line past the end gives an empty view, the same as an empty line.
    if (lf == npos) return {};
    begin = lf + 1;
  }
  std::string_view rest = text.substr(std::min(begin, text.size()));
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

// Positions count UTF-16 code units: a UTF-8 sequence of four bytes is two.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) count nothing and each lead byte counts one. A lead byte of a
    // four-byte sequence (11110xxx) counts a second unit, for the surrogate pair it becomes in
    // UTF-16.
    if ((c & 0xC0) != 0x80) ++units;
    if ((c & 0xF8) == 0xF0) ++units;
  }
  return units;
}

// The byte offset in `line` of UTF-16 column `character` (past the end: the end).
std::size_t byte_column(std::string_view line, std::size_t character) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c & 0xC0) == 0x80) continue;
    // Tested at lead bytes, so the result never splits a sequence. With a four-byte character
    // followed by "x", columns 1 and 2 both give byte 4: a column inside the pair moves to the
    // next character.
    if (units >= character) return i;
    units += (c & 0xF8) == 0xF0 ? 2 : 1;
  }
  return line.size();
}

// The byte offset in `text` of a protocol position.
std::size_t offset_of(std::string_view text, std::size_t line, std::size_t character) {
  std::size_t begin = 0;
  for (std::size_t n = 0; n < line; ++n) {
    std::size_t lf = text.find('\n', begin);
    if (lf == npos) return text.size();
    begin = lf + 1;
  }
  std::string_view rest = text.substr(begin);
  return begin + byte_column(rest.substr(0, rest.find('\n')), character);
}

json position(std::size_t line, std::size_t character) { return {{"line", line}, {"character", character}}; }

json range(std::size_t line, std::size_t start, std::size_t end) {
  return {{"start", position(line, start)}, {"end", position(line, end)}};
}

// What the cursor stands on in a line.
struct Spot {
  enum Kind { none, srai, pattern, that, tag } kind = none;
  std::string text;  // the element's content, or the whole tag
};

// Looks first for an enclosing element that opens and closes on this line, then for a single tag.
// `column` is a byte offset, so callers convert the editor's column with byte_column first.
Spot spot_at(std::string_view line, std::size_t column) {
  Spot spot;
  using Enclosing = std::tuple<std::string_view, std::string_view, Spot::Kind>;
  constexpr Enclosing kEnclosing[] = {{kSraiOpen, kSraiClose, Spot::srai},
                                      {kPatternOpen, kPatternClose, Spot::pattern},
                                      {kThatOpen, kThatClose, Spot::that}};
  for (const auto& [open, close, kind] : kEnclosing) {
    // One line can hold several elements of a kind, so each opening tag is tried in turn.
    for (std::size_t at = line.find(open); at != npos; at = line.find(open, at + 1)) {
      std::size_t end = line.find(close, at + open.size());
      // An element closed on a later line is not recognised; the cursor can still be on its
      // opening tag, which the search below finds.
      if (end == npos) break;
      // Both tags belong to the element, and so does the position right after the closing tag,
      // where a cursor rests after typing it.
      if (column >= at && column <= end + close.size()) {
        spot.kind = kind;
        spot.text = std::string(line.substr(at + open.size(), end - at - open.size()));
        if (kind != Spot::srai || spot.text.find('<') == npos) return spot;
        break;  // an <srai> with elements inside: the tag under the cursor, if any
      }
    }
  }
  // The loop may have left the content of an srai with nested elements in spot.
  spot = {};
  if (line.empty()) return spot;
  // At the end of a line the cursor is one past the last byte, so the start of the backward search
  // is clamped.
  const std::size_t lt = line.rfind('<', std::min(column, line.size() - 1));
  if (lt == npos) return spot;
  const std::size_t gt = line.find('>', lt);
  // A cursor on the '>' is still in the tag, one behind it is not: in a br tag at the line's
  // start, column 3 counts and column 4 does not.
  if (gt == npos || column > gt) return spot;
  spot.kind = Spot::tag;
  spot.text = std::string(line.substr(lt, gt + 1 - lt));
  return spot;
}

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// The path of the document a request is about.
std::optional<std::string> document_path(const json& params);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- URIs ---------------------------------------------------------------------

std::optional<std::string> path_of_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  // Editors also open buffers that are not files, such as unsaved ones; these have no path and get
  // nullopt.
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == npos) return std::nullopt;
  rest = rest.substr(slash);  // a host name (normally none) is dropped
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Both digits must lie inside the string. A '%' without two hex digits after it is kept as it
    // stands, while "%20" becomes one space.
    const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (rest[i] == '%' && high >= 0 && low >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // A decoded "%00" would cut the path short wherever it is used as a C string.
  if (path.find('\0') != npos) return std::nullopt;
  return normal_path(path);
}

std::string uri_of_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    // Everything but these characters is escaped byte by byte, so an e with acute accent in UTF-8
    // becomes "%C3%A9". The byte must be unsigned, or the shift below would give a negative index
    // for it.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// --- the server ----------------------------------------------------------------

Server::Server(std::function<void(const std::string&)> send) : send_(std::move(send)) {}

Server::~Server() {
  // Destroying a std::thread that is still joinable ends the program, so running checks are waited
  // for before the members go.
  for (auto& [folder, bot] : bots_)
    if (bot->check.joinable()) bot->check.join();
  remove_scratch();
}

void Server::remove_scratch() {
  if (scratch_folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratch_folder_, ignored);
  // Clearing the name makes a second call do nothing; both the destructor and the quick exit in
  // serve_stdio may call this.
  scratch_folder_.clear();
}

bool Server::checks_running() const {
  // `checking` stays true until finish_checks has taken the report, so a check that has ended but
  // is not yet collected counts as running.
  return std::any_of(bots_.begin(), bots_.end(), [](const auto& bot) { return bot.second->checking; });
}

void Server::reply(const json& id, const json& result) {
  // The replace handler turns invalid UTF-8, which a file or a message may contain, into the
  // replacement character; the default handler would throw in the middle of sending.
  send_(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Server::error(const json& id, int code, const std::string& message) {
  send_(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump(
      -1, ' ', false, json::error_handler_t::replace));
}

void Server::notify(const std::string& method, const json& params) {
  send_(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump(-1, ' ', false,
                                                                              json::error_handler_t::replace));
}

void Server::log(int type, const std::string& message) {
  notify("window/logMessage", {{"type", type}, {"message", message}});
}

// The id is null because a message that could not be read has no known id.
void Server::malformed(const std::string& reason) { error(nullptr, kParseError, "malformed message: " + reason); }

void Server::handle(std::string_view body) {
  // With exceptions turned off, a parse error gives a discarded value instead of throwing.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    error(nullptr, kParseError, "the message is not JSON");
    return;
  }
  if (!message.is_object()) {
    error(nullptr, kInvalidRequest, "a message must be a JSON object (batches are not taken)");
    return;
  }
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  // A null or fractional id is refused here, before it could be echoed in a reply.
  if (has_id && !id->is_number_integer() && !id->is_string()) {
    error(nullptr, kInvalidRequest, "the id must be a number or a string");
    return;
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    // A response to a request of ours (none are sent that need one): ignored.
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    error(has_id ? *id : json(nullptr), kInvalidRequest, "the message has no method");
    return;
  }
  if (!method->is_string()) {
    error(has_id ? *id : json(nullptr), kInvalidRequest, "the method must be a string");
    return;
  }
  const std::string name = method->get<std::string>();
  // Missing params become an empty object, so a handler that needs a field fails in at() with a
  // clear message.
  json params = message.value("params", json::object());
  // A notification with bad params is dropped silently, since the protocol allows no reply to one.
  if (!params.is_object() && !params.is_array()) {
    if (has_id) error(*id, kInvalidParams, "params must be an object or an array");
    return;
  }
  // The handlers read fields with at() and get() and leave errors to this place. A request
  // computes its result before reply is called, so a throw there leads to one error response and
  // not to two responses. The JSON exceptions derive from std::exception and therefore have to be
  // caught first.
  try {
    if (has_id)
      request(name, *id, params);
    else
      notification(name, params);
  } catch (const json::exception& e) {
    const std::string what = name + ": missing or wrong field in the params (" + e.what() + ")";
    if (has_id)
      error(*id, kInvalidParams, what);
    else
      log(kLogError, what);
  } catch (const std::exception& e) {
    if (has_id)
      error(*id, kInternalError, name + ": " + e.what());
    else
      log(kLogError, name + ": " + e.what());
  }
}

json Server::initialize_result() const {
  // Nested braces become JSON by their shape: a list of pairs that each start with a string is an
  // object, any other list an array. The '_' trigger opens completion in the middle of names such
  // as get_mood, and includeText makes a save bring its text along.
  return {{"capabilities",
           {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", kFullSync}, {"save", {{"includeText", true}}}}},
            {"definitionProvider", true},
            {"hoverProvider", true},
            {"referencesProvider", true},
            {"documentSymbolProvider", true},
            {"completionProvider", {{"triggerCharacters", {"<", "_"}}}}}},
          {"serverInfo", {{"name", "orven"}, {"version", ORVEN_VERSION}}}};
}

void Server::request(const std::string& method, const json& id, const json& params) {
  if (method == "initialize") {
    // The order of these checks is the life cycle: initialize once, then questions, then shutdown,
    // after which every further request is refused.
    if (initialized_) return error(id, kInvalidRequest, "initialize was already received");
    initialized_ = true;
    return reply(id, initialize_result());
  }
  if (!initialized_) return error(id, kServerNotInitialized, "the server is not initialized");
  if (shutdown_) return error(id, kInvalidRequest, "the server is shutting down: only exit is taken");
  if (method == "shutdown") {
    shutdown_ = true;
    return reply(id, nullptr);
  }
  if (method == "textDocument/definition") return reply(id, definition(params));
  if (method == "textDocument/hover") return reply(id, hover(params));
  if (method == "textDocument/completion") return reply(id, completion(params));
  if (method == "textDocument/documentSymbol") return reply(id, document_symbols(params));
  if (method == "textDocument/references") return reply(id, references(params));
  error(id, kMethodNotFound, "unknown method " + in_quotes(method));
}

void Server::notification(const std::string& method, const json& params) {
  if (method == "exit") {
    // Taken in any state, even before initialize; the serving loops test exited() after each
    // message.
    exited_ = true;
    return;
  }
  // Other notifications out of turn are ignored, as they cannot be answered with an error.
  if (!initialized_ || shutdown_) return;
  if (method == "textDocument/didOpen") {
    const json& document = params.at("textDocument");
    return open_or_change(document.at("uri").get<std::string>(), document.at("text").get<std::string>());
  }
  if (method == "textDocument/didChange") {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const std::optional<std::string> path = path_of_uri(uri);
    // Changes build on the text held for the open document, or on an empty text if there is none.
    std::string text = path && documents_.count(*path) ? documents_[*path].text : std::string();
    for (const json& change : params.at("contentChanges")) {
      std::string changed = change.at("text").get<std::string>();
      // Each range refers to the text as the changes before it left it, so they are applied in
      // order. In "ab\ncd", replacing 1:0 to 1:1 by "X" changes offsets 3 to 4 and gives "ab\nXd".
      if (auto where = change.find("range"); where != change.end()) {
        const json& start = where->at("start");
        const json& end = where->at("end");
        std::size_t from =
            offset_of(text, start.at("line").get<std::size_t>(), start.at("character").get<std::size_t>());
        std::size_t to = offset_of(text, end.at("line").get<std::size_t>(), end.at("character").get<std::size_t>());
        // With reversed ends, to - from would wrap around to a huge length.
        if (to < from) std::swap(from, to);
        text.replace(from, to - from, changed);
      } else {
        text = std::move(changed);
      }
    }
    return open_or_change(uri, std::move(text));
  }
  if (method == "textDocument/didSave") {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    // Without the text, the saved file still marks its bot for a new check.
    if (auto text = params.find("text"); text != params.end()) return open_or_change(uri, text->get<std::string>());
    if (auto path = path_of_uri(uri)) touched(*path);
    return;
  }
  if (method == "textDocument/didClose") {
    const std::optional<std::string> path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
    if (!path) return;
    documents_.erase(*path);
    overlay_.erase(*path);
    touched(*path);  // the disk's text counts again
    return;
  }
  // initialized, $/cancelRequest, $/setTrace, workspace notifications, and
  // anything unknown: nothing to do.
}

void Server::open_or_change(const std::string& uri, std::string text) {
  const std::optional<std::string> path = path_of_uri(uri);
  if (!path) {
    log(kLogInfo, "not a file: URI, left alone: " + uri);
    return;
  }
  // The overlay gets its text before the string is moved into documents_; the other order would
  // give it an emptied string. Both maps must hold the same text: checks and models read the
  // overlay, look-ups by position read documents_.
  overlay_.set(*path, text);
  documents_[*path] = {uri, std::move(text)};
  touched(*path);
}

void Server::touched(const std::string& path) {
  BotState* bot = bot_of(path);
  if (!bot) {
    // insert reports whether the path is new, so the message appears once per path and not at
    // every keystroke.
    if (told_outside_.insert(path).second)
      log(kLogInfo, path + " belongs to no bot (no data/orven.ini in its folder or above it): no diagnostics");
    return;
  }
  // Two flags because they are cleared apart: due when a check starts, model_stale when a question
  // rebuilds the model. Typing alone therefore builds no model.
  bot->due = true;
  bot->model_stale = true;
}

Server::BotState* Server::bot_of(const std::string& path) {
  std::optional<BotPlace> place = find_bot(path);
  if (!place) return nullptr;
  // The state is held by pointer, so a BotState* stays valid when other bots are added. The key is
  // read from place before place is moved from.
  auto& state = bots_[place->folder];
  if (!state) {
    state = std::make_unique<BotState>();
    state->place = std::move(*place);
  }
  return state.get();
}

const BotModel* Server::model_of(BotState& bot) {
  // Gives null if no build has succeeded yet. After a failed one the model can be older than the
  // text on the screen, so its line numbers may lag behind.
  if (bot.model_stale) {
    if (scratch_folder_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orven-lsp-XXXXXX";
      // mkdtemp replaces the X's in the string itself. If it fails, scratch_folder_ stays empty,
      // this build uses /tmp, and the next stale model tries again.
      if (mkdtemp(folder.data())) scratch_folder_ = folder;
    }
    std::string reason;
    if (auto fresh = BotModel::build(bot.place, &overlay_, scratch_folder_.empty() ? "/tmp" : scratch_folder_, reason))
      bot.model = std::move(fresh);
    // A compile that fails (a file half typed) leaves the last model that
    // compiled; the diagnostics say what is wrong.
    bot.model_stale = false;
  }
  return bot.model.get();
}

std::string Server::text_of(const std::string& path) const {
  // The result is a copy. Callers keep it in a local variable for as long as they use views of its
  // lines.
  if (auto open = documents_.find(path); open != documents_.end()) return open->second.text;
  return read_overlaid(nullptr, path);
}

void Server::publish_due() {
  for (auto& [folder, bot] : bots_) {
    // One check at a time per bot. A bot that changes during its check stays due, and
    // finish_checks starts the next one.
    if (!bot->due || bot->checking) continue;
    // Cleared before the check starts, so that a change arriving meanwhile sets it again and is
    // not lost.
    bot->due = false;
    // Without check_in_background the check runs right here and its report is published before
    // this returns.
    if (!finished_) {
      publish(*bot, check_bot(bot->place.settings_path, bot->place.name, bot->place.folder, &overlay_));
      continue;
    }
    bot->checking = true;
    // The thread gets copies of the place and the open texts, so typing can go on while it reads
    // them. The shared pointer keeps the report list alive for it.
    bot->check = std::thread([finished = finished_, place = bot->place, texts = overlay_] {
      CheckReport report;
      try {
        report = check_bot(place.settings_path, place.name, place.folder, &texts);
      } catch (const std::exception& e) {
        // An exception leaving a thread would end the whole program; it becomes a finding on the
        // settings file instead.
        report.findings.push_back(
            {place.settings_path, 0, Severity::error, std::string("the check failed: ") + e.what()});
      }
      {
        std::lock_guard<std::mutex> lock(finished->mutex);
        finished->reports.emplace_back(place.folder, std::move(report));
      }
      // Called after the report is in the list, so the woken loop finds it there.
      finished->wake();
    });
  }
}

void Server::check_in_background(std::function<void()> wake) {
  // Setting finished_ is what switches publish_due to threads, so this has to come before the
  // first check.
  finished_ = std::make_shared<Finished>();
  finished_->wake = std::move(wake);
}

void Server::finish_checks() {
  if (!finished_) return;
  std::vector<std::pair<std::string, CheckReport>> reports;
  {
    // The lock is held just for the swap; other checks can hand in reports while these are
    // published.
    std::lock_guard<std::mutex> lock(finished_->mutex);
    reports.swap(finished_->reports);
  }
  for (auto& [folder, report] : reports) {
    auto bot = bots_.find(folder);
    if (bot == bots_.end()) continue;
    // Its thread has handed back its report and ends now.
    bot->second->check.join();
    // Cleared before publish_due below, which would otherwise pass over a bot that became due
    // again during its check.
    bot->second->checking = false;
    publish(*bot->second, report);
  }
  publish_due();
}

void Server::publish(BotState& bot, const CheckReport& report) {
  const BotPlace& place = bot.place;
  std::map<std::string, json> by_file;
  std::map<std::string, LinedText> texts;
  for (const Finding& finding : report.findings) {
    // Findings may name files relative to the bot's folder. With full, normal paths the same file
    // gets one list.
    const std::string path = normal_path(from_folder(place.folder, finding.file));
    auto text = texts.find(path);
    if (text == texts.end()) text = texts.emplace(path, LinedText(text_of(path))).first;
    const std::size_t line = finding.line > 0 ? static_cast<std::size_t>(finding.line - 1) : 0;
    json diagnostic = {{"range", range(line, 0, utf16_length(text->second.line(finding.line)))},
                       {"severity", finding.severity == Severity::error ? kSeverityError : kSeverityWarning},
                       {"source", "orven"},
                       {"message", finding.text}};
    auto& list = by_file[path];
    if (list.is_null()) list = json::array();
    list.push_back(std::move(diagnostic));
  }
  std::set<std::string> now;
  for (auto& [path, list] : by_file) {
    now.insert(path);
    notify("textDocument/publishDiagnostics", {{"uri", uri_of_path(path)}, {"diagnostics", list}});
  }
  // An editor keeps a file's diagnostics until it receives a new list. If the last report named a
  // and b and this one names b, a gets an empty list, or its old marks would stay.
  for (const std::string& path : bot.published)
    if (!now.count(path))
      notify("textDocument/publishDiagnostics", {{"uri", uri_of_path(path)}, {"diagnostics", json::array()}});
  bot.published = std::move(now);
}

// --- questions about a place in a file -------------------------------------------

namespace {

json location(const std::string& path, long line, std::size_t column = 0, std::size_t width = 0) {
  // Model lines count from 1, and a line of 0 or less points at the start of the file.
  const std::size_t at = line > 0 ? static_cast<std::size_t>(line - 1) : 0;
  return {{"uri", uri_of_path(path)}, {"range", range(at, column, column + width)}};
}

std::string where(const ModelCategory& c, const std::string& folder) {
  std::string file = std::filesystem::path(c.file).lexically_relative(folder).string();
  // A file outside the bot's folder is shown with its own path instead of one that climbs up
  // through "..".
  if (file.empty() || file.starts_with("..")) file = c.file;
  return file + ":" + std::to_string(c.source.pattern_line);
}

}  // namespace

std::optional<std::string> path_of_uri(std::string_view uri);

namespace {

std::optional<std::string> document_path(const json& params) {
  return path_of_uri(params.at("textDocument").at("uri").get<std::string>());
}

std::string describe(const ModelCategory& c) {
  std::string d = "`" + c.source.pattern + "`";
  if (c.source.that) d += " (that `" + *c.source.that + "`)";
  return d;
}

}  // namespace

json Server::definition(const json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return nullptr;
  const json& at = params.at("position");
  const std::string text = text_of(*path);
  const std::string_view line = line_in(text, at.at("line").get<std::size_t>());
  const Spot spot = spot_at(line, byte_column(line, at.at("character").get<std::size_t>()));
  // Tested before the bot is looked up, so a cursor on plain text costs no model build.
  if (spot.kind == Spot::none) return nullptr;
  BotState* bot = bot_of(*path);
  const BotModel* model = bot ? model_of(*bot) : nullptr;
  if (!model) return nullptr;
  json locations = json::array();
  if (spot.kind == Spot::tag) {
    // For a tag, the definition is every place that gives a value to a predicate the tag reads. A
    // tag that reads none leads to the null result at the end.
    const TagMeaning meaning = meaning_of(spot.text);
    for (const std::string& name : meaning.reads)
      for (const SourcePlace& origin : model->predicate_origins(name))
        locations.push_back(location(origin.file, origin.line, origin.column));
  } else {
    std::string sentence(trimmed(spot.text));
    // Content with an element inside, such as the bot's name in a pattern, has no fixed text to
    // match. An srai like that does not get this far, since spot_at turns it into a tag.
    if (sentence.find('<') != npos) return nullptr;
    utf8::to_upper(sentence);
    // A pattern or that-condition stands for the sentences it matches.
    if (spot.kind != Spot::srai) sentence = BotModel::sample_sentence(sentence);
    for (std::size_t index : model->answers(sentence)) {
      const ModelCategory& c = model->categories()[index];
      locations.push_back(location(c.file, c.source.pattern_line));
    }
  }
  if (locations.empty()) return nullptr;
  return locations;
}

json Server::hover(const json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return nullptr;
  const json& at = params.at("position");
  const std::string text = text_of(*path);
  const std::string_view line = line_in(text, at.at("line").get<std::size_t>());
  const Spot spot = spot_at(line, byte_column(line, at.at("character").get<std::size_t>()));
  std::string shown;
  if (spot.kind == Spot::tag) {
    if (auto description = describe_tag(spot.text)) shown = "`" + spot.text + "`: " + std::string(*description);
    const TagMeaning meaning = meaning_of(spot.text);
    // A tag that reads no predicate is described from the table alone, without a model.
    BotState* bot = meaning.reads.empty() ? nullptr : bot_of(*path);
    if (const BotModel* model = bot ? model_of(*bot) : nullptr)
      for (const std::string& name : meaning.reads) {
        const std::size_t origins = model->predicate_origins(name).size();
        shown += "\n\nThe predicate " + in_quotes(name) + " is set or seeded at " + std::to_string(origins) +
                 (origins == 1 ? " place." : " places.");
      }
  } else if (spot.kind != Spot::none) {
    BotState* bot = bot_of(*path);
    const BotModel* model = bot ? model_of(*bot) : nullptr;
    if (!model) return nullptr;
    const std::string& folder = bot->place.folder;
    const auto& categories = model->categories();
    // Editor lines count from 0, model lines from 1.
    const long line_number = at.at("line").get<long>() + 1;
    // An srai is explained by the category that answers it; a pattern or that-condition by the
    // category it stands in.
    std::optional<std::size_t> self = spot.kind == Spot::srai ? std::nullopt : model->category_at(*path, line_number);
    if (spot.kind == Spot::srai) {
      std::string sentence(trimmed(spot.text));
      utf8::to_upper(sentence);
      if (auto winner = model->winner(sentence))
        shown = "Answered by " + describe(categories[*winner]) + " at " + where(categories[*winner], folder) + ".";
      else
        shown = "No category answers " + in_quotes(sentence) + ".";
    } else if (self) {
      const ModelCategory& c = categories[*self];
      shown = "Category " + describe(c) + " at " + where(c, folder) + ".";
      // A category with a that-condition answers as the previous reply
      // decides, which is not known here: it is neither said to be shadowed
      // nor counted among those another one shadows.
      const std::string sample = BotModel::sample_sentence(c.pattern);
      // The winner for a sentence made from the pattern itself should be this category. If another
      // one wins, that one is shown as shadowing it.
      if (c.that)
        shown += "\n\nWhether it answers depends on the previous reply (its that-condition).";
      else if (auto winner = model->winner(sample); winner && *winner != *self)
        shown += "\n\nShadowed: for " + in_quotes(sample) + " the matcher picks " + describe(categories[*winner]) +
                 " at " + where(categories[*winner], folder) + ".";
      std::vector<std::string> shadowed;
      // The same test the other way round: another category is listed if this pattern covers its
      // sample sentence and this category also wins it. The pattern test comes first and spares
      // the winner look-up for categories that cannot qualify.
      for (std::size_t i = 0; i < categories.size(); ++i) {
        if (i == *self || categories[i].that) continue;
        const std::string other = BotModel::sample_sentence(categories[i].pattern);
        if (!wildcard_match(other, c.pattern)) continue;
        if (model->winner(other) == *self)
          shadowed.push_back(describe(categories[i]) + " at " + where(categories[i], folder));
      }
      if (!shadowed.empty()) {
        shown += "\n\nShadows " + std::to_string(shadowed.size()) + ":";
        // The heading gives the full count but the list stops at ten: with 12 there are ten
        // entries and a "..." line.
        for (std::size_t i = 0; i < shadowed.size() && i < 10; ++i) shown += "\n- " + shadowed[i];
        if (shadowed.size() > 10) shown += "\n- ...";
      }
      const std::size_t redirects = model->redirects_to(*self).size();
      shown += "\n\n" + std::to_string(redirects) + (redirects == 1 ? " <srai> text leads" : " <srai> texts lead") +
               " here.";
    }
  }
  if (shown.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", shown}}}};
}

json Server::completion(const json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return nullptr;
  const json& at = params.at("position");
  const std::string text = text_of(*path);
  const std::string_view line = line_in(text, at.at("line").get<std::size_t>());
  const std::size_t column = byte_column(line, at.at("character").get<std::size_t>());
  json items = json::array();
  // Only text before the cursor decides. After "<sr" the tag is open and items are offered; after
  // a finished br tag the '>' in between gives an empty list.
  const std::size_t lt = line.substr(0, column).rfind('<');
  if (lt == npos || line.substr(lt, column - lt).find('>') != npos) return items;
  // The whole table is sent, whatever has been typed so far. It does not need a bot, so elements
  // are offered even where no model can be built.
  for (const ElementInfo& e : elements())
    items.push_back({{"label", std::string(e.name)},
                     {"kind", kCompletionKeyword},
                     {"detail", std::string(e.description)},
                     {"insertText", std::string(e.insert)}});
  BotState* bot = bot_of(*path);
  if (const BotModel* model = bot ? model_of(*bot) : nullptr)
    for (const std::string& name : model->predicate_names()) {
      // Builds both tags of the setter: for mood the text is set_mood, the end of the opening tag,
      // then the closing tag of set_mood. The opening '<' is left out because it is already in the
      // document.
      std::string setter = "set_" + name;
      setter += "></set_";
      setter += name;
      setter += '>';
      items.push_back({{"label", "get_" + name},
                       {"kind", kCompletionVariable},
                       {"detail", "the value of the predicate " + name},
                       {"insertText", "get_" + name + "/>"}});
      items.push_back({{"label", "set_" + name},
                       {"kind", kCompletionVariable},
                       {"detail", "sets the predicate " + name},
                       {"insertText", setter}});
    }
  return items;
}

json Server::document_symbols(const json& params) {
  const std::optional<std::string> path = document_path(params);
  json symbols = json::array();
  BotState* bot = path ? bot_of(*path) : nullptr;
  const BotModel* model = bot ? model_of(*bot) : nullptr;
  if (!model) return symbols;
  for (const ModelCategory& c : model->categories()) {
    // A category without a valid line is skipped, as line - 1 would wrap to a huge unsigned
    // number.
    if (c.file != *path || c.source.pattern_line <= 0) continue;
    const auto first = static_cast<std::size_t>(c.source.pattern_line - 1);
    // The last recorded line start marks where the category ends. Without any, or with one before
    // the pattern, the range covers the pattern's line.
    const long last_line = c.source.line_starts.empty() ? c.source.pattern_line : c.source.line_starts.back().second;
    const auto last = static_cast<std::size_t>(std::max(last_line, c.source.pattern_line) - 1);
    // The protocol does not allow an empty symbol name.
    std::string name = c.source.pattern.empty() ? std::string("(empty pattern)") : c.source.pattern;
    json symbol = {{"name", name},
                   {"kind", kSymbolClass},
                   {"range", {{"start", position(first, 0)}, {"end", position(last + 1, 0)}}},
                   {"selectionRange", range(first, 0, 0)}};
    if (c.source.that) symbol["detail"] = "that " + *c.source.that;
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

json Server::references(const json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return nullptr;
  const long line_number = params.at("position").at("line").get<long>() + 1;
  BotState* bot = bot_of(*path);
  const BotModel* model = bot ? model_of(*bot) : nullptr;
  json locations = json::array();
  if (!model) return locations;
  // Any line of a category will do, not just that of its pattern. Elsewhere the answer is an empty
  // list.
  const std::optional<std::size_t> self = model->category_at(*path, line_number);
  if (!self) return locations;
  // contains has to come first: operator[] on a const object needs the key to exist.
  const bool declaration = params.contains("context") && params["context"].value("includeDeclaration", false);
  if (declaration) locations.push_back(location(*path, model->categories()[*self].source.pattern_line));
  for (const SraiUse* use : model->redirects_to(*self))
    locations.push_back(location(use->place.file, use->place.line, use->place.column, 6));
  return locations;
}

// --- serving streams -------------------------------------------------------------

int serve(std::istream& in, std::ostream& out, const std::function<bool()>& input_waiting) {
  Server server([&out](const std::string& body) { write_message(out, body); });
  MessageReader reader(in);
  std::string body;
  std::string reason;
  for (;;) {
    const ReadResult read = reader.next(body, reason);
    if (read == ReadResult::end) break;
    if (read == ReadResult::malformed)
      server.malformed(reason);
    else
      server.handle(body);
    if (server.exited()) break;
    // With more input waiting the check is put off, so a burst of changes is checked once, after
    // the last. Without the function, every message is followed by a check.
    if (!input_waiting || !input_waiting()) server.publish_due();
  }
  // A stream that ends without an exit notification counts as a failure.
  return server.exited() ? server.exit_status() : 1;
}

int serve_stdio() {
  // An editor that goes away leaves a closed pipe: writes then fail, the
  // input ends, and the server ends cleanly (its scratch folder removed)
  // instead of being killed in the middle of a write.
  signal(SIGPIPE, SIG_IGN);
  // With its own buffer, cin can tell input_buffered below what it already holds; this must come
  // before any input is read.
  std::ios::sync_with_stdio(false);
  // Reading no longer flushes cout, which is not needed because write_message flushes each
  // message.
  std::cin.tie(nullptr);
  // A check that ends writes a byte here, which wakes the loop below.
  int wake[2];
  // Non-blocking ends let the drain loop stop at an empty pipe and keep a check's thread from
  // hanging on a full one. If there is no pipe, the server still works, with checks run between
  // messages.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return serve(std::cin, std::cout);
  int status = 1;
  {
    Server server([](const std::string& body) { write_message(std::cout, body); });
    server.check_in_background([fd = wake[1]] {
      const char byte = 1;
      [[maybe_unused]] ssize_t written = write(fd, &byte, 1);  // a full pipe wakes the loop as well
    });
    MessageReader reader(std::cin);
    std::string body;
    std::string reason;
    auto input_buffered = [] { return std::cin.rdbuf()->in_avail() > 0; };
    for (;;) {
      // Bytes already in cin's buffer no longer show up in poll, so waiting with a message
      // buffered could block for good.
      if (!input_buffered()) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (ready[1].revents & POLLIN) {
          char drained[64];
          // Emptied before the reports are collected. A check that ends after this leaves a new
          // byte and wakes the next poll; in the other order that byte could be drained with its
          // report still in the list.
          while (read(wake[0], drained, sizeof drained) > 0) {
          }
          server.finish_checks();
        }
        // Woken by a check alone: calling the reader now would block until the editor writes. A
        // hang-up goes on to the reader, which then reports the end.
        if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      const ReadResult read_result = reader.next(body, reason);
      if (read_result == ReadResult::end) break;
      if (read_result == ReadResult::malformed)
        server.malformed(reason);
      else
        server.handle(body);
      if (server.exited()) break;
      if (!input_buffered()) server.publish_due();
    }
    status = server.exited() ? server.exit_status() : 1;
    if (server.checks_running()) {
      // Exit means now: a check still running (a large bot takes seconds)
      // has no one left to report to, and is not waited for.
      server.remove_scratch();
      // _Exit runs no destructors and flushes no streams, so the scratch folder and the output are
      // dealt with by hand first.
      std::cout.flush();
      std::_Exit(status);
    }
  }
  // Closed after the block above has destroyed the server and joined its threads, so no check can
  // write to a descriptor that is closed or already reused.
  close(wake[0]);
  close(wake[1]);
  return status;
}

}  // namespace orven::lsp
