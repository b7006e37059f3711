// The language server at the protocol's level: whole sessions written as
// framed messages, served on string streams (lsp::serve), and every message
// the server wrote read back. The fixture bot is tests/bots/drill, copied
// into the test's scratch folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "lsp/framing.h"
#include "lsp/server.h"
#include "tests/support.h"

namespace orven::test {
namespace {

using json = nlohmann::json;

// The length counts the bytes of the dumped body and leaves out the header and the blank line. A
// null message, for instance, becomes "Content-Length: 4", an empty line and the four bytes
// "null".
std::string framed(const json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The params member is written even when the caller gives none, then as an empty object. Messages
// that lack a member or hold one of the wrong type are therefore built by hand in the framing
// test.
json request(int id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Without an id there is nothing for a response to refer to, so tests see a notification's effect
// in the published diagnostics, in later answers or in the number of messages.
json notification(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Takes id 1, so the other requests of a session start at 2. The lifecycle test reuses 1 on
// purpose and then has to find this answer by its position.
const json kInitialize = request(1, "initialize", {{"capabilities", json::object()}});

// What a served input left behind. Tests look answers up by id, or by index where the id is
// missing or used twice.
struct Session {
  // Stays -1 until serve_text stores what the server returned; a session filled from a program's
  // output keeps it, as the exit status is then checked on the run itself.
  int status = -1;
  std::vector<json> messages;  // every message the server wrote, in order

  // The response to request `id`; null when there is none.
  json response(int id) const {
    // The first match wins when an id was used twice. A message with both an id and a method is a
    // request made by the server, not a response, so it is passed over.
    for (const json& m : messages)
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    // Indexing this null by member name gives null again, so a missing answer fails a comparison
    // with an expected error code instead of throwing.
    return nullptr;
  }
  // The diagnostics published for `uri`, each publication in order.
  std::vector<json> published(const std::string& uri) const {
    // One entry per publication, each the whole list sent. An empty result means nothing was
    // published, while an entry that is an empty array means the server cleared the file's earlier
    // diagnostics. The method is tested before params is read because responses have no params.
    std::vector<json> lists;
    for (const json& m : messages)
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
        lists.push_back(m["params"]["diagnostics"]);
    return lists;
  }
};

// Every framed message of `output`, in order.
std::vector<json> messages_of(const std::string& output) {
  // Unpacks the output with the server's own MessageReader, so reader and writer must agree on the
  // framing. Messages read before a bad one are still returned.
  std::vector<json> messages;
  std::istringstream written(output);
  lsp::MessageReader reader(written);
  std::string body, reason;
  for (;;) {
    const lsp::ReadResult read = reader.next(body, reason);
    if (read == lsp::ReadResult::end) break;
    // A bad frame is recorded with EXPECT because the fatal ASSERT macros need a function
    // returning void; the next line then leaves the loop by hand.
    EXPECT_EQ(read, lsp::ReadResult::message) << reason;
    if (read != lsp::ReadResult::message) break;
    messages.push_back(json::parse(body));
  }
  return messages;
}

// Serves `input` (raw bytes) and reads back every framed message written.
Session serve_text(const std::string& input) {
  // The whole conversation is fixed before the server starts, so a test can't react to an answer
  // midway. The output is read once serve has returned.
  std::istringstream in(input);
  std::ostringstream out;
  Session session;
  session.status = lsp::serve(in, out);
  session.messages = messages_of(out.str());
  return session;
}

Session serve_messages(const std::vector<json>& messages) {
  std::string input;
  for (const json& m : messages) input += framed(m);
  return serve_text(input);
}

// The params of didOpen. The text is passed separately from the uri, so a test can open a file
// with content that differs from the disk.
json text_document(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "orven"}, {"version", 1}, {"text", text}}}};
}

json at(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The params of didChange with no range, which makes the text replace the whole document; that is
// the sync kind 1 the server announces. The version is 2 for every change, also when one session
// sends two.
json change(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", json::array({{{"text", text}}})}};
}

// (uri, 0-based line) of each location of a result.
std::vector<std::pair<std::string, int>> places(const json& locations) {
  // A null result gives an empty list, so a request without an answer shows up as a plain mismatch
  // of places. The order is kept, since the definition tests check it.
  std::vector<std::pair<std::string, int>> found;
  if (!locations.is_array()) return found;
  for (const json& l : locations) found.emplace_back(l["uri"], l["range"]["start"]["line"].get<int>());
  return found;
}

// Gives each test its own copy of the bot, so saved files can be read and edited texts derived
// from them without touching the source tree.
class Lsp : public ScratchDir {
 protected:
  // The base class goes first, as the paths below are built from its dir.
  void SetUp() override {
    ScratchDir::SetUp();
    copy_bot(std::string(ORVEN_SOURCE_DIR) + "/tests/bots/drill", dir + "/drill");
    drill = dir + "/drill/kb/drill.orv";
    orders = dir + "/drill/kb/orders.orv";
  }
  // Uses the server's own conversion, so these strings compare equal to the uris it writes. The
  // conversion itself is pinned down by the LspUri test.
  std::string uri(const std::string& path) const { return lsp::uri_of_path(path); }

  // File system paths, for read_file; messages need them passed through uri().
  std::string drill, orders;
};

TEST(LspFraming, MalformedMessagesGetAnErrorAndTheServerGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Codes are those of JSON-RPC: -32700 for what can't be parsed, -32600 for an invalid request,
  // -32602 for bad params. The two JSON cases keep a correct length so that the body alone is at
  // fault: "null" becomes the equally long "nul}", and the cut text is exactly 9 bytes.
  const std::vector<Case> cases = {
      {"length not a number", "Content-Length: ten\r\n\r\n{}", -32700},
      {"no length", "Content-Type: x\r\n\r\n{}", -32700},
      {"header line without colon", "Content-Length 5\r\n\r\nhello", -32700},
      {"length over the limit", "Content-Length: 99999999999\r\n\r\n", -32700},
      {"not JSON", framed(json()).replace(framed(json()).size() - 4, 4, "nul}"), -32700},
      {"cut JSON", "Content-Length: 9\r\n\r\n{\"id\": 3,", -32700},
      {"an array", framed(json::array({1, 2})), -32600},
      {"no method", framed({{"jsonrpc", "2.0"}, {"id", 5}}), -32600},
      {"method not a text", framed({{"jsonrpc", "2.0"}, {"id", 5}, {"method", 7}}), -32600},
      {"id an object", framed({{"jsonrpc", "2.0"}, {"id", {{"a", 1}}}, {"method", "shutdown"}}), -32600},
      {"params a number", framed({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "textDocument/hover"}, {"params", 3}}),
       -32602},
      {"missing position", framed(request(5, "textDocument/definition", {{"textDocument", {{"uri", "file:///x"}}}})),
       -32602},
      {"uri not a text", framed(request(5, "textDocument/hover", {{"textDocument", {{"uri", 4}}}, {"position", 1}})),
       -32602},
  };
  for (const Case& c : cases) {
    // The bad bytes sit between a valid initialize and a valid shutdown. After a bad header its
    // body, such as {}, runs straight into the next Content-Length, so the reader must find the
    // next message past those leftovers.
    const Session s =
        serve_text(framed(kInitialize) + c.bytes + framed(request(9, "shutdown")) + framed(notification("exit")));
    ASSERT_GE(s.messages.size(), 3u) << c.name;
    // Taken by position, right after the initialize answer, because the cases differ in their id
    // and some have none that could be read.
    const json& answer = s.messages[1];
    ASSERT_TRUE(answer.contains("error")) << c.name << ": " << answer.dump();
    EXPECT_EQ(answer["error"]["code"], c.code) << c.name << ": " << answer.dump();
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty()) << c.name;
    // The server read past the bad message and answered the next one.
    EXPECT_EQ(s.response(9), json({{"jsonrpc", "2.0"}, {"id", 9}, {"result", nullptr}})) << c.name;
    EXPECT_EQ(s.status, 0) << c.name;
  }
}

