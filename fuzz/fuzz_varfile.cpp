// The variable file loader on arbitrary files: load, save, load into a fresh
// table, save, and load into the same table again, save. The first save keeps
// every predicate that the file gave (name, value and flag) and line 1 with
// its line end; from the second save on, a load and a save change nothing.
#include <cstdint>
#include <string>

#include "engine/classic.h"
#include "engine/predicates.h"
#include "fuzz/fuzz_support.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

// Loads the file into the default conversation, adding to its predicates.
static bool load_file(const char* path) {
  return read_variable_file(path, classic_conversation().that_text, classic_conversation().predicate_table) ==
         VariableFileRead::read;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  enter(make_scratch_dir("varfile"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_file("input.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  classic_conversation().predicate_table.clear();
  classic_conversation().that_text.clear();
  if (!load_file("input.txt")) fail("cannot load the input file");
  std::vector<Predicate> loaded;
  for (const auto& p : classic_conversation().predicate_table) loaded.push_back(*p);
  std::string that_loaded = classic_conversation().that_text;
  if (!save_variable_file(classic_conversation(), "first.txt")) fail("cannot save");

  classic_conversation().predicate_table.clear();
  classic_conversation().that_text = "stale";
  if (!load_file("first.txt")) fail("cannot load a saved file");
  if (classic_conversation().predicate_table.size() != loaded.size())
    fail("a save and a load changed the number of predicates");
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const Predicate& p = *classic_conversation().predicate_table[i];
    Predicate expected = saved_form(loaded[i]);
    if (p.name != expected.name || p.value() != expected.value() || p.returns_value != expected.returns_value)
      fail("a save and a load changed a predicate", loaded[i].name + "=" + std::string(loaded[i].value()));
  }
  // Line 1 comes back with its line end, at most the text limit in all; a
  // save writes each carriage return in it as a blank, so that it stays one
  // line.
  std::string first_line = without_line_breaks(that_loaded.substr(0, that_loaded.find('\n')));
  first_line = first_line.substr(0, kTextMax - 1) + "\n";
  if (classic_conversation().that_text != first_line) fail("a save and a load changed line 1", that_loaded);
  if (!save_variable_file(classic_conversation(), "second.txt")) fail("cannot save");
  std::string second = read_file("second.txt");

  classic_conversation().predicate_table.clear();
  if (!load_file("second.txt")) fail("cannot load a saved file");
  if (!save_variable_file(classic_conversation(), "third.txt")) fail("cannot save");
  if (read_file("third.txt") != second) fail("load and save of a saved file changed it", second);

  if (!load_file("third.txt")) fail("cannot load a saved file");
  if (!save_variable_file(classic_conversation(), "third.txt")) fail("cannot save over a file");
  if (read_file("third.txt") != second) fail("a second load into the same table changed the file", second);
  return 0;
}
