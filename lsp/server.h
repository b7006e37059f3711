// Language server: `orven lsp`, the protocol (JSON-RPC 2.0, Language Server
// Protocol 3.17) over a pair of streams, for a bot's source files (language
// id `orven`), its source list and its settings file.
//
// A file's bot is found from the file's own folder upwards (find_bot), so
// the editor's working folder does not matter. What the server knows of a
// file is the editor's text while the file is open, the disk's otherwise:
// diagnostics are those of the library's check of the whole bot (check_bot,
// which orven_bot_check runs), run on those texts and published for every file of the bot that has any (and
// cleared for the files that no longer have any); go to definition, hover,
// references and symbols ask a BotModel compiled from the same texts.
//
//     Server server([&](const std::string& body) { write_message(out, body); });
//     server.handle(body);         // one message at a time
//     server.publish_due();        // when no message is waiting
//
// Nothing a client sends ends the server but "exit": a malformed message is
// answered with a JSON-RPC error (parse error, invalid request, invalid
// params, method not found), a notification that cannot be handled only
// leaves a line in the client's log (window/logMessage).
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/check.h"
#include "lsp/bot_model.h"
#include "text/overlay.h"

namespace orven::lsp {

// JSON-RPC and protocol error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;

class Server {
 public:
  // `send` writes one message body to the client.
  explicit Server(std::function<void(const std::string&)> send);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Handles one message body as read from the client.
  void handle(std::string_view body);
  // Answers a message whose framing could not be read.
  void malformed(const std::string& reason);
  // Runs the check of every bot a change touched since the last call and
  // publishes its diagnostics; in the background, starts those checks.
  void publish_due();

  // From now on each check runs on a thread of its own, on a copy of the
  // editor's texts as they stand, so that requests are answered while a large
  // bot is checked. `wake` is called on that thread when a check has ended;
  // the owner then calls finish_checks() on its own. A bot changed while its
  // check runs is checked again once it has ended.
  void check_in_background(std::function<void()> wake);
  // Publishes the diagnostics of the background checks that have ended, and
  // starts the checks that waited for them.
  void finish_checks();
  // Whether a background check is still running.
  bool checks_running() const;
  // Removes the scratch folder of the models' compiles now (the destructor
  // does it otherwise).
  void remove_scratch();

  // Whether "exit" was received, and the status the process ends with: 0
  // after "shutdown", 1 without.
  bool exited() const { return exited_; }
  int exit_status() const { return shutdown_ ? 0 : 1; }

 private:
  struct Document {
    std::string uri;
    std::string text;
  };
  struct BotState {
    BotPlace place;
    bool due = false;                 // the check must run again
    bool model_stale = true;          // the model must be built again
    std::unique_ptr<BotModel> model;  // the last one that compiled
    std::set<std::string> published;  // files that have diagnostics in the client
    bool checking = false;            // a background check of it runs
    std::thread check;                // that check's thread, joined once it has handed back its report
  };
  // What the background checks hand back.
  struct Finished {
    std::mutex mutex;
    std::vector<std::pair<std::string, CheckReport>> reports;  // by bot folder
    std::function<void()> wake;
  };

  void request(const std::string& method, const nlohmann::json& id, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params);
  void reply(const nlohmann::json& id, const nlohmann::json& result);
  void error(const nlohmann::json& id, int code, const std::string& message);
  void notify(const std::string& method, const nlohmann::json& params);
  void log(int type, const std::string& message);

  nlohmann::json initialize_result() const;
  void open_or_change(const std::string& uri, std::string text);
  void touched(const std::string& path);
  BotState* bot_of(const std::string& path);
  const BotModel* model_of(BotState& bot);
  std::string text_of(const std::string& path) const;
  void publish(BotState& bot, const CheckReport& report);

  nlohmann::json definition(const nlohmann::json& params);
  nlohmann::json hover(const nlohmann::json& params);
  nlohmann::json completion(const nlohmann::json& params);
  nlohmann::json document_symbols(const nlohmann::json& params);
  nlohmann::json references(const nlohmann::json& params);

  std::function<void(const std::string&)> send_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
  std::map<std::string, Document> documents_;              // open documents, by absolute path
  TextOverlay overlay_;                                    // their texts
  std::map<std::string, std::unique_ptr<BotState>> bots_;  // by bot folder
  std::set<std::string> told_outside_;                     // files already told to be outside any bot
  std::string scratch_folder_;                             // for the models' compiles; made on first use
  std::shared_ptr<Finished> finished_;                     // null: checks run in publish_due
};

// Serves the protocol on `in` and `out` until "exit" or the end of the
// input, and returns the exit status. Diagnostics are published once no
// message waits: `input_waiting` says whether one does (none given: after
// every message). Checks run in the loop itself.
int serve(std::istream& in, std::ostream& out, const std::function<bool()>& input_waiting = {});

// `orven lsp`: serves standard input and output, with the checks in the
// background.
int serve_stdio();

// A file: URI's path, and a path's file: URI.
std::optional<std::string> path_of_uri(std::string_view uri);
std::string uri_of_path(std::string_view path);

}  // namespace orven::lsp