TEST(LspLifecycle, InitializeShutdownExitAndTheRequestsOutOfTurn) {
  // One session walks through the states: a request before initialize, a second initialize, a
  // request after shutdown and one after exit. Both the first hover and initialize have id 1.
  const Session s = serve_messages({request(1, "textDocument/hover", at("file:///x.orv", 0, 0)), kInitialize,
                                    notification("initialized"), request(2, "initialize"), request(3, "shutdown"),
                                    request(4, "textDocument/hover", at("file:///x.orv", 0, 0)), notification("exit"),
                                    request(5, "shutdown")});
  // The first of the two answers with id 1, the refusal: -32002 is the protocol's code for a
  // server not yet initialized.
  EXPECT_EQ(s.response(1)["error"]["code"], -32002);
  // Looked up by index because response(1) returns the refused hover. The index holds as the
  // refusal is the one message written before it.
  const json capabilities = s.messages[1]["result"]["capabilities"];
  // 1 means full sync: each change carries the whole text, which is what change() sends.
  EXPECT_EQ(capabilities["textDocumentSync"]["change"], 1);
  EXPECT_EQ(capabilities["definitionProvider"], true);
  EXPECT_EQ(s.response(2)["error"]["code"], -32600);
  EXPECT_EQ(s.response(3)["result"], nullptr);
  EXPECT_EQ(s.response(4)["error"]["code"], -32600);
  EXPECT_EQ(s.response(5), nullptr);  // nothing is read after exit
  EXPECT_EQ(s.status, 0);

  // Exit without shutdown, and input that ends without exit, end with 1.
  EXPECT_EQ(serve_messages({kInitialize, notification("exit")}).status, 1);
  EXPECT_EQ(serve_messages({kInitialize, request(3, "shutdown")}).status, 1);
}

