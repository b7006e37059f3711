// eval_template on arbitrary templates against a small started bot. Every
// input starts from the same state (predicates from the data file, the same
// previous reply and wildcard text, a fixed seed). Invariants: evaluation
// ends; the result never passes the text limit and is left in that_text.
// <system> elements reach fuzz/no_spawn.cpp's posix_spawn, which starts
// nothing.
#include <orven/engine.h>

#include <cstdint>
#include <string>

#include "engine/classic.h"
#include "engine/evaluator.h"
#include "engine/predicates.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/tiny_bot.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = make_scratch_dir("template");
  write_tiny_bot(dir);
  enter(dir);
  if (engine_init("kavrel/data/orven.ini") != 0) fail("the tiny bot does not start");
  // The stand-in for posix_spawn must be the one the engine reaches.
  std::string probe = "<system>true</system>";
  classic_conversation().template_count = 0;
  eval_template(classic_conversation(), probe);
  if (spawn_attempts() != 1) fail("<system> was not caught by the posix_spawn stand-in");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  empty_bot_logs();
  classic_conversation().predicate_table.clear();
  read_variable_file("kavrel/data/bot.txt", classic_conversation().that_text, classic_conversation().predicate_table);
  classic_conversation().star_text = "FAST ROCKETS";
  classic_conversation().template_count = 0;
  engine_seed(1);

  std::string text(reinterpret_cast<const char*>(data), size);
  eval_template(classic_conversation(), text);
  if (text.size() > kTextMax) fail("the result passed the text limit");
  if (classic_conversation().that_text != text) fail("that_text is not the result");
  for (const auto& p : classic_conversation().predicate_table)
    if (p->value().size() > kTextMax) fail("a predicate value passed the text limit");
  return 0;
}
