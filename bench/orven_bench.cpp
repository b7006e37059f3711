// orven_bench: the compile, the engine's start-up and its replies on generated
// knowledge bases of 10,000, 100,000 and 1,000,000 categories. Each reply
// with the pattern index is set against the scan's reply to the same input
// and against a plain read of the bucket bytes that the scan reads (block
// reads and a count of their lines).
//
//     build-bench/bench/orven_bench                     # everything
//     build-bench/bench/orven_bench --benchmark_filter=Respond
//
// The bases are written under $ORVEN_BENCH_DIR (default /tmp/orven-bench) and
// used again by later runs (a stamp holds the generator's options).
// $ORVEN_BENCH_SIZES (say "10000,100000") chooses the sizes and
// $ORVEN_BENCH_REPLIES the replies of the memory probe (default 100000).
// CombiningMarks and VariableFileLoad measure costs that must stay linear in
// the length of an input and of a variable file.
//
// Two instruments live in this program only:
// - the global operator new is replaced by one that counts allocations;
// - pread is wrapped, so that the exact reads that a reply makes of the
//   pattern file can be recorded and replayed as the plain-read baseline.
//   The wrapper passes every call straight to the system call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <orven/engine.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/kbgen_lib.h"
#include "compiler/compile.h"
#include "engine/classic.h"
#include "engine/predicates.h"
#include "text/files.h"
#include "text/settings.h"
#include "text/utf8.h"

extern char** environ;

// ---------------------------------------------------------------------------
// Allocation counting.

using orven::classic_bot;
using orven::classic_carried;
using orven::classic_conversation;