TEST(LspLifecycle, UnknownMethodsAnswerRequestsAndIgnoreNotifications) {
  const Session s = serve_messages({kInitialize, notification("orven/unheardOf", {{"x", 1}}),
                                    notification("$/cancelRequest", {{"id", 1}}), request(2, "orven/unheardOf"),
                                    request(3, "shutdown"), notification("exit")});
  // Exactly the answers to initialize, the unknown request and shutdown, which proves that neither
  // notification was answered.
  ASSERT_EQ(s.messages.size(), 3u);
  EXPECT_EQ(s.messages[1], json({{"jsonrpc", "2.0"},
                                 {"id", 2},
                                 {"error", {{"code", -32601}, {"message", "unknown method \"orven/unheardOf\""}}}}));
}

TEST_F(Lsp, AFileOutsideAnyBotGetsNoDiagnosticsAndNoAnswers) {
  // The text has an unknown tag and a category that never closes, so the absence of diagnostics
  // comes from the file's place outside a bot and not from a faultless text.
  write_file(dir + "/loose/notes.orv", "<orven>\n<category>\n<pattern>HI</pattern>\n<template><strr/></template>\n");
  const std::string loose = uri(dir + "/loose/notes.orv");
  const Session s = serve_messages(
      {kInitialize, notification("textDocument/didOpen", text_document(loose, read_file(dir + "/loose/notes.orv"))),
       request(2, "textDocument/definition", at(loose, 2, 12)), request(3, "textDocument/hover", at(loose, 2, 12)),
       request(4, "textDocument/documentSymbol", {{"textDocument", {{"uri", loose}}}}),
       notification("textDocument/didChange", change(loose, "<orven>\n")),
       notification("textDocument/didClose", {{"textDocument", {{"uri", loose}}}}), request(5, "shutdown"),
       notification("exit")});
  // Not even an empty list may be published, neither on opening, changing nor closing.
  EXPECT_TRUE(s.published(loose).empty());
  EXPECT_EQ(s.response(2)["result"], nullptr);
  EXPECT_EQ(s.response(3)["result"], nullptr);
  // Symbols come back as an empty array, whereas definition and hover answer null.
  EXPECT_EQ(s.response(4)["result"], json::array());
  EXPECT_EQ(s.status, 0);
}

TEST_F(Lsp, DiagnosticsOfTheUnsavedTextAtTheLineOfTheMistakeThenCleared) {
  const std::string saved = read_file(drill);
  std::string typed = saved;
  typed.replace(typed.find("Listen up"), 9, "Listen <strr/> up");  // line 5
  // Three texts are sent but two lists are expected: opening the faultless text publishes nothing,
  // the first change reports the mistake, the second clears it.
  const Session s = serve_messages({kInitialize, notification("textDocument/didOpen", text_document(uri(drill), saved)),
                                    notification("textDocument/didChange", change(uri(drill), typed)),
                                    notification("textDocument/didChange", change(uri(drill), saved)),
                                    request(2, "shutdown"), notification("exit")});
  const std::vector<json> lists = s.published(uri(drill));
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 1u);
  const json& d = lists[0][0];
  EXPECT_EQ(d["range"]["start"]["line"], 4);
  EXPECT_EQ(d["range"]["end"]["character"], 52);  // the whole line
  // Severity 2 is a warning in the protocol; the compile error test expects 1, an error.
  EXPECT_EQ(d["severity"], 2);
  EXPECT_EQ(d["source"], "orven");
  // Searching backwards from position 0 makes this a prefix test, so the wording after the tag's
  // name is left open.
  EXPECT_EQ(d["message"].get<std::string>().rfind("unknown tag <strr/>", 0), 0u) << d.dump();
  EXPECT_EQ(lists[1], json::array());  // fixed: cleared
  EXPECT_EQ(read_file(drill), saved);  // nothing was written
}

