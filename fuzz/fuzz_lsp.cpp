// The language server on arbitrary input: the bytes are a stream of framed
// (or malformed) messages, "@BOT@" in them standing for a small bot folder of
// the fuzzer's own, so that file URIs reach a real bot (a Content-Length
// that counts a "@BOT@" grows with it). Invariants: the
// server neither crashes nor throws, ends with status 0 or 1, and everything
// it writes is a sequence of framed JSON-RPC messages (objects with
// "jsonrpc": "2.0" and a method or an id).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "text/strings.h"

using namespace orven;

namespace {

const std::string& bot_folder() {
  static const std::string folder = [] {
    // A folder named bot, since the settings' paths stand behind "bot/".
    const std::string dir = fuzz::make_scratch_dir("fuzz_lsp") + "/bot";
    fuzz::write_file(dir + "/data/orven.ini",
                     "druxfile=bot/data/sources.txt\npatternfile=bot/data/patterns.txt\n"
                     "templatefile=bot/data/templates.txt\nunsortedfile=bot/data/unsorted.txt\n"
                     "datafile=bot/data/bot.txt\n");
    fuzz::write_file(dir + "/data/sources.txt", "bot/kb/a.orv\n");
    fuzz::write_file(dir + "/data/bot.txt", "\nbotname=Fuzz\nmood=*calm\n");
    fuzz::write_file(dir + "/kb/a.orv",
                     "<orven>\n<category>\n<pattern>HELLO</pattern>\n<template>Hi. <srai>HOW ARE YOU</srai>"
                     "</template>\n</category>\n<category>\n<pattern>HOW ARE *</pattern>\n"
                     "<template><get_mood/></template>\n</category>\n</orven>\n");
    return dir;
  }();
  return folder;
}

// `input` with every "@BOT@" replaced by `folder`, and the length of each
// well-formed header "Content-Length: N\r\n\r\n" grown by what the
// replacements add to its N bytes.
std::string with_bot(const std::string& input, const std::string& folder) {
  constexpr std::string_view kToken = "@BOT@";
  constexpr std::string_view kHeader = "Content-Length: ";
  std::string out;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t header = input.find(kHeader, at);
    std::size_t digits = header == std::string::npos ? header : header + kHeader.size();
    std::size_t end = digits;
    while (end != std::string::npos && end < input.size() && end - digits < 9 && input[end] >= '0' && input[end] <= '9')
      ++end;
    if (header == std::string::npos || end == digits || input.compare(end, 4, "\r\n\r\n") != 0) {
      std::string rest = input.substr(at, header == std::string::npos ? std::string::npos : digits - at);
      replace_every(rest, kToken, folder);
      out += rest;
      if (header == std::string::npos) break;
      at = digits;
      continue;
    }
    std::string before = input.substr(at, header - at);
    replace_every(before, kToken, folder);
    out += before;
    const std::size_t length = std::stoul(input.substr(digits, end - digits));
    std::string body = input.substr(end + 4, length);
    const std::size_t taken = body.size();  // fewer than `length` where the input ends first
    replace_every(body, kToken, folder);
    out += kHeader;
    out += std::to_string(length + (body.size() - taken));
    out += "\r\n\r\n";
    out += body;
    at = end + 4 + length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = with_bot(std::string(reinterpret_cast<const char*>(data), size), bot_folder());
  std::istringstream in(input);
  std::ostringstream out;
  const int status = lsp::serve(in, out);
  if (status != 0 && status != 1) std::abort();
  std::istringstream written(out.str());
  lsp::MessageReader reader(written);
  std::string body, reason;
  for (;;) {
    const lsp::ReadResult read = reader.next(body, reason);
    if (read == lsp::ReadResult::end) break;
    if (read != lsp::ReadResult::message) std::abort();
    const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
    if (!message.is_object() || message.value("jsonrpc", "") != "2.0") std::abort();
    if (!message.contains("method") && !message.contains("id")) std::abort();
  }
  return 0;
}
