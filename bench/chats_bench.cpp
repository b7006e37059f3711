// chats_bench: the figures of bots and conversations as objects, on the
// example bot (run from the folder that holds kavrel/, e.g. the build folder):
//
//   - time per reply with 8 players interleaved on one bot, each with a chat
//     of their own in memory, against one player alone;
//   - throughput of 2 threads, each on its own chats of one shared bot,
//     against one thread;
//   - heap bytes per idle conversation, and the resident size of 10,000 open
//     chats.
//
// Usage: chats_bench [SETTINGS] (default kavrel/data/orven.ini). Prints one
// line per figure.
#include <malloc.h>
#include <orven/orven.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLines[] = {
    "hello",
    "my name is Ann",
    "what is my name",
    "what weapon do you like",
    "you are a camper",
    "do you like rockets",
    "where are you",
    "lol",
    "gg",
    "are you a bot",
    "I like the railgun",
    "what do I like",
    "let us team up",
    "yes",
    "how old are you",
    "bye",
};
constexpr int kLineCount = sizeof kLines / sizeof kLines[0];

// Seconds for `players` chats to answer `rounds` lines each, interleaved:
// player 0's line, player 1's, ..., then the next round.
double interleaved(orven_bot* bot, int players, int rounds) {
  std::vector<orven_chat*> chats;
  for (int p = 0; p < players; ++p) {
    chats.push_back(orven_chat_new(bot));
    orven_chat_seed(chats.back(), static_cast<unsigned>(p + 1));
  }
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int p = 0; p < players; ++p)
      orven_chat_respond(chats[static_cast<std::size_t>(p)], kLines[(r + p) % kLineCount]);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (orven_chat* chat : chats) orven_chat_free(chat);
  return seconds;
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const char* settings = argc > 1 ? argv[1] : "kavrel/data/orven.ini";
  char* error = nullptr;
  orven_bot* bot = orven_bot_open(settings, nullptr, nullptr, &error);
  if (!bot) {
    std::fprintf(stderr, "chats_bench: %s\n", error);
    orven_free(error);
    return 1;
  }
  const int replies = 8 * 2000;

  // Warm the caches, then take the best of three runs of each.
  interleaved(bot, 1, 500);
  double one = 1e9, eight = 1e9;
  for (int run = 0; run < 3; ++run) {
    one = std::min(one, interleaved(bot, 1, replies) / replies);
    eight = std::min(eight, interleaved(bot, 8, replies / 8) / replies);
  }
  std::printf("reply, 1 player alone:          %.2f us\n", one * 1e6);
  std::printf("reply, 8 players interleaved:   %.2f us (%.2f times one player)\n", eight * 1e6, eight / one);

  // Throughput: one thread with 4 chats, then two threads with 4 chats each.
  const int rounds = 1500;
  double single = 1e9, dual = 1e9;
  for (int run = 0; run < 3; ++run) {
    single = std::min(single, interleaved(bot, 4, rounds));
    auto t0 = Clock::now();
    std::thread a([&] { interleaved(bot, 4, rounds); });
    std::thread b([&] { interleaved(bot, 4, rounds); });
    a.join();
    b.join();
    dual = std::min(dual, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::printf("throughput, 1 thread:           %.0f replies/s\n", 4 * rounds / single);
  std::printf("throughput, 2 threads:          %.0f replies/s (%.2f times one thread; %u cores online)\n",
              2 * 4 * rounds / dual, 2 * single / dual, std::thread::hardware_concurrency());

  // Memory: 10,000 idle chats, each having answered one line.
  const int chats_wanted = 10000;
  malloc_trim(0);
  const std::size_t heap_before = mallinfo2().uordblks;
  const long rss_before = resident_kib();
  std::vector<orven_chat*> chats;
  for (int i = 0; i < chats_wanted; ++i) {
    chats.push_back(orven_chat_new(bot));
    orven_chat_respond(chats.back(), kLines[i % kLineCount]);
  }
  const std::size_t heap_after = mallinfo2().uordblks;
  std::printf("heap per idle conversation:     %zu bytes (after one reply each)\n",
              (heap_after - heap_before) / chats_wanted);
  std::printf("resident, %d chats open:     %ld KiB (%ld KiB more than the bot alone)\n", chats_wanted, resident_kib(),
              resident_kib() - rss_before);
  for (orven_chat* chat : chats) orven_chat_free(chat);
  orven_bot_close(bot);
  return 0;
}