TEST_F(Lsp, SaveAndCloseCountTooAndAClosedFileIsReadFromTheDisk) {
  const std::string saved = read_file(drill);
  std::string typed = saved;
  typed.replace(typed.find("Speak up"), 8, "<radnom>Speak up");  // line 21
  const json document = {{"textDocument", {{"uri", uri(drill)}}}};
  // The mistake arrives in the text of didSave alone, with no didChange before it, so the server
  // has to take that text as the current one.
  const Session s =
      serve_messages({kInitialize, notification("textDocument/didOpen", text_document(uri(drill), saved)),
                      notification("textDocument/didSave", {{"textDocument", {{"uri", uri(drill)}}}, {"text", typed}}),
                      notification("textDocument/didClose", document), request(2, "shutdown"), notification("exit")});
  const std::vector<json> lists = s.published(uri(drill));
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0]["range"]["start"]["line"], 20);
  EXPECT_NE(lists[0][0]["message"].get<std::string>().find("(did you mean <random>?)"), std::string::npos);
  EXPECT_EQ(lists[1], json::array());  // closed: the file on disk has no mistake
}

TEST_F(Lsp, ACompileErrorInOneFileIsPublishedForItAndNotForTheOthers) {
  std::string broken = read_file(orders);
  broken.replace(broken.find("</template>"), 11, "");  // line 5: the template never closes
  const Session s =
      serve_messages({kInitialize, notification("textDocument/didOpen", text_document(uri(orders), broken)),
                      request(2, "shutdown"), notification("exit")});
  const std::vector<json> lists = s.published(uri(orders));
  ASSERT_EQ(lists.size(), 1u);
  // How many errors follow from the unclosed template is left open; the first one must be an error
  // and not a warning.
  ASSERT_FALSE(lists[0].empty());
  EXPECT_EQ(lists[0][0]["severity"], 1);
  EXPECT_TRUE(s.published(uri(drill)).empty());
}

TEST_F(Lsp, DefinitionOfAnSraiListsTheWinnerFirstThenEveryCandidate) {
  const std::string line10 = "<template><srai>GIVE ME AN ORDER</srai></template>";
  // Column 20 lies inside the srai's text, which starts at 16 after the two opening tags. The ids
  // are out of order, which is harmless as answers are found by id.
  const Session s = serve_messages({kInitialize, request(2, "textDocument/definition", at(uri(drill), 9, 20)),
                                    request(3, "textDocument/definition", at(uri(orders), 3, 12)),
                                    request(5, "textDocument/definition", at(uri(orders), 8, 12)),
                                    request(4, "shutdown"), notification("exit")});
  // The order counts: the exact pattern wins, then come "GIVE ME *" and the lone "*" of the other
  // file, which would also match.
  const std::vector<std::pair<std::string, int>> expected = {{uri(orders), 3}, {uri(orders), 8}, {uri(drill), 19}};
  EXPECT_EQ(places(s.response(2)["result"]), expected);
  // From a pattern: the categories that answer its text; a wildcard stands for a word.
  EXPECT_EQ(places(s.response(3)["result"]), expected);
  // With a word in place of its wildcard, "GIVE ME *" no longer fits the exact pattern "GIVE ME AN
  // ORDER", so that category drops out of the list.
  EXPECT_EQ(places(s.response(5)["result"]),
            (std::vector<std::pair<std::string, int>>{{uri(orders), 8}, {uri(drill), 19}}));
}

TEST_F(Lsp, DefinitionFollowsTheEditorsUnsavedText) {
  std::string renamed = read_file(orders);
  // The edit stays within its line, so the later categories keep their numbers. The exact pattern
  // no longer matches the srai in the other file, and "GIVE ME *" becomes the winner.
  renamed.replace(renamed.find("GIVE ME AN ORDER"), 16, "GIVE ME AN ORDER NOW");
  const Session s = serve_messages(
      {kInitialize, notification("textDocument/didOpen", text_document(uri(orders), renamed)),
       request(2, "textDocument/definition", at(uri(drill), 9, 20)), request(3, "shutdown"), notification("exit")});
  const std::vector<std::pair<std::string, int>> expected = {{uri(orders), 8}, {uri(drill), 19}};
  EXPECT_EQ(places(s.response(2)["result"]), expected);
}

