// soak: a long run of replies from generated input against the example bot,
// with memory watched. Usage: soak [REPLIES] (default 1000000).
//
// Input is generated from a fixed seed: sentences built from the words of the
// bot's own patterns, several sentences an input, now and then garbage bytes,
// an input past the text limit, or a conversation saved and loaded again
// (conversations rotate over a few variable files). Every reply must end with
// a line feed and stay within the text limit. VmRSS and VmHWM are read from
// /proc/self/status after each tenth of the run; the resident size after the
// first tenth (everything warmed up) is the baseline, and the run fails when
// it grows past it by more than 4 MiB. Built with the sanitizers (the fuzz
// build), LeakSanitizer checks for leaks when the program ends; built plainly,
// the memory figures are the program's own:
//   g++ -std=c++20 -O2 -I. -DORVEN_SOURCE_DIR='"'$PWD'"' fuzz/soak.cpp fuzz/no_spawn.cpp \
//       fuzz/fuzz_support.cpp build/liborven.a -o soak
#include <orven/engine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::size_t length = std::string_view(field).size();
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

// The words of the compiled patterns, wildcards left out.
std::vector<std::string> pattern_words(const std::string& pattern_file) {
  std::vector<std::string> words;
  std::istringstream lines(read_file(pattern_file));
  for (std::string line; std::getline(lines, line);) {
    line = line.substr(0, line.find('<'));
    std::istringstream in(line);
    for (std::string word; in >> word;)
      if (word != "*" && word != "_") words.push_back(word);
  }
  if (words.empty()) words.push_back("HELLO");
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string dir = make_scratch_dir("soak");
  if (!install_example_bot(dir)) fail("no example bot (set ORVEN_FUZZ_BOT to a bot folder)");
  enter(dir);
  if (engine_init("kavrel/data/orven.ini") != 0) fail("the example bot does not start");
  engine_seed(1);
  std::vector<std::string> words = pattern_words("kavrel/data/patterns.txt");

  std::mt19937_64 generator(20261215);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(generator() % n); };
  auto input_for = [&](long n) {
    std::string input;
    if (n % 997 == 0) {  // garbage bytes, no NUL
      for (std::size_t i = 0, length = below(400); i < length; ++i) input += static_cast<char>(1 + below(255));
      return input;
    }
    if (n % 9973 == 0) return std::string(20000 + below(20000), "ab. ?!"[below(6)]);
    for (std::size_t s = 0, sentences = 1 + below(3); s < sentences; ++s) {
      for (std::size_t w = 0, count = 1 + below(6); w < count; ++w) {
        std::string word = words[below(words.size())];
        for (char& c : word)
          if (below(3) == 0) c = lower_of(c);
        input += word + " ";
      }
      input += ".?!,"[below(4)];
      input += ' ';
    }
    return input;
  };

  variables_load("kavrel/data/player0.txt");
  long baseline = -1;
  auto start = std::chrono::steady_clock::now();
  std::printf("%10s %10s %10s %12s\n", "replies", "VmRSS kB", "VmHWM kB", "replies/s");
  for (long n = 1; n <= total; ++n) {
    std::string input = input_for(n);
    std::string reply = respond(input.c_str());
    if (reply.empty() || reply.back() != '\n' || reply.size() > kTextMax) fail("a reply out of shape", reply);
    if (n % 1000 == 0) {  // the host keeps this conversation and takes up another
      empty_bot_logs();
      std::string path = "kavrel/data/player" + std::to_string(n / 1000 % 20) + ".txt";
      variables_save(path.c_str());
      variables_load(("kavrel/data/player" + std::to_string((n / 1000 + 1) % 20) + ".txt").c_str());
      char copy[64] = "Go <a href=\"x\">there</a><br>now";
      strip_markup(copy);
    }
    if (n % (total / 10 > 0 ? total / 10 : 1) == 0) {
      long rss = status_kib("VmRSS:"), hwm = status_kib("VmHWM:");
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%10ld %10ld %10ld %12.0f\n", n, rss, hwm, static_cast<double>(n) / seconds);
      std::fflush(stdout);
      if (baseline < 0) baseline = rss;
    }
  }
  long final_rss = status_kib("VmRSS:");
  engine_shutdown();
  std::printf("growth after the first tenth: %ld kB\n", final_rss - baseline);
  if (final_rss - baseline > 4096) {
    std::printf("FAIL: resident memory grew by more than 4 MiB\n");
    return 1;
  }
  return 0;
}
