// Source markup through the whole compile: the input is one to three source
// files (split at NUL bytes). Each is compiled twice, which must give the same
// files byte for byte and the same bucket index; a compiled knowledge base
// must be well formed (every line in its bucket, a template position on each
// line) and the engine must start on it and answer; its pattern index must
// give the scan's answer for each pattern line's text, with and without the
// bot's name and under two previous replies. A byte 0x01 in a source stands
// for 16,000 blanks (at most eight of them a source), so that a pattern
// joined over a few lines compiles to a line longer than the readers take,
// where the index must still give the scan's answers.
#include <orven/engine.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compile.h"
#include "engine/classic.h"
#include "engine/matcher.h"
#include "engine/pattern_index.h"
#include "engine/predicates.h"
#include "fuzz/fuzz_support.h"
#include "tests/bot_settings.h"
#include "text/files.h"
#include "text/strings.h"
#include "text/utf8.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

struct Compiled {
  int result = 0;
  BucketIndex index{};
  std::string patterns;
  std::string templates;
};

Compiled compile_once(std::size_t source_count, const std::string& suffix) {
  Compiled c;
  write_file("list.txt", [&] {
    std::string list;
    for (std::size_t i = 0; i < source_count; ++i) list += "kavrel/src" + std::to_string(i) + ".orv\n";
    return list;
  }());
  File list("list.txt", "r");
  std::string pattern_path = "patterns" + suffix + ".txt", template_path = "templates" + suffix + ".txt";
  File patterns(pattern_path, "w"), templates(template_path, "w");
  CompileJob job;
  job.source_list_file = list.get();
  job.pattern_file = patterns.get();
  job.template_file = templates.get();
  job.unsorted_file_path = "unsorted.txt";
  job.console = nullptr;
  job.diagnostics = nullptr;
  c.result = compile_all(job, c.index);
  patterns.reset();
  templates.reset();
  c.patterns = read_file(pattern_path);
  c.templates = read_file(template_path);
  if (file_exists("unsorted.txt")) fail("the scratch file was left behind");
  return c;
}

void check_well_formed(const Compiled& c) {
  for (int b = 0; b + 1 < kBucketCount; ++b)
    if (c.index[static_cast<std::size_t>(b)] > c.index[static_cast<std::size_t>(b) + 1])
      fail("bucket index out of order");
  if (c.index[kOtherBucket] > static_cast<FilePos>(c.patterns.size())) fail("bucket index past the file");
  std::size_t pos = 0;
  while (pos < c.patterns.size()) {
    std::size_t end = c.patterns.find('\n', pos);
    if (end == npos) fail("pattern file without a final line feed");
    std::string_view line(c.patterns.data() + pos, end - pos);
    int bucket = kBucketCount - 1;
    while (bucket > 0 && c.index[static_cast<std::size_t>(bucket)] > static_cast<FilePos>(pos)) --bucket;
    // Empty buckets share their offset with the next one: take the last bucket starting here.
    while (bucket + 1 < kBucketCount && c.index[static_cast<std::size_t>(bucket) + 1] <= static_cast<FilePos>(pos))
      ++bucket;
    if (bucket_of(line.empty() ? '\n' : line[0]) != bucket) fail("pattern line in the wrong bucket", line);
    if (line.find("<tpos=") == npos) fail("pattern line without a template position", line);
    pos = end + 1;
  }
  if (!c.templates.empty() && c.templates.back() != '\n') fail("template file without a final line feed");
}

// The index's answer for `sentence` against the scan's (the index set aside).
void check_index_against_scan(std::string_view sentence) {
  const PatternIndex* index = classic_bot()->pattern_index ? classic_bot()->pattern_index->wait() : nullptr;
  if (!index) fail("the engine built no index");
  auto previous = [] {
    std::string t = classic_conversation().that_text;
    to_upper(t);
    utf8::normalize_input(t);
    return t;
  };
  IndexAnswer answer;
  if (!index->lookup(sentence, PreviousReply(previous), predicate_get(classic_conversation(), "botname"), answer))
    fail("the index declined an unchanged pattern file");
  auto set_aside = std::move(classic_bot()->pattern_index);
  BestMatch best = find_best_match(classic_conversation(), sentence);
  classic_bot()->pattern_index = std::move(set_aside);
  if (best.found != answer.found || classic_conversation().matched_pattern != answer.pattern ||
      (best.found && best.template_position != answer.template_position))
    fail("the index and the scan chose differently",
         std::string(sentence) + " | scan: " + classic_conversation().matched_pattern + " | index: " + answer.pattern);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter(make_scratch_dir("compile"));
  write_file("kavrel/data/orven.ini", test::bot_settings("kavrel", {}, "none.txt"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> sources = split_at_nul(data, size, 3);
  for (std::string& source : sources) {
    std::string padded;
    int pads = 0;
    for (char c : source) {
      if (c == '\x01' && pads++ < 8)
        padded.append(16000, ' ');
      else
        padded += c;
    }
    source = std::move(padded);
  }
  for (std::size_t i = 0; i < sources.size(); ++i) write_file("src" + std::to_string(i) + ".orv", sources[i]);

  Compiled first = compile_once(sources.size(), "1");
  Compiled second = compile_once(sources.size(), "2");
  if (first.result != second.result) fail("two compiles of the same sources disagree on success");
  if (first.result != 1) return 0;
  if (first.patterns != second.patterns) fail("two compiles gave different pattern files");
  if (first.templates != second.templates) fail("two compiles gave different template files");
  if (first.index != second.index) fail("two compiles gave different bucket indexes");
  check_well_formed(first);

  // The engine on the compiled knowledge base: it rebuilds the same index and
  // answers every pattern without breaking a reply's shape.
  write_file("kavrel/data/patterns.txt", first.patterns);
  write_file("kavrel/data/templates.txt", first.templates);
  if (engine_init("kavrel/data/orven.ini") != 0) fail("the engine refused a knowledge base that compiled");
  engine_seed(1);
  if (first.index[kOtherBucket] < static_cast<FilePos>(first.patterns.size()) &&
      classic_carried().bucket_index[kOtherBucket] != first.index[kOtherBucket])
    fail("the engine's index of the other bucket differs from the compile's");
  std::size_t pos = 0;
  for (int n = 0; n < 8 && pos < first.patterns.size(); ++n) {
    std::size_t end = first.patterns.find('\n', pos);
    std::string input = first.patterns.substr(pos, first.patterns.find("<tpos=", pos) - pos);
    pos = end + 1;
    for (const char* botname : {"", "TINY"}) {
      std::erase_if(classic_conversation().predicate_table, [](const auto& p) { return p->name == "botname"; });
      if (*botname) predicate_set(classic_conversation(), "botname", botname);
      for (const char* previous : {"", "Hello there, you!"}) {
        classic_conversation().that_text = previous;
        check_index_against_scan(input);
        std::string sentence = input;
        to_upper(sentence);
        utf8::normalize_input(sentence);
        check_index_against_scan(sentence);
      }
    }
    const char* text = respond(input.c_str());
    // The whole reply, also when a template holds a NUL byte: the C text ends
    // with the reply's line end.
    const std::string& reply = classic_conversation().line_buffer;
    if (reply.empty() || reply.back() != '\n' || reply.size() > kTextMax || std::strlen(text) != reply.size())
      fail("reply out of shape", reply);
  }
  engine_shutdown();
  return 0;
}