TEST_F(Lsp, DefinitionOfAPredicateReadIsWhereItIsSetOrSeeded) {
  // The first position is a read of a predicate that a template sets, the second a read of one
  // seeded in the bot's data file.
  const Session s = serve_messages({kInitialize, request(2, "textDocument/definition", at(uri(orders), 9, 16)),
                                    request(3, "textDocument/definition", at(uri(drill), 4, 25)),
                                    request(4, "textDocument/definition", at(uri(drill), 4, 2)), request(5, "shutdown"),
                                    notification("exit")});
  const json mood = s.response(2)["result"];
  EXPECT_EQ(places(mood), (std::vector<std::pair<std::string, int>>{{uri(drill), 15}}));
  EXPECT_EQ(mood[0]["range"]["start"]["character"], 26);  // the <set_mood> tag
  EXPECT_EQ(places(s.response(3)["result"]),
            (std::vector<std::pair<std::string, int>>{{uri(dir + "/drill/data/bot.txt"), 2}}));
  EXPECT_EQ(s.response(4)["result"], nullptr);  // <template> reads nothing
}

TEST_F(Lsp, HoverShowsShadowsRedirectsAndWhatAnElementDoes) {
  std::string shadowed = read_file(orders);
  shadowed.replace(shadowed.find("</orven>"), 8,
                   "<category>\n<pattern>GIVE ME _</pattern>\n<template>Later.</template>\n</category>\n\n</orven>");
  const Session s = serve_messages(
      {kInitialize, notification("textDocument/didOpen", text_document(uri(orders), shadowed)),
       request(2, "textDocument/hover", at(uri(orders), 3, 12)),
       request(3, "textDocument/hover", at(uri(orders), 8, 12)),
       request(4, "textDocument/hover", at(uri(orders), 13, 12)),
       request(5, "textDocument/hover", at(uri(drill), 9, 3)), request(6, "textDocument/hover", at(uri(drill), 13, 12)),
       request(7, "textDocument/hover", at(uri(drill), 19, 10)),
       request(9, "textDocument/hover", at(uri(orders), 9, 16)), request(8, "shutdown"), notification("exit")});
  // Turns an answer without hover content into a readable text, so a failed comparison prints what
  // came instead of throwing.
  auto shown = [&](int id) {
    const json hover = s.response(id)["result"];
    return hover.is_object() ? hover["contents"]["value"].get<std::string>() : "(none) " + hover.dump();
  };
  // Counts the srai texts this category wins. "GIVE ME *" is a candidate for the same text in the
  // definition test, yet its hover below counts 0.
  EXPECT_EQ(shown(2), "Category `GIVE ME AN ORDER` at kb/orders.orv:4.\n\n1 <srai> text leads here.");
  // The example sentence is the pattern with its wildcard filled by a word. The next hover states
  // the same relation from the side of the winner.
  EXPECT_EQ(shown(3),
            "Category `GIVE ME *` at kb/orders.orv:9.\n\nShadowed: for \"GIVE ME SOMETHING\" the matcher picks "
            "`GIVE ME _` at kb/orders.orv:14.\n\n0 <srai> texts lead here.");
  EXPECT_EQ(shown(4),
            "Category `GIVE ME _` at kb/orders.orv:14.\n\nShadows 1:\n- `GIVE ME *` at kb/orders.orv:9\n\n0 <srai> "
            "texts lead here.");
  // Column 3 is inside the opening template tag, so the element is explained and not the category
  // or the srai further along the line.
  EXPECT_EQ(shown(5), "`<template>`: The reply, with its elements.");
  EXPECT_EQ(shown(6),
            "Category `YES` (that `* READY TO RUN`) at kb/drill.orv:14.\n\nWhether it answers depends on the previous "
            "reply (its that-condition).\n\n0 <srai> texts lead here.");
  // The lone wildcard shadows none of the others: each wins for its own sentence.
  EXPECT_EQ(shown(7), "Category `*` at kb/drill.orv:20.\n\n0 <srai> texts lead here.");
  EXPECT_EQ(shown(9),
            "`<get_mood/>`: Shorthand of <getvar name=\"...\"/>: the value of the predicate named after get_.\n\nThe "
            "predicate \"mood\" is set or seeded at 1 place.");
}