namespace {
long long g_allocations = 0;
bool g_count_allocations = false;

void* counted_alloc(std::size_t n) {
  if (g_count_allocations) ++g_allocations;
  return std::malloc(n ? n : 1);
}
// Out of line, so that the compiler does not pair an inlined operator new
// with this free().
[[gnu::noinline]] void counted_free(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

// ---------------------------------------------------------------------------
// Recording the reads of the pattern file.

namespace {
struct Read {
  off_t offset;
  std::size_t count;
  ssize_t result;
};
constexpr std::size_t kMaxReads = 1 << 16;
Read g_reads[kMaxReads];
std::size_t g_read_count = 0;
int g_recorded_fd = -1;  // the pattern file's descriptor while recording, else -1

ssize_t system_pread(int fd, void* buf, std::size_t count, off_t offset) {
  ssize_t n = syscall(SYS_pread64, fd, buf, count, offset);
  if (fd == g_recorded_fd && g_read_count < kMaxReads) g_reads[g_read_count++] = {offset, count, n};
  return n;
}
}  // namespace

extern "C" ssize_t pread(int fd, void* buf, std::size_t count, off_t offset) {
  return system_pread(fd, buf, count, offset);
}
extern "C" ssize_t pread64(int fd, void* buf, std::size_t count, off64_t offset) {
  return system_pread(fd, buf, count, offset);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The process's processor time (one thread runs here), to the microsecond:
// unlike the clock, it leaves out the time spent waiting for a processor on a
// busy machine.
double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The plain read of the recorded reads: the same positioned reads of the same
// sizes, and a memchr line count over what they return.
struct PlainRead {
  long long bytes = 0;
  long long lines = 0;
};

PlainRead replay(int fd, const Read* reads, std::size_t n, std::vector<char>& buffer) {
  PlainRead r;
  for (std::size_t i = 0; i < n; ++i) {
    if (buffer.size() < reads[i].count) buffer.resize(reads[i].count);
    ssize_t got = syscall(SYS_pread64, fd, buffer.data(), reads[i].count, reads[i].offset);
    if (got <= 0) continue;
    r.bytes += got;
    const char* p = buffer.data();
    const char* end = p + got;
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++r.lines;
      p = static_cast<const char*>(lf) + 1;
    }
  }
  return r;
}

long proc_status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// ---------------------------------------------------------------------------
// The generated bots.

struct Bot {
  std::string name;
  long categories = 0;
  std::string dir;
  long long source_bytes = 0;
  long long pattern_bytes = 0;
  std::vector<orven::kbgen::Input> inputs;
};

std::string bench_dir() {
  const char* d = std::getenv("ORVEN_BENCH_DIR");
  return d && *d ? d : "/tmp/orven-bench";
}

class WorkingDir {
 public:
  explicit WorkingDir(const std::string& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDir() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// The compile tool's path: settings read by its reader inside the bot folder,
// the three files opened, compile_all, the files closed.
bool compile_bot(const Bot& bot, std::FILE* console) {
  using namespace orven;
  WorkingDir here(bot.dir + "/kavrel");
  File settings_file("data/orven.ini", "r");
  if (!settings_file) return false;
  Settings settings;
  read_settings(settings_file.get(), SettingsReader::compile_tool, settings);
  settings_file.reset();
  File source_list(settings.druxfile, "r");
  File pattern_file(settings.patternfile, "w");
  File template_file(settings.templatefile, "w");
  if (!source_list || !pattern_file || !template_file) return false;
  CompileJob job;
  job.source_list_file = source_list.get();
  job.pattern_file = pattern_file.get();
  job.template_file = template_file.get();
  job.unsorted_file_path = settings.unsortedfile;
  job.console = file_sink(console);
  BucketIndex index{};
  bool ok = compile_all(job, index) == 1;
  source_list.reset();
  ok = pattern_file.reset() && ok;
  ok = template_file.reset() && ok;
  return ok;
}

std::FILE* null_console() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The generator's options as a stamp: a folder holding the same stamp and
// compiled files is used as it is, so that the 1,000,000-category base is
// generated and compiled once.
std::string stamp_of(long categories, long padding, std::size_t input_count) {
  return "categories=" + std::to_string(categories) + " seed=1 padding=" + std::to_string(padding) +
         " inputs=" + std::to_string(input_count) + " generator=2\n";
}

bool load_inputs(Bot& bot) {
  std::ifstream list(bot.dir + "/inputs-kinds.txt");
  for (std::string line; std::getline(list, line);) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    bot.inputs.push_back({line.substr(tab + 1), static_cast<orven::kbgen::InputKind>(std::atoi(line.c_str()))});
  }
  return !bot.inputs.empty();
}

Bot make_bot(long categories, long padding, std::size_t input_count) {
  orven::kbgen::Options options;
  options.categories = categories;
  options.seed = 1;
  options.padding_per_letter = padding;
  Bot bot;
  bot.categories = categories;
  bot.name = std::to_string(categories) + (padding ? "+padding" : "");
  bot.dir = bench_dir() + "/kb-" + std::to_string(categories) + (padding ? "-padded" : "");
  const std::string stamp = stamp_of(categories, padding, input_count);
  std::ifstream stamp_file(bot.dir + "/stamp.txt");
  std::string found((std::istreambuf_iterator<char>(stamp_file)), std::istreambuf_iterator<char>());
  if (found == stamp && fs::exists(bot.dir + "/kavrel/data/patterns.txt") &&
      fs::exists(bot.dir + "/kavrel/data/templates.txt") && load_inputs(bot)) {
    std::fprintf(stderr, "  %s: using the base generated before\n", bot.dir.c_str());
  } else {
    fs::remove(bot.dir + "/stamp.txt");
    orven::kbgen::Knowledge kb = orven::kbgen::generate(options);
    std::string error;
    if (!orven::kbgen::write_bot(kb, bot.dir, &error)) {
      std::fprintf(stderr, "orven_bench: %s\n", error.c_str());
      std::exit(1);
    }
    // The same inputs with and without padding: they come from the unpadded base.
    orven::kbgen::Options plain = options;
    plain.padding_per_letter = 0;
    bot.inputs = orven::kbgen::sample_inputs(padding ? orven::kbgen::generate(plain) : kb, input_count, 7);
    std::ofstream list(bot.dir + "/inputs.txt", std::ios::trunc);
    std::ofstream kinds(bot.dir + "/inputs-kinds.txt", std::ios::trunc);
    for (const auto& input : bot.inputs) {
      list << input.text << '\n';
      kinds << static_cast<int>(input.kind) << '\t' << input.text << '\n';
    }
    if (!compile_bot(bot, null_console())) {
      std::fprintf(stderr, "orven_bench: the compile of %s failed\n", bot.dir.c_str());
      std::exit(1);
    }
    std::ofstream(bot.dir + "/stamp.txt", std::ios::trunc) << stamp;
  }
  bot.source_bytes = orven::kbgen::source_bytes(bot.dir);
  bot.pattern_bytes = static_cast<long long>(fs::file_size(bot.dir + "/kavrel/data/patterns.txt"));
  return bot;
}

// Starts the engine in the bot folder on a fresh conversation.
bool start_engine(const Bot& bot) {
  fs::current_path(bot.dir);
  if (engine_init("kavrel/data/orven.ini") != 0) return false;
  std::remove("kavrel/data/bench-vars.txt");
  variables_load("kavrel/data/bench-vars.txt");
  engine_seed(1);
  return true;
}

// ---------------------------------------------------------------------------
// Benchmarks.

void BM_Compile(benchmark::State& state, const Bot* bot) {
  for (auto _ : state) {
    if (!compile_bot(*bot, null_console())) state.SkipWithError("compile failed");
  }
  state.counters["categories_per_s"] =
      benchmark::Counter(static_cast<double>(bot->categories), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["source_MB_per_s"] =
      benchmark::Counter(static_cast<double>(bot->source_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["source_MB"] = static_cast<double>(bot->source_bytes) / 1e6;
}

void BM_EngineInit(benchmark::State& state, const Bot* bot) {
  WorkingDir here(bot->dir);
  std::vector<double> build_ms, build_cpu_ms;
  for (auto _ : state) {
    if (engine_init("kavrel/data/orven.ini") != 0) state.SkipWithError("engine_init failed");
    state.PauseTiming();
    // The index's build, on its own thread, from engine_init on.
    auto t0 = Clock::now();
    double c0 = processor_seconds();
    if (classic_bot()->pattern_index) classic_bot()->pattern_index->wait();
    build_ms.push_back(seconds_since(t0) * 1e3);
    build_cpu_ms.push_back((processor_seconds() - c0) * 1e3);
    engine_shutdown();
    state.ResumeTiming();
  }
  state.counters["index_ready_after_ms"] = percentile(build_ms, 0.5);
  state.counters["index_cpu_ms"] = percentile(build_cpu_ms, 0.5);
  state.counters["pattern_MB_per_s"] =
      benchmark::Counter(static_cast<double>(bot->pattern_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pattern_MB"] = static_cast<double>(bot->pattern_bytes) / 1e6;
}

struct KindSummary {
  std::vector<double> respond_us, scan_us, plain_us;
  std::vector<double> bytes;
};
std::map<std::string, std::map<std::string, KindSummary>> g_kind_summaries;  // bot, kind

// A conversation's state, to answer one input twice from the same state.
struct Snapshot {
  std::string that_text;
  std::vector<orven::Predicate> predicates;
};
Snapshot take_snapshot() {
  Snapshot s{classic_conversation().that_text, {}};
  for (const auto& p : classic_conversation().predicate_table) s.predicates.push_back(*p);
  return s;
}
void restore(const Snapshot& s) {
  classic_conversation().that_text = s.that_text;
  classic_conversation().predicate_table.clear();
  for (const auto& p : s.predicates)
    classic_conversation().predicate_table.push_back(std::make_unique<orven::Predicate>(p));
}

// Each iteration answers the next input of the fixed set three ways from the
// same conversation state and seed: by the scan (the index set aside), with
// its reads of the pattern file recorded; by a plain read of those same
// bytes; and by the engine as it runs, with its index (the timed reply). The
// two replies must be equal.
void BM_Respond(benchmark::State& state, const Bot* bot) {
  WorkingDir here(bot->dir);
  if (!start_engine(*bot)) {
    state.SkipWithError("engine_init failed");
    return;
  }
  if (!classic_bot()->pattern_index || !classic_bot()->pattern_index->wait()) {
    state.SkipWithError("the engine built no index");
    return;
  }
  int fd = open("kavrel/data/patterns.txt", O_RDONLY);
  std::vector<char> buffer(1 << 20);
  std::vector<double> respond_us, scan_us, plain_us, ratios, bytes, lines, allocations;
  std::vector<double> respond_cpu_us, plain_cpu_us;
  auto& kinds = g_kind_summaries[bot->name];
  long long mismatched = 0, different_replies = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& input = bot->inputs[i % bot->inputs.size()];
    const unsigned seed = static_cast<unsigned>(i++);
    Snapshot before = take_snapshot();

    // The scan, with its reads recorded.
    auto index = std::move(classic_bot()->pattern_index);
    g_read_count = 0;
    g_recorded_fd = fileno(classic_bot()->pattern_file.get());
    engine_seed(seed);
    auto t_scan0 = Clock::now();
    std::string scan_reply = respond(input.text.c_str());
    double t_scan = seconds_since(t_scan0);
    g_recorded_fd = -1;
    long long scanned = 0;  // what the scan's reads of the pattern file returned
    for (std::size_t r = 0; r < g_read_count; ++r) scanned += g_reads[r].result > 0 ? g_reads[r].result : 0;
    classic_bot()->pattern_index = std::move(index);

    // The plain read of the same bytes.
    double c1 = processor_seconds();
    auto t1 = Clock::now();
    PlainRead plain = replay(fd, g_reads, g_read_count, buffer);
    double t_plain = seconds_since(t1);
    double c_plain = processor_seconds() - c1;
    benchmark::DoNotOptimize(plain);
    if (plain.bytes != scanned) ++mismatched;

    // The reply with the index.
    restore(before);
    engine_seed(seed);
    g_allocations = 0;
    g_count_allocations = true;
    state.ResumeTiming();
    double c0 = processor_seconds();
    auto t0 = Clock::now();
    const char* reply = respond(input.text.c_str());
    double t_respond = seconds_since(t0);
    double c_respond = processor_seconds() - c0;
    state.PauseTiming();
    g_count_allocations = false;
    benchmark::DoNotOptimize(reply);
    if (scan_reply != reply) ++different_replies;

    state.SetIterationTime(t_respond);
    respond_us.push_back(t_respond * 1e6);
    scan_us.push_back(t_scan * 1e6);
    plain_us.push_back(t_plain * 1e6);
    ratios.push_back(t_respond / std::max(t_plain, 1e-9));
    respond_cpu_us.push_back(c_respond * 1e6);
    plain_cpu_us.push_back(c_plain * 1e6);
    bytes.push_back(static_cast<double>(scanned));
    lines.push_back(static_cast<double>(plain.lines));
    allocations.push_back(static_cast<double>(g_allocations));
    KindSummary& k = kinds[orven::kbgen::input_kind_name(input.kind)];
    k.respond_us.push_back(t_respond * 1e6);
    k.scan_us.push_back(t_scan * 1e6);
    k.plain_us.push_back(t_plain * 1e6);
    k.bytes.push_back(static_cast<double>(scanned));
    state.ResumeTiming();
  }
  close(fd);
  engine_shutdown();
  if (mismatched) state.SkipWithError("the recorded reads do not add up to the bytes the scan read");
  if (different_replies) state.SkipWithError("the index and the scan answered differently");
  double median = percentile(respond_us, 0.5), plain_median = percentile(plain_us, 0.5);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = percentile(respond_us, 0.99);
  state.counters["scan_median_us"] = percentile(scan_us, 0.5);
  state.counters["plain_median_us"] = plain_median;
  state.counters["plain_p99_us"] = percentile(plain_us, 0.99);
  state.counters["respond_per_plain"] = median / std::max(plain_median, 1e-9);
  state.counters["ratio_median"] = percentile(ratios, 0.5);
  double cpu_median = percentile(respond_cpu_us, 0.5), plain_cpu_median = percentile(plain_cpu_us, 0.5);
  state.counters["cpu_median_us"] = cpu_median;
  state.counters["plain_cpu_median_us"] = plain_cpu_median;
  state.counters["cpu_respond_per_plain"] = cpu_median / std::max(plain_cpu_median, 1e-9);
  state.counters["KB_scanned"] = percentile(bytes, 0.5) / 1e3;
  state.counters["lines_scanned"] = percentile(lines, 0.5);
  state.counters["allocs_per_reply"] = percentile(allocations, 0.5);
}

// Allocations per scanned pattern line: the same inputs on the same base with
// and without padding lines that are scanned but never match. Any allocation
// made per line shows as a difference in the counts; the replies must be equal.
void BM_AllocationsPerLine(benchmark::State& state, const Bot* base, const Bot* padded) {
  struct Run {
    std::vector<long long> allocations, lines;
    std::vector<std::string> replies;
  };
  auto run = [](const Bot& bot) {
    Run r;
    WorkingDir here(bot.dir);
    if (!start_engine(bot)) return r;
    classic_bot()->pattern_index.reset();  // the scan's allocations
    int fd = open("kavrel/data/patterns.txt", O_RDONLY);
    std::vector<char> buffer(1 << 20);
    respond("warm up");
    engine_seed(1);
    for (const auto& input : bot.inputs) {
      g_read_count = 0;
      g_recorded_fd = fileno(orven::classic_bot()->pattern_file.get());
      g_allocations = 0;
      g_count_allocations = true;
      std::string reply = respond(input.text.c_str());
      g_count_allocations = false;
      g_recorded_fd = -1;
      r.allocations.push_back(g_allocations);
      r.lines.push_back(replay(fd, g_reads, g_read_count, buffer).lines);
      r.replies.push_back(reply);
    }
    close(fd);
    engine_shutdown();
    return r;
  };
  Run a, b;
  for (auto _ : state) {
    a = run(*base);
    b = run(*padded);
  }
  if (a.replies.empty() || a.replies != b.replies) {
    state.SkipWithError("the padded base answered differently");
    return;
  }
  long long extra_allocations = 0, extra_lines = 0, inputs_differing = 0;
  for (std::size_t i = 0; i < a.allocations.size(); ++i) {
    extra_allocations += b.allocations[i] - a.allocations[i];
    extra_lines += b.lines[i] - a.lines[i];
    if (b.allocations[i] != a.allocations[i]) ++inputs_differing;
  }
  state.counters["extra_lines_scanned"] = static_cast<double>(extra_lines);
  state.counters["extra_allocations"] = static_cast<double>(extra_allocations);
  state.counters["allocs_per_line"] =
      static_cast<double>(extra_allocations) / std::max(1.0, static_cast<double>(extra_lines));
  state.counters["inputs_differing"] = static_cast<double>(inputs_differing);
}

// The worst input against the ordinary reply. Inputs of hostile shapes, each
// about 16,380 characters (the input limit), are answered on a fresh
// conversation several times; the figure of each shape is the median of its
// processor times. The bound that must hold: the worst shape costs at most the
// larger of 20 times the median reply of the fixed input set and 6 times one
// 16,000-character single-sentence input.
struct HostileShape {
  const char* name;
  std::string text;
};

std::string repeated(std::string_view piece, std::size_t length) {
  std::string out;
  while (out.size() + piece.size() <= length) out += piece;
  return out;
}

std::vector<HostileShape> hostile_shapes(const Bot& bot) {
  constexpr std::size_t kLength = 16380;
  std::string letters;
  for (char c = 'a'; c <= 'z'; ++c) letters += std::string(1, c) + ".";
  std::string joined;  // the fixed inputs one after the other, as sentences
  for (std::size_t i = 0; joined.size() < kLength; ++i) {
    std::string text = bot.inputs[i % bot.inputs.size()].text;
    while (!text.empty() && (text.back() == '?' || text.back() == '!' || text.back() == '.')) text.pop_back();
    if (joined.size() + text.size() + 2 > kLength) break;
    joined += text + ". ";
  }
  return {
      {"single_sentence", repeated("what ", 16000)},
      {"one_letter_sentences", repeated("a.", kLength)},
      {"largest_bucket_sentences", repeated("w.", kLength)},
      {"two_letter_sentences", repeated("ab.", kLength)},
      {"every_letter_sentences", repeated(letters, kLength)},
      {"question_marks", repeated("w?", kLength)},
      {"empty_sentences", repeated(".", kLength)},
      {"wildcard_words", repeated("* _ ", kLength)},
      {"blanks", std::string(kLength, ' ')},
      {"fixed_inputs_joined", joined},
  };
}

void BM_WorstInput(benchmark::State& state, const Bot* bot) {
  WorkingDir here(bot->dir);
  if (!start_engine(*bot)) {
    state.SkipWithError("engine_init failed");
    return;
  }
  auto reply_seconds = [](const std::string& text) {
    std::remove("kavrel/data/bench-vars.txt");
    orven::classic_conversation().predicate_table.clear();
    variables_load("kavrel/data/bench-vars.txt");
    engine_seed(1);
    double c0 = processor_seconds();
    benchmark::DoNotOptimize(respond(text.c_str()));
    return processor_seconds() - c0;
  };
  const int rounds = static_cast<int>(state.range(0));
  std::vector<HostileShape> shapes = hostile_shapes(*bot);
  std::vector<double> median_reply_runs;
  std::map<std::string, std::vector<double>> shape_runs;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> replies;
      for (const auto& input : bot->inputs) {
        double c0 = processor_seconds();
        benchmark::DoNotOptimize(respond(input.text.c_str()));
        replies.push_back(processor_seconds() - c0);
      }
      median_reply_runs.push_back(percentile(replies, 0.5));
      for (const auto& shape : shapes) shape_runs[shape.name].push_back(reply_seconds(shape.text));
    }
  }
  engine_shutdown();

  // The log that one input of each shape writes, with logging switched on.
  const std::string logged = "kavrel/data/orven-logged.ini";
  {
    std::ifstream in("kavrel/data/orven.ini");
    std::ofstream out(logged, std::ios::trunc);
    out << in.rdbuf() << "\nlogging=yes\nlogfile=kavrel/data/worst-input.log\n";
  }
  std::uintmax_t largest_log = 0;
  std::string largest_log_shape;
  if (engine_init(logged.c_str()) == 0) {
    for (const auto& shape : shapes) {
      fs::resize_file("kavrel/data/worst-input.log", 0);
      reply_seconds(shape.text);
      std::uintmax_t bytes = fs::file_size("kavrel/data/worst-input.log");
      if (bytes > largest_log) largest_log = bytes, largest_log_shape = shape.name;
    }
    engine_shutdown();
  }
  std::remove("kavrel/data/worst-input.log");
  std::remove(logged.c_str());

  double median_reply = percentile(median_reply_runs, 0.5);
  double single = percentile(shape_runs["single_sentence"], 0.5);
  std::string worst_name;
  double worst = 0;
  std::printf("\nWorst input on %s categories (processor time, median of %d runs):\n", bot->name.c_str(), rounds);
  std::printf("  %-26s %12.1f us\n", "median reply (fixed set)", median_reply * 1e6);
  for (const auto& shape : shapes) {
    double t = percentile(shape_runs[shape.name], 0.5);
    std::printf("  %-26s %12.1f us  %8.1f x median reply\n", shape.name, t * 1e6, t / std::max(median_reply, 1e-9));
    if (t > worst) worst = t, worst_name = shape.name;
  }
  double bound = std::max(20 * median_reply, 6 * single);
  std::printf("  worst: %s, %.1f us; bound max(20 x median, 6 x single sentence) = %.1f us: %s\n", worst_name.c_str(),
              worst * 1e6, bound * 1e6, worst <= bound ? "met" : "NOT met");
  state.counters["median_reply_us"] = median_reply * 1e6;
  state.counters["single_sentence_us"] = single * 1e6;
  state.counters["worst_us"] = worst * 1e6;
  state.counters["worst_over_median"] = worst / std::max(median_reply, 1e-9);
  state.counters["worst_over_single"] = worst / std::max(single, 1e-9);
  state.counters["bound_met"] = worst <= bound ? 1 : 0;
  std::printf("  largest log of one input: %s, %ju bytes\n", largest_log_shape.c_str(), largest_log);
  state.counters["largest_log_bytes"] = static_cast<double>(largest_log);
}

// ---------------------------------------------------------------------------
// Costs that must stay linear.

// The median processor time of `rounds` runs of `run`.
template <typename Run>
double median_seconds(int rounds, Run run) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    double c0 = processor_seconds();
    run();
    times.push_back(processor_seconds() - c0);
  }
  return percentile(times, 0.5);
}

// `letters` letters "a", then `marks` acute accents (combining class 230) and
// as many graves below (class 220), which canonical order must exchange.
std::string combining_marks(std::size_t letters, std::size_t marks) {
  std::string text(letters, 'a');
  for (std::size_t i = 0; i < marks; ++i) text += "\xCC\x81";
  for (std::size_t i = 0; i < marks; ++i) text += "\xCC\x96";
  return text;
}

// Precomposed "é" up to `bytes` bytes.
std::string precomposed(std::size_t bytes) { return repeated("\xC3\xA9", bytes); }

// Input normalisation of 16 KB of one letter followed by 4,000 combining marks
// of each of two kinds, against 16 KB of precomposed "é"; then the same shapes
// as whole replies at the input limit (16,381 bytes: 384 letters and the
// marks, against 8,190 "é"). The bound: the marks within 3 times the "é".
void BM_CombiningMarks(benchmark::State& state, const Bot* bot) {
  const int rounds = static_cast<int>(state.range(0));
  const std::string marks_text = combining_marks(16384, 4000), accents_text = precomposed(16384);
  const std::string marks_input = combining_marks(384, 4000), accents_input = precomposed(16380);
  double marks = 0, accents = 0, marks_reply = 0, accents_reply = 0;
  WorkingDir here(bot->dir);
  if (!start_engine(*bot)) {
    state.SkipWithError("engine_init failed");
    return;
  }
  auto reply = [](const std::string& text) { return [&text] { benchmark::DoNotOptimize(respond(text.c_str())); }; };
  for (auto _ : state) {
    marks = median_seconds(rounds, [&] {
      std::string text = marks_text;
      orven::utf8::normalize_input(text);
      benchmark::DoNotOptimize(text);
    });
    accents = median_seconds(rounds, [&] {
      std::string text = accents_text;
      orven::utf8::normalize_input(text);
      benchmark::DoNotOptimize(text);
    });
    marks_reply = median_seconds(rounds, reply(marks_input));
    accents_reply = median_seconds(rounds, reply(accents_input));
  }
  engine_shutdown();
  std::printf("\nCombining marks (processor time, median of %d runs):\n", rounds);
  std::printf("  normalise 16 KB + 2 x 4,000 marks %10.1f us, 16 KB of \"\xC3\xA9\" %10.1f us: %.2f x\n", marks * 1e6,
              accents * 1e6, marks / std::max(accents, 1e-9));
  std::printf("  reply at the input limit, marks   %10.1f us, \"\xC3\xA9\"        %10.1f us: %.2f x\n",
              marks_reply * 1e6, accents_reply * 1e6, marks_reply / std::max(accents_reply, 1e-9));
  const double worst = std::max(marks / std::max(accents, 1e-9), marks_reply / std::max(accents_reply, 1e-9));
  std::printf("  bound: within 3 x: %s\n", worst <= 3 ? "met" : "NOT met");
  state.counters["normalise_marks_us"] = marks * 1e6;
  state.counters["normalise_accents_us"] = accents * 1e6;
  state.counters["reply_marks_us"] = marks_reply * 1e6;
  state.counters["reply_accents_us"] = accents_reply * 1e6;
  state.counters["worst_ratio"] = worst;
}

// Loading variable files of 8,000 to 80,000 predicates ("pN=value N", every
// third flagged), each read into an empty table. The bound: 80,000 within 20
// times 8,000, every predicate kept. This machine's first touch of a fresh
// page costs about 20 us (see docs/performance.md), and a load of 80,000
// predicates fills about 3,000 new pages: the loads are timed as they come
// ("cold": the heap gives back what a load frees) and with the heap keeping
// freed memory after one untimed load ("warm"), which is the load's own work.
void BM_VariableFileLoad(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  const std::size_t counts[] = {8000, 10000, 40000, 80000};
  const std::string folder = bench_dir() + "/variable-files";
  fs::create_directories(folder);
  std::map<std::size_t, double> cold, warm;
  bool all_kept = true;
  auto load = [&](const std::string& path, std::size_t count) {
    std::string that;
    orven::PredicateTable table;
    orven::read_variable_file(path, that, table);
    all_kept = all_kept && table.size() == count;
  };
  for (auto _ : state) {
    for (std::size_t count : counts) {
      const std::string path = folder + "/" + std::to_string(count) + ".txt";
      {
        std::ofstream out(path, std::ios::trunc);
        out << "previous reply\n";
        for (std::size_t i = 0; i < count; ++i) out << 'p' << i << (i % 3 == 0 ? "=*" : "=") << "value " << i << '\n';
      }
      cold[count] = median_seconds(rounds, [&] { load(path, count); });
      constexpr int kKeep = 1 << 30;
      mallopt(M_TRIM_THRESHOLD, kKeep);
      mallopt(M_MMAP_THRESHOLD, kKeep);
      load(path, count);
      warm[count] = median_seconds(rounds, [&] { load(path, count); });
      // The defaults again (fixed at 128 KiB from here on).
      mallopt(M_TRIM_THRESHOLD, 128 * 1024);
      mallopt(M_MMAP_THRESHOLD, 128 * 1024);
      malloc_trim(0);
      std::remove(path.c_str());
    }
  }
  std::printf("\nVariable file loads (processor time, median of %d runs):\n", rounds);
  for (std::size_t count : counts) {
    std::printf("  %6zu predicates  cold %9.2f ms %6.1f x 8,000   warm %9.2f ms %6.1f x 8,000\n", count,
                cold[count] * 1e3, cold[count] / std::max(cold[8000], 1e-9), warm[count] * 1e3,
                warm[count] / std::max(warm[8000], 1e-9));
    state.counters["cold_" + std::to_string(count) + "_ms"] = cold[count] * 1e3;
    state.counters["warm_" + std::to_string(count) + "_ms"] = warm[count] * 1e3;
  }
  const double ratio = warm[80000] / std::max(warm[8000], 1e-9);
  std::printf("  every predicate kept: %s; bound 80,000 within 20 x 8,000 (warm): %s\n", all_kept ? "yes" : "NO",
              ratio <= 20 && all_kept ? "met" : "NOT met");
  state.counters["warm_ratio_80000_8000"] = ratio;
  state.counters["cold_ratio_80000_8000"] = cold[80000] / std::max(cold[8000], 1e-9);
  state.counters["all_kept"] = all_kept ? 1 : 0;
}

// Peak resident memory of a fresh process that starts the engine on the bot
// and answers the replies: this program run again with --rss-probe.
void BM_PeakMemory(benchmark::State& state, const Bot* bot, long replies) {
  long startup = -1, after = -1, rss = -1, rss_startup = -1, heap_startup = -1, heap_after = -1;
  double init_ms = -1, index_bytes = -1, index_lines = -1, ready_ms = -1;
  for (auto _ : state) {
    std::string out_path = bot->dir + "/rss-probe.txt";
    std::string replies_text = std::to_string(replies);
    const char* argv[] = {"/proc/self/exe",     "--rss-probe",    bot->dir.c_str(),
                          replies_text.c_str(), out_path.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start the probe");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out_path);
    in >> startup >> after >> rss >> rss_startup >> heap_startup >> heap_after >> init_ms >> index_bytes >>
        index_lines >> ready_ms;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || startup < 0) {
      state.SkipWithError("the probe failed");
      return;
    }
  }
  state.counters["VmHWM_startup_KB"] = static_cast<double>(startup);
  state.counters["VmHWM_after_KB"] = static_cast<double>(after);
  state.counters["VmRSS_after_KB"] = static_cast<double>(rss);
  state.counters["VmRSS_startup_KB"] = static_cast<double>(rss_startup);
  state.counters["heap_startup_KB"] = static_cast<double>(heap_startup);
  state.counters["heap_after_KB"] = static_cast<double>(heap_after);
  state.counters["fresh_init_ms"] = init_ms;
  state.counters["fresh_index_ready_ms"] = ready_ms;
  state.counters["index_MB"] = index_bytes / 1e6;
  state.counters["index_bytes_per_line"] = index_bytes / std::max(index_lines, 1.0);
  state.counters["replies"] = static_cast<double>(replies);
}

int rss_probe(const char* dir, long replies, const char* out_path) {
  std::vector<std::string> inputs;
  {
    std::ifstream list(std::string(dir) + "/inputs.txt");
    for (std::string line; std::getline(list, line);) inputs.push_back(line);
  }
  if (inputs.empty() || chdir(dir) != 0) return 1;
  // The start of a fresh process: every page of the index is new to it.
  auto t0 = Clock::now();
  if (engine_init("kavrel/data/orven.ini") != 0) return 1;
  double init_ms = seconds_since(t0) * 1e3;
  // Replies until then are scanned.
  if (classic_bot()->pattern_index) classic_bot()->pattern_index->wait();
  double ready_ms = seconds_since(t0) * 1e3;
  std::remove("kavrel/data/probe-vars.txt");
  variables_load("kavrel/data/probe-vars.txt");
  engine_seed(1);
  long startup = proc_status_kb("VmHWM");
  long rss_startup = proc_status_kb("VmRSS");
  // Heap in use after the first round of inputs (each input's first answer
  // may size a buffer once) and after all replies.
  for (std::size_t i = 0; i < inputs.size(); ++i) benchmark::DoNotOptimize(respond(inputs[i].c_str()));
  long heap_startup = static_cast<long>(mallinfo2().uordblks / 1024);
  for (long i = 0; i < replies; ++i)
    benchmark::DoNotOptimize(respond(inputs[static_cast<std::size_t>(i) % inputs.size()].c_str()));
  long heap_after = static_cast<long>(mallinfo2().uordblks / 1024);
  long after = proc_status_kb("VmHWM");
  long rss = proc_status_kb("VmRSS");
  const orven::PatternIndex* index = classic_bot()->pattern_index ? classic_bot()->pattern_index->get() : nullptr;
  double index_bytes = index ? static_cast<double>(index->memory_bytes()) : 0;
  double index_lines = index ? static_cast<double>(index->lines()) : 0;
  engine_shutdown();
  std::ofstream out(out_path, std::ios::trunc);
  out << startup << ' ' << after << ' ' << rss << ' ' << rss_startup << ' ' << heap_startup << ' ' << heap_after << ' '
      << init_ms << ' ' << index_bytes << ' ' << index_lines << ' ' << ready_ms << '\n';
  return out ? 0 : 1;
}

std::vector<long> bench_sizes() {
  std::vector<long> sizes;
  const char* s = std::getenv("ORVEN_BENCH_SIZES");
  std::stringstream in(s && *s ? s : "10000,100000,1000000");
  for (std::string item; std::getline(in, item, ',');)
    if (long n = std::atol(item.c_str()); n > 0) sizes.push_back(n);
  return sizes;
}

void print_kind_summary() {
  if (g_kind_summaries.empty()) return;
  std::printf("\nRespond by input kind (medians):\n%-10s %-20s %8s %12s %12s %12s %9s %10s\n", "base", "kind", "inputs",
              "respond_us", "scan_us", "plain_us", "resp/plain", "KB_read");
  for (const auto& [bot, kinds] : g_kind_summaries) {
    for (const auto& [kind, k] : kinds) {
      double r = percentile(k.respond_us, 0.5), p = percentile(k.plain_us, 0.5);
      std::printf("%-10s %-20s %8zu %12.1f %12.1f %12.1f %9.3f %10.1f\n", bot.c_str(), kind.c_str(),
                  k.respond_us.size(), r, percentile(k.scan_us, 0.5), p, r / std::max(p, 1e-9),
                  percentile(k.bytes, 0.5) / 1e3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--rss-probe") == 0) return rss_probe(argv[2], std::atol(argv[3]), argv[4]);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const char* replies_env = std::getenv("ORVEN_BENCH_REPLIES");
  long replies = replies_env && *replies_env ? std::atol(replies_env) : 100000;
  constexpr std::size_t kInputs = 200;

  std::fprintf(stderr, "Generating and compiling the bases under %s ...\n", bench_dir().c_str());
  std::vector<Bot*> bots;
  for (long size : bench_sizes()) bots.push_back(new Bot(make_bot(size, 0, kInputs)));
  if (bots.empty()) return 1;
  // The smallest base again, with 400 never-matching lines added to each letter bucket.
  Bot* padded = new Bot(make_bot(bots.front()->categories, 400, kInputs));

  for (Bot* bot : bots) {
    auto* b = benchmark::RegisterBenchmark(("Compile/" + bot->name).c_str(), BM_Compile, bot);
    b->Unit(benchmark::kMillisecond);
    if (bot->categories >= 1000000) b->Iterations(2);
  }
  for (Bot* bot : bots)
    benchmark::RegisterBenchmark(("EngineInit/" + bot->name).c_str(), BM_EngineInit, bot)
        ->Unit(benchmark::kMicrosecond);
  for (Bot* bot : bots)
    benchmark::RegisterBenchmark(("Respond/" + bot->name).c_str(), BM_Respond, bot)
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(kInputs * 10))
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("AllocationsPerLine/" + padded->name).c_str(), BM_AllocationsPerLine, bots.front(),
                               padded)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (Bot* bot : bots)
    benchmark::RegisterBenchmark(("WorstInput/" + bot->name).c_str(), BM_WorstInput, bot)
        ->Arg(5)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("CombiningMarks/" + bots.front()->name).c_str(), BM_CombiningMarks, bots.front())
      ->Arg(7)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VariableFileLoad", BM_VariableFileLoad)
      ->Arg(3)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (Bot* bot : bots)
    benchmark::RegisterBenchmark(("PeakMemory/" + bot->name).c_str(), BM_PeakMemory, bot, replies)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_kind_summary();
  return 0;
}
