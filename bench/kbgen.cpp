// kbgen: writes a synthetic bot folder for the benchmarks.
//
//     kbgen --categories 100000 --seed 1 --out /tmp/orven-kb
//
// The same arguments always write the same files. Then, for instance:
//     cd /tmp/orven-kb/kavrel && orven        (compile)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/kbgen_lib.h"

namespace {

// Returns 2 so that main can end with "return usage(...)". A failed write returns 1, which lets a
// script tell bad arguments from an output failure.
int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --categories N --seed S --out DIR [--per-file N] [--padding N] [--edge-cases]\n"
               "          [--inputs N]\n"
               "  Writes a bot folder DIR/kavrel (settings, source list, sources, data and substitution\n"
               "  files) holding N categories (1 to 2000000). --inputs also writes DIR/inputs.txt, N\n"
               "  sample inputs, one a line.\n",
               program);
  return 2;
}

// The two tests on end reject text without a number and text with a tail: in "10k" strtoll stops
// at the k, so *end is not zero. A minus sign passes here; the caller refuses negative values.
bool number(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orven::kbgen;
  Options options;
  std::string out;
  long long inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    long long value = 0;
    bool has_value = i + 1 < argc;
    if (arg == "--edge-cases") {
      options.edge_cases = true;
    } else if (arg == "--out" && has_value) {
      out = argv[++i];
    } else if (has_value && number(argv[i + 1], value) && value >= 0) {
      // Skipped only once the number has been accepted, so a malformed or negative value falls to
      // the usage branch instead.
      ++i;
      if (arg == "--categories")
        options.categories = static_cast<long>(value);
      else if (arg == "--seed")
        options.seed = static_cast<std::uint64_t>(value);
      else if (arg == "--per-file" && value > 0)
        options.categories_per_file = static_cast<long>(value);
      else if (arg == "--padding")
        options.padding_per_letter = static_cast<long>(value);
      else if (arg == "--inputs")
        inputs = value;
      else
        return usage(argv[0]);
    } else {
      return usage(argv[0]);
    }
  }
  // Checked after the loop because the options may come in any order.
  if (out.empty() || options.categories < 1 || options.categories > 2000000) return usage(argv[0]);

  Knowledge kb = generate(options);
  std::string error;
  if (!write_bot(kb, out, &error)) {
    std::fprintf(stderr, "kbgen: %s\n", error.c_str());
    return 1;
  }
  if (inputs > 0) {
    // Relies on write_bot having created DIR, as an ofstream creates no folders. The list lies
    // beside kavrel, not in it.
    std::ofstream list(out + "/inputs.txt", std::ios::binary | std::ios::trunc);
    for (const Input& input : sample_inputs(kb, static_cast<std::size_t>(inputs), options.seed))
      list << input.text << '\n';
    if (!list) {
      std::fprintf(stderr, "kbgen: cannot write %s/inputs.txt\n", out.c_str());
      return 1;
    }
  }
  // The count is that of the finished base, so padding and edge cases are in it on top of
  // --categories.
  std::printf("%zu categories, %lld bytes of source in %s/kavrel\n", kb.categories.size(), source_bytes(out),
              out.c_str());
  return 0;
}