TEST_F(Lsp, CompletionSymbolsAndReferences) {
  std::string typing = read_file(drill);
  // A replaced length of 0 makes this an insertion. The cursor's column 13 is the 10 characters of
  // the template tag plus the 3 typed ones.
  typing.replace(typing.find("Speak up"), 0, "<ge");  // line 21, "<template><ge"
  const Session s =
      serve_messages({kInitialize, notification("textDocument/didOpen", text_document(uri(drill), typing)),
                      request(2, "textDocument/completion", at(uri(drill), 20, 13)),
                      request(3, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri(orders)}}}}),
                      request(4, "textDocument/references",
                              {{"textDocument", {{"uri", uri(orders)}}},
                               {"position", {{"line", 3}, {"character", 12}}},
                               {"context", {{"includeDeclaration", false}}}}),
                      request(5, "shutdown"), notification("exit")});
  std::set<std::string> labels;
  const json items = s.response(2)["result"];
  for (const json& item : items) labels.insert(item["label"].get<std::string>());
  // Labels such as set_mood and srai are expected although "ge" was typed: the server offers names
  // that don't start with it and leaves the filtering to the editor.
  for (const char* label : {"get_mood", "set_mood", "get_rank", "get_botname", "srai", "star"})
    EXPECT_TRUE(labels.count(label)) << label;
  std::vector<std::string> names;
  const json symbols = s.response(3)["result"];
  for (const json& symbol : symbols) names.push_back(symbol["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"GIVE ME AN ORDER", "GIVE ME *"}));
  const json references = s.response(4)["result"];
  // With includeDeclaration false the pattern itself is left out, and what remains is the srai
  // that leads to it.
  EXPECT_EQ(places(references), (std::vector<std::pair<std::string, int>>{{uri(drill), 9}}));
  EXPECT_EQ(references[0]["range"]["start"]["character"], 10);
}

TEST_F(Lsp, TheProgramServesStandardInputAndOutputFromAnyFolder) {
  // The first header line alone would be valid; the second lacks its colon and spoils the message,
  // which must draw one parse error and not end the session.
  std::string input = framed(kInitialize) + "Content-Length: 2\r\nContent-Length 3\r\n\r\n{}";
  input += framed(request(2, "textDocument/definition", at(uri(drill), 9, 20)));
  input += framed(request(3, "orven/unheardOf")) + framed(request(4, "shutdown")) + framed(notification("exit"));
  // Started in the root folder, so the bot has to be found from the document's uri and not from
  // the working folder.
  const RunResult run = run_program(bin_path("orven"), {"lsp"}, "/", &input, 60);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Session s;
  s.messages = messages_of(run.out);
  // The answers to initialize, the bad message, the definition, the unknown method and shutdown.
  // Being fatal, the check guards the index used next.
  ASSERT_GE(s.messages.size(), 5u);
  EXPECT_EQ(s.messages[1]["error"]["code"], -32700);
  EXPECT_EQ(places(s.response(2)["result"]),
            (std::vector<std::pair<std::string, int>>{{uri(orders), 3}, {uri(orders), 8}, {uri(drill), 19}}));
  EXPECT_EQ(s.response(3)["error"]["code"], -32601);
  EXPECT_EQ(s.response(4)["result"], nullptr);

  // The program must pass on the server's status: exit without shutdown ends it with 1, as in the
  // lifecycle test.
  const std::string without_shutdown = framed(kInitialize) + framed(notification("exit"));
  EXPECT_EQ(run_program(bin_path("orven"), {"lsp"}, "/", &without_shutdown, 60).exit_status, 1);
}

TEST(LspUri, PathsAndUrisRoundTrip) {
  // Escapes work on the bytes of the UTF-8 text, so é becomes two of them. The percent sign is
  // escaped too, or "%d" would read as a broken escape on the way back; slashes stay as they are.
  EXPECT_EQ(lsp::uri_of_path("/a b/c%d/é.orv"), "file:///a%20b/c%25d/%C3%A9.orv");
  EXPECT_EQ(lsp::path_of_uri("file:///a%20b/c%25d/%C3%A9.orv"), "/a b/c%d/é.orv");
  // Dot segments are resolved, so different spellings of a path lead to the same file.
  EXPECT_EQ(lsp::path_of_uri("file:///a/./b/../c.orv"), "/a/c.orv");
  EXPECT_EQ(lsp::path_of_uri("untitled:Untitled-1"), std::nullopt);
  // The escape would decode to a null byte, which no file path can hold, so there is no path to
  // return.
  EXPECT_EQ(lsp::path_of_uri("file:///a%00b"), std::nullopt);
}

}  // namespace
}  // namespace orven::test
