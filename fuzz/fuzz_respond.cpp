// respond on arbitrary input against the example bot: the input is up to
// eight turns of a conversation, split at NUL bytes. Every input starts from
// the data file's state with a fixed seed. Invariants: each reply ends with a
// line feed and holds at most the text limit; a variable file saved after the
// conversation loads back and saves to the same bytes. <system> elements
// reach fuzz/no_spawn.cpp's posix_spawn, which starts nothing.
#include <orven/engine.h>

#include <cstdint>
#include <string>

#include "engine/classic.h"
#include "engine/predicates.h"
#include "fuzz/fuzz_support.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = make_scratch_dir("respond");
  if (!install_example_bot(dir)) fail("no example bot (set ORVEN_FUZZ_BOT to a bot folder)");
  enter(dir);
  if (engine_init("kavrel/data/orven.ini") != 0) fail("the example bot does not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  empty_bot_logs();
  classic_conversation().predicate_table.clear();
  read_variable_file(classic_bot()->data_file_path, classic_conversation().that_text,
                     classic_conversation().predicate_table);
  engine_seed(1);

  for (const std::string& turn : split_at_nul(data, size, 8)) {
    std::string reply = respond(turn.c_str());
    if (reply.empty() || reply.back() != '\n') fail("a reply without its line feed", reply);
    if (reply.size() > kTextMax) fail("a reply past the text limit");
  }

  // Nothing of the conversation is lost by a save and a load, and from
  // then on a save and a load change nothing.
  std::vector<Predicate> before;
  for (const auto& p : classic_conversation().predicate_table) before.push_back(*p);
  std::string that_before = classic_conversation().that_text;
  variables_save("conversation.txt");
  classic_conversation().predicate_table.clear();
  classic_conversation().that_text.clear();
  variables_load("conversation.txt");
  if (classic_conversation().predicate_table.size() != before.size())
    fail("a save and load changed the number of predicates");
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Predicate& p = *classic_conversation().predicate_table[i];
    // A saved line is trimmed when it is read back: the value loses the
    // white space at its end, the name the white space at its start.
    Predicate expected = saved_form(before[i]);
    std::string_view expected_value = expected.value();
    while (!expected_value.empty() && is_space(static_cast<unsigned char>(expected_value.back())))
      expected_value.remove_suffix(1);
    expected.name.erase(0, skip_spaces(expected.name, 0, +1));
    if (p.name != expected.name || p.value() != expected_value || p.returns_value != expected.returns_value)
      fail("a predicate changed in a save and load",
           before[i].name + "=" + std::string(before[i].value()) + " | " + p.name + "=" + std::string(p.value()));
  }
  // Line 1 comes back with its line end, at most the text limit in all; a
  // carriage return at its end reads as part of a Windows line end.
  std::string first_line = that_before.substr(0, that_before.find('\n'));
  if (!first_line.empty() && first_line.back() == '\r') first_line.pop_back();
  first_line = first_line.substr(0, kTextMax - 1) + "\n";
  if (classic_conversation().that_text != first_line) fail("the previous reply changed", that_before);
  variables_save("conversation.txt");
  std::string saved = read_file("conversation.txt");
  classic_conversation().predicate_table.clear();
  variables_load("conversation.txt");
  variables_save("conversation.txt");
  if (read_file("conversation.txt") != saved) fail("a saved conversation did not load back whole", saved);
  return 0;
}
