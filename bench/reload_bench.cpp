// reload_bench: orven_bot_reload on a large knowledge base while two threads
// answer throughout, and orven_chat_dump + orven_chat_restore of an example
// bot's conversation.
//
// Two generated knowledge bases of 100,000 categories each (seeds 1 and 2,
// each with one marker category that answers "one" or "two") are compiled
// once beforehand, each named by a settings file of its own; a reload after
// the bot's settings file is switched reads the other base without compiling.
// Two threads ask the marker and generated inputs all along; every marker
// reply must be "one" or "two", never a failure or a mix. Reported: the
// reload's own time, and the longest reply while a reload runs against the
// median reply.
//
// Usage: reload_bench [DIR] [CATEGORIES] [RELOADS], run from the folder that
// holds kavrel/ (the example bot, for the dump figure). DIR (default
// /tmp/orven-reload-bench) receives the generated bots.
#include <orven/orven.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/kbgen_lib.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const fs::path& path, const std::string& text) {
  fs::path scratch = path;
  scratch += ".new";
  std::ofstream(scratch, std::ios::binary) << text;
  fs::rename(scratch, path);
}

// The settings of the generated bot in `folder`, with its paths made
// absolute so that another settings file can name the same files.
std::string absolute_settings(const fs::path& folder) {
  const std::string text = read_all(folder / "kavrel/data/orven.ini");
  const std::string from = "=kavrel/";
  std::string to = "=";
  to.append(folder.string()).append("/kavrel/");
  std::string out;
  std::size_t done = 0;
  for (std::size_t at; (at = text.find(from, done)) != std::string::npos; done = at + from.size())
    out.append(text, done, at - done).append(to);
  return out.append(text, done, std::string::npos);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Sample {
  Clock::time_point start;
  double micros;
};

int reload_figures(const fs::path& dir, long categories, int reloads) {
  using namespace orven::kbgen;
  std::vector<std::string> settings;
  std::vector<Input> inputs;
  for (int k = 0; k < 2; ++k) {
    Options options;
    options.categories = categories;
    options.seed = static_cast<std::uint64_t>(k + 1);
    Knowledge kb = generate(options);
    Category marker;
    marker.pattern = "BENCH MARKER";
    marker.body = k == 0 ? "one" : "two";
    kb.categories.insert(kb.categories.begin(), marker);
    const fs::path folder = dir / (k == 0 ? "a" : "b");
    std::string error;
    if (!write_bot(kb, folder.string(), &error)) {
      std::fprintf(stderr, "reload_bench: %s\n", error.c_str());
      return 1;
    }
    if (k == 0) inputs = sample_inputs(kb, 200, 1);
    settings.push_back(absolute_settings(folder));
    if (k == 1) settings.back().append("# the other base\n");
    char* failure = nullptr;
    const std::string ini = (folder / "kavrel/data/orven.ini").string();
    if (orven_bot_compile(ini.c_str(), nullptr, nullptr, &failure) != 0) {
      std::fprintf(stderr, "reload_bench: %s\n", failure);
      return 1;
    }
  }
  const fs::path main_ini = dir / "main/kavrel/data/orven.ini";
  fs::create_directories(main_ini.parent_path());
  write_all(main_ini, settings[0]);
  char* error = nullptr;
  orven_bot* bot = orven_bot_open(main_ini.c_str(), nullptr, nullptr, &error);
  if (!bot) {
    std::fprintf(stderr, "reload_bench: %s\n", error);
    return 1;
  }

  std::atomic<bool> done{false};
  std::atomic<long> failed{0}, mixed{0};
  std::mutex samples_mutex;
  std::vector<Sample> samples;
  auto answer = [&](unsigned seed) {
    orven_chat* chat = orven_chat_new(bot);
    orven_chat_seed(chat, seed);
    std::vector<Sample> mine;
    for (std::size_t i = seed; !done.load(); ++i) {
      const bool ask_marker = i % 2 == 0;
      const char* input = ask_marker ? "bench marker" : inputs[i % inputs.size()].text.c_str();
      const auto t0 = Clock::now();
      const char* reply = orven_chat_respond(chat, input);
      const auto t1 = Clock::now();
      mine.push_back({t0, micros(t1 - t0)});
      if (!reply || !*reply) ++failed;
      if (ask_marker && std::string(reply) != "One \n" && std::string(reply) != "Two \n") ++mixed;
    }
    orven_chat_free(chat);
    std::lock_guard<std::mutex> lock(samples_mutex);
    samples.insert(samples.end(), mine.begin(), mine.end());
  };
  std::thread one(answer, 1U), two(answer, 2U);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;
  std::vector<double> reload_micros;
  int failures = 0;
  for (int r = 1; r <= reloads; ++r) {
    write_all(main_ini, settings[static_cast<std::size_t>(r % 2)]);
    const auto t0 = Clock::now();
    if (orven_bot_reload(bot, nullptr, nullptr, &error) != 0) ++failures;
    const auto t1 = Clock::now();
    windows.emplace_back(t0, t1);
    reload_micros.push_back(micros(t1 - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  done = true;
  one.join();
  two.join();
  orven_bot_close(bot);

  std::vector<double> all, during;
  for (const Sample& s : samples) {
    all.push_back(s.micros);
    for (const auto& [from, to] : windows)
      if (s.start >= from && s.start <= to) during.push_back(s.micros);
  }
  std::sort(all.begin(), all.end());
  std::sort(reload_micros.begin(), reload_micros.end());
  const double median = all.empty() ? 0 : all[all.size() / 2];
  const double longest = during.empty() ? 0 : *std::max_element(during.begin(), during.end());
  std::printf(
      "reload, %ld categories:        %d reloads, %d failed; median %.1f ms, longest %.1f ms (compile excluded)\n",
      categories, reloads, failures, reload_micros[reload_micros.size() / 2] / 1000, reload_micros.back() / 1000);
  std::printf("replies while answering:        %zu, %ld failed, %ld mixed or wrong\n", all.size(), failed.load(),
              mixed.load());
  std::printf("replies during reloads:         %zu; longest %.1f us, median of all %.1f us (%.1f times)\n",
              during.size(), longest, median, median > 0 ? longest / median : 0);
  return failures == 0 && failed == 0 && mixed == 0 ? 0 : 1;
}

int dump_figure(const char* settings) {
  char* error = nullptr;
  orven_bot* bot = orven_bot_open(settings, nullptr, nullptr, &error);
  if (!bot) {
    std::fprintf(stderr, "reload_bench: %s\n", error);
    return 1;
  }
  orven_chat* chat = orven_chat_new(bot);
  orven_chat_seed(chat, 1);
  for (const char* line : {"hello", "my name is Ann", "I like the railgun", "let us team up", "yes", "where are you"})
    orven_chat_respond(chat, line);
  orven_chat* other = orven_chat_new(bot);
  const int rounds = 200000;
  double best = 1e9;
  std::size_t bytes = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      char* text = nullptr;
      size_t length = 0;
      orven_chat_dump(chat, &text, &length, nullptr);
      orven_chat_restore(other, text, length, nullptr);
      bytes = length;
      orven_free(text);
    }
    best = std::min(best, micros(Clock::now() - t0) / rounds);
  }
  std::printf("dump + restore, example bot:    %.2f us per pair (%zu bytes of conversation)\n", best, bytes);
  orven_chat_free(other);
  orven_chat_free(chat);
  orven_bot_close(bot);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? argv[1] : "/tmp/orven-reload-bench";
  const long categories = argc > 2 ? std::atol(argv[2]) : 100000;
  const int reloads = argc > 3 ? std::atoi(argv[3]) : 10;
  const int status = dump_figure("kavrel/data/orven.ini");
  return reload_figures(fs::absolute(dir), categories, reloads) | status;
}
