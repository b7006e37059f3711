#include "engine/pattern_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "compiler/compiled_format.h"
#include "compiler/pattern_line.h"
#include "engine/evaluator.h"
#include "engine/matcher.h"
#include "text/block_reader.h"
#include "text/strings.h"

namespace orven {
namespace {

constexpr unsigned kOtherRegion = 26;
constexpr unsigned kThatSpace = 27;  // the key space of the that-conditions
constexpr unsigned kSpaces = 28;

// A record's value: its line's offset, and above it the id of the line's
// that-condition (0: none), so that the records of one key sort plain lines
// first, then by condition, each in file order.
constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr std::uint64_t kThatIdLimit = std::uint64_t{1} << (64 - kOffsetBits);

// Polynomial hashes, wrapping at 64 bits: hash(t) = sum of t[i] * B^(n-1-i).
// A substring's hash follows from the prefix hashes, so a sentence's prefixes
// and suffixes are hashed in one pass.
constexpr std::uint64_t kBase = 0x100000001B3ULL * 0x9E3779B1ULL | 1;

std::uint64_t text_hash(std::string_view t) {
  constexpr std::uint64_t b2 = kBase * kBase, b3 = b2 * kBase, b4 = b3 * kBase;
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  std::uint64_t h = 0;
  std::size_t i = 0;
  // Four bytes a step: the products are independent, the chain is one multiply.
  for (; i + 4 <= t.size(); i += 4) h = h * b4 + (p[i] * b3 + p[i + 1] * b2 + p[i + 2] * kBase + p[i + 3]);
  for (; i < t.size(); ++i) h = h * kBase + p[i];
  return h;
}

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

// Keys of a text without a wildcard, of a wildcard text (the text before its
// wildcard, which wildcard, the text after it), and of the text before a
// wildcard alone (which finds the lengths of the texts after it): the parts
// combined with odd constants and mixed once. Keys only find candidates, so a
// collision costs a read of the line, never an answer.
std::uint64_t exact_key(unsigned space, std::uint64_t length, std::uint64_t hash) {
  return mix(hash * 0x9FB21C651E98DF25ULL + length * 0xD6E8FEB86659FD93ULL + space * 0xA0761D6478BD642FULL + 1);
}
std::uint64_t wildcard_key(unsigned space, std::uint64_t w, std::uint64_t prefix_hash, std::uint64_t shape,
                           std::uint64_t suffix_hash) {
  return mix(prefix_hash * 0x9FB21C651E98DF25ULL + suffix_hash * 0xE7037ED1A0B428DBULL + w * 0xD6E8FEB86659FD93ULL +
             shape * 0x8EBC6AF09C88C6E3ULL + space * 0xA0761D6478BD642FULL + 2);
}
std::uint64_t prefix_key(unsigned space, std::uint64_t w, std::uint64_t prefix_hash) {
  return mix(prefix_hash * 0x9FB21C651E98DF25ULL + w * 0xD6E8FEB86659FD93ULL + space * 0xA0761D6478BD642FULL + 3);
}

// A wildcard text's shape: the length of the text after the wildcard, and
// whether the wildcard is "_".
std::uint64_t shape_of(std::uint64_t suffix_length, bool underscore) { return suffix_length << 1 | underscore; }

struct Entry {
  std::uint64_t key;
  std::uint64_t value;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : value < o.value; }
  bool operator==(const Entry& o) const = default;
};

// A static multimap of 64-bit keys: the entries sorted by key and value, and
// a directory over the keys' top bits.
class MultiMap {
 public:
  void build(std::vector<Entry>&& entries, bool unique) {
    entries_ = std::move(entries);
    int bits = 1;
    while ((std::size_t{1} << bits) < entries_.size() / 2 && bits < 28) ++bits;
    shift_ = 64 - bits;
    radix_sort_top_bits();
    // Each directory bucket in key and value order; the buckets are small, but
    // one key may hold many entries.
    std::vector<std::uint32_t> counts((std::size_t{1} << bits) + 1, 0);
    for (const Entry& e : entries_) ++counts[(e.key >> shift_) + 1];
    std::size_t start = 0;
    for (std::size_t b = 1; b < counts.size(); ++b) {
      std::size_t end = start + counts[b];
      auto first = entries_.begin() + static_cast<std::ptrdiff_t>(start);
      auto last = entries_.begin() + static_cast<std::ptrdiff_t>(end);
      if (end - start > 24) {
        std::sort(first, last);
      } else {
        for (auto i = first + (first != last); i < last; ++i)
          for (auto j = i; j != first && *j < *(j - 1); --j) std::iter_swap(j, j - 1);
      }
      start = end;
    }
    if (unique) entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
    directory_.assign(counts.size(), 0);
    for (const Entry& e : entries_) ++directory_[(e.key >> shift_) + 1];
    for (std::size_t b = 1; b < directory_.size(); ++b) directory_[b] += directory_[b - 1];
    // About eight bits a key: most keys that a sentence asks for are absent,
    // and one bit says so without reaching the directory and the entries.
    std::size_t filter_bits = 64;
    while (filter_bits < entries_.size() * 8 && filter_bits < (std::size_t{1} << 34)) filter_bits <<= 1;
    filter_mask_ = filter_bits - 1;
    filter_.assign(filter_bits / 64, 0);
    for (const Entry& e : entries_) filter_[(e.key & filter_mask_) >> 6] |= std::uint64_t{1} << (e.key & 63);
  }

  // Whether `key` may have entries (false: certainly none).
  bool may_hold(std::uint64_t key) const { return filter_[(key & filter_mask_) >> 6] >> (key & 63) & 1; }

  // The entries of `key`, in value order.
  std::pair<const Entry*, const Entry*> find(std::uint64_t key) const {
    if (!may_hold(key)) return {nullptr, nullptr};
    std::size_t b = static_cast<std::size_t>(key >> shift_);
    const Entry* first = entries_.data() + directory_[b];
    const Entry* last = entries_.data() + directory_[b + 1];
    auto by_key = [](const Entry& e, std::uint64_t k) { return e.key < k; };
    first = std::lower_bound(first, last, key, by_key);
    const Entry* end = first;
    while (end != last && end->key == key) {
      if (last - end > 16 && (end + 16)->key == key) {
        end = std::partition_point(end, last, [&](const Entry& e) { return e.key == key; });
        break;
      }
      ++end;
    }
    return {first, end};
  }

  std::size_t memory_bytes() const {
    return entries_.size() * sizeof(Entry) + directory_.capacity() * sizeof(std::uint32_t) +
           filter_.capacity() * sizeof(std::uint64_t);
  }
  std::size_t size() const { return entries_.size(); }

 private:
  // In-place radix sort (American flag sort) on the bits that choose a
  // directory bucket, 11 at a time from the top: no second array, whose fresh
  // pages would cost more than the sort. Entries of one bucket end in no
  // particular order; build() sorts each bucket after.
  void radix_sort_top_bits() { flag_sort(entries_.data(), entries_.size(), 64, 64 - shift_); }

  static void flag_sort(Entry* a, std::size_t n, int top, int bits) {
    if (n < 2 || bits <= 0) return;
    const int width = std::min(11, bits);
    const int low = top - width;
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    auto digit = [&](const Entry& e) { return static_cast<std::size_t>((e.key >> low) & mask); };
    std::vector<std::size_t> head((std::size_t{1} << width) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++head[digit(a[i]) + 1];
    for (std::size_t b = 1; b < head.size(); ++b) head[b] += head[b - 1];
    std::vector<std::size_t> next(head.begin(), head.end() - 1);
    for (std::size_t b = 0; b + 1 < head.size(); ++b) {
      while (next[b] < head[b + 1]) {
        Entry e = a[next[b]];
        std::size_t d = digit(e);
        while (d != b) {
          std::swap(e, a[next[d]++]);
          d = digit(e);
        }
        a[next[b]++] = e;
      }
    }
    if (bits > width)
      for (std::size_t b = 0; b + 1 < head.size(); ++b)
        flag_sort(a + head[b], head[b + 1] - head[b], low, bits - width);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> directory_ = std::vector<std::uint32_t>(3, 0);
  int shift_ = 63;
  std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>(1, 0);
  std::uint64_t filter_mask_ = 63;
};

// The different values among many small numbers, cheaply: a byte map for
// small values, a list for the rest.
class DistinctValues {
 public:
  void add(std::uint64_t v) {
    if (v < kSmall) {
      if (small_.size() <= v) small_.resize(static_cast<std::size_t>(v) + 1, 0);
      small_[static_cast<std::size_t>(v)] = 1;
    } else {
      large_.push_back(v);
    }
  }
  std::vector<std::uint64_t> sorted() const {
    std::vector<std::uint64_t> out;
    for (std::size_t v = 0; v < small_.size(); ++v)
      if (small_[v]) out.push_back(v);
    std::vector<std::uint64_t> large = large_;
    std::sort(large.begin(), large.end());
    large.erase(std::unique(large.begin(), large.end()), large.end());
    out.insert(out.end(), large.begin(), large.end());
    return out;
  }

 private:
  static constexpr std::uint64_t kSmall = 1 << 14;
  std::vector<std::uint8_t> small_;
  std::vector<std::uint64_t> large_;
};

// The prefix hashes and powers of one text.
class Hashes {
 public:
  explicit Hashes(std::string_view t) {
    std::size_t n = t.size() + 1;
    if (n <= kLocal) {
      prefix_ = local_;
      power_ = local_ + kLocal;
    } else {
      heap_.resize(2 * n);
      prefix_ = heap_.data();
      power_ = heap_.data() + n;
    }
    prefix_[0] = 0;
    power_[0] = 1;
    for (std::size_t i = 0; i < t.size(); ++i) {
      prefix_[i + 1] = prefix_[i] * kBase + static_cast<unsigned char>(t[i]);
      power_[i + 1] = power_[i] * kBase;
    }
  }
  Hashes(const Hashes&) = delete;
  Hashes& operator=(const Hashes&) = delete;
  // The hash of t[from, to).
  std::uint64_t of(std::size_t from, std::size_t to) const { return prefix_[to] - prefix_[from] * power_[to - from]; }

 private:
  static constexpr std::size_t kLocal = 160;
  std::uint64_t local_[2 * kLocal];
  std::vector<std::uint64_t> heap_;
  std::uint64_t* prefix_;
  std::uint64_t* power_;
};

}  // namespace

struct PatternIndex::NameLine {
  std::uint64_t offset;
  FilePos position;
  std::string body;  // the line up to its "<tpos="
};

struct PatternIndex::Region {
  bool has_line = false;      // a line begins at the entry; without one the scan reads nothing
  bool visits_other = false;  // a letter's run ends at a line of another first byte, not at the file's end
  std::vector<std::uint64_t> prefix_lengths;  // of the wildcard texts with text before the wildcard, ascending
  std::vector<std::uint64_t> lead_shapes;     // of the texts that begin with their wildcard, ascending
  std::vector<NameLine> name_lines;
};

struct PatternIndex::Tables {
  MultiMap texts;   // text keys: records (pattern lines) and that-condition ids
  MultiMap shapes;  // prefix keys: the shapes of the wildcard texts with that prefix
};

PatternIndex::PatternIndex() = default;
PatternIndex::~PatternIndex() = default;

std::string_view PatternIndex::that_text(std::uint32_t id) const {
  std::uint64_t from = that_offsets_[id];
  std::uint64_t to = id + 1 < that_offsets_.size() ? that_offsets_[id + 1] : that_texts_.size();
  return std::string_view(that_texts_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

std::size_t PatternIndex::memory_bytes() const {
  std::size_t bytes = sizeof(*this) + tables_->texts.memory_bytes() + tables_->shapes.memory_bytes() +
                      that_texts_.capacity() + that_offsets_.capacity() * sizeof(std::uint64_t);
  for (const Region& r : regions_) {
    bytes += sizeof(Region) + (r.prefix_lengths.capacity() + r.lead_shapes.capacity()) * sizeof(std::uint64_t);
    for (const NameLine& n : r.name_lines) bytes += sizeof(NameLine) + n.body.capacity();
  }
  return bytes;
}

bool PatternIndex::file_unchanged() const {
  struct stat st;
  return fstat(fd_, &st) == 0 && st.st_size == file_size_ && st.st_mtim.tv_sec == mtime_seconds_ &&
         st.st_mtim.tv_nsec == mtime_nanoseconds_;
}

// What a build collects on its way through the pattern file, before the
// tables are made of it.
struct PatternIndex::Builder {
  explicit Builder(PatternIndex& built) : index(built) {}

  PatternIndex& index;
  std::vector<Entry> texts, shapes;
  std::vector<DistinctValues> prefix_lengths{kSpaces}, lead_shapes{kSpaces};
  std::unordered_map<std::string, std::uint32_t> that_ids;
  std::string scratch;

  // The record of text `t` (a pattern, or a that-condition in kThatSpace)
  // in `space`, and for a wildcard text the shape records behind its prefix.
  void add_text(unsigned space, std::string_view t, std::uint64_t value) {
    std::size_t w = wildcard_at(t);
    if (w == npos) {
      texts.push_back({exact_key(space, t.size(), text_hash(t)), value});
      return;
    }
    std::uint64_t shape = shape_of(t.size() - w - 1, t[w] == '_');
    std::uint64_t prefix_hash = text_hash(t.substr(0, w));
    texts.push_back({wildcard_key(space, w, prefix_hash, shape, text_hash(t.substr(w + 1))), value});
    if (w > 0) {
      shapes.push_back({prefix_key(space, w, prefix_hash), shape});
      prefix_lengths[space].add(w);
    } else {
      lead_shapes[space].add(shape);
    }
  }

  // The lines of region `r` as the scan reads them: from its bucket's start
  // until a line of another letter. Null, or why the build ends.
  const char* read_region(BlockLineReader& reader, unsigned r, FilePos start, const std::atomic<bool>* cancel) {
    Region& region = index.regions_[r];
    reader.seek(start, true);
    std::string_view text;
    FilePos at;
    while (reader.next(text, &at)) {
      if (cancel && (index.lines_ & 4095) == 0 && cancel->load(std::memory_order_relaxed))
        return "the build was stopped";
      region.has_line = true;
      if (r < kOtherRegion && text[0] != static_cast<char>('A' + r)) {
        region.visits_other = true;
        break;
      }
      const PatternLine line = read_pattern_line(text);
      if (!line.has_position) continue;
      ++index.lines_;
      const auto offset = static_cast<std::uint64_t>(at);
      if (names_the_bot(line)) {
        region.name_lines.push_back({offset, line.template_position, std::string(line.body)});
        continue;
      }
      const LineParts parts = split_pattern_line(line, std::nullopt, scratch);
      std::uint64_t that_id = 0;
      if (parts.that) {
        auto [it, added] =
            that_ids.try_emplace(std::string(*parts.that), static_cast<std::uint32_t>(that_ids.size() + 1));
        if (added) {
          if (that_ids.size() >= kThatIdLimit) return "too many different that-conditions to index";
          index.that_offsets_.push_back(index.that_texts_.size());
          index.that_texts_ += *parts.that;
        }
        that_id = it->second;
      }
      add_text(r, parts.pattern, that_id << kOffsetBits | offset);
    }
    return nullptr;
  }

  // The that-conditions' own records, the sorted value lists and the tables.
  // Null, or why the build ends.
  const char* finish(const std::atomic<bool>* cancel) {
    that_ids = {};
    for (std::uint32_t id = 1; id < index.that_offsets_.size(); ++id) add_text(kThatSpace, index.that_text(id), id);
    for (unsigned space = 0; space < kSpaces; ++space) {
      index.regions_[space].prefix_lengths = prefix_lengths[space].sorted();
      index.regions_[space].lead_shapes = lead_shapes[space].sorted();
    }
    prefix_lengths = {};
    lead_shapes = {};
    if (texts.size() >= UINT32_MAX || shapes.size() >= UINT32_MAX) return "too many pattern lines to index";
    if (cancel && cancel->load(std::memory_order_relaxed)) return "the build was stopped";
    index.tables_ = std::make_unique<Tables>();
    index.tables_->texts.build(std::move(texts), false);
    index.tables_->shapes.build(std::move(shapes), true);
    return nullptr;
  }
};

std::unique_ptr<PatternIndex> PatternIndex::build(std::FILE* pattern_file, const BucketIndex& bucket_index,
                                                  std::string* error, const std::atomic<bool>* cancel) {
  auto refuse = [&](const char* why) {
    if (error) *error = why;
    return std::unique_ptr<PatternIndex>();
  };
  if (!pattern_file) return refuse("no pattern file");
  const int fd = fileno(pattern_file);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the pattern file is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kOffsetMask) return refuse("the pattern file is too large to index");

  auto index = std::make_unique<PatternIndex>();
  index->fd_ = fd;
  index->file_size_ = st.st_size;
  index->mtime_seconds_ = st.st_mtim.tv_sec;
  index->mtime_nanoseconds_ = st.st_mtim.tv_nsec;
  index->regions_.resize(kSpaces);
  index->that_offsets_.push_back(0);

  Builder builder(*index);
  // Untouched capacity costs no memory; about one record for every 24 bytes.
  builder.texts.reserve(static_cast<std::size_t>(st.st_size / 24) + 64);
  // The lines as the scan reads them: the reader's bound keeps its memory
  // bounded, read_pattern_line cuts each line where the scan does.
  BlockLineReader reader(pattern_file, 1 << 20, kPatternLineMax);
  for (unsigned r = 0; r <= kOtherRegion; ++r)
    if (const char* why = builder.read_region(reader, r, bucket_index[r], cancel)) return refuse(why);
  if (const char* why = builder.finish(cancel)) return refuse(why);
  return index;
}

// One lookup: the sentence, its hashes, the candidates found so far.
struct PatternIndex::Lookup {
  // A run of records of one key and one that-condition (or none), walked in
  // file order or against it; or a name line, already tested in full.
  struct Candidate {
    int rank;  // 0: the first region the scan reads, 1: the other bucket after a letter's run
    const Entry* first;
    const Entry* last;
    std::ptrdiff_t at;  // index into [first, last)
    int step;
    std::string pattern;  // what the records' pattern text must be; a name line's own
    bool decided = false;
    std::uint64_t decided_offset = 0;
    FilePos decided_position = 0;

    std::uint64_t offset() const { return decided ? decided_offset : first[at].value & kOffsetMask; }
    bool advance() {
      if (decided) return false;
      at += step;
      return at >= 0 && at < last - first;
    }
  };

  // What the scan makes of one line.
  struct Verdict {
    bool matches = false;
    bool at_once = false;  // equals the sentence, or its that-condition matched
    std::string_view pattern;
    FilePos position = 0;
  };

  const PatternIndex& index;
  std::string_view sentence;
  const PreviousReply& previous_reply;
  std::optional<std::string_view> botname;
  Hashes hashes;
  std::vector<Candidate> at_once, ranked;

  std::optional<std::vector<std::uint32_t>> matching_thats;  // ids of the conditions it matches
  std::string line, scratch;

  Lookup(const PatternIndex& i, std::string_view s, const PreviousReply& p, std::optional<std::string_view> b)
      : index(i), sentence(s), previous_reply(p), botname(b), hashes(s) {}

  const std::string& previous_text() const { return previous_reply.text(); }

  // Every text of `space` that may match `text` (with `text_hashes`): the
  // exact one, and the wildcard texts whose prefix and suffix `text` has.
  template <typename Visit>
  void probe(unsigned space, std::string_view text, const Hashes& text_hashes, Visit visit) const {
    const Region& region = index.regions_[space];
    const MultiMap& texts = index.tables_->texts;
    const std::size_t n = text.size();
    if (auto [f, l] = texts.find(exact_key(space, n, text_hashes.of(0, n))); f != l) visit(npos, 0, f, l);
    for (std::uint64_t w : region.prefix_lengths) {
      if (w > n) break;
      const std::uint64_t prefix_hash = text_hashes.of(0, static_cast<std::size_t>(w));
      auto [sf, sl] = index.tables_->shapes.find(prefix_key(space, w, prefix_hash));
      for (const Entry* s = sf; s != sl; ++s) {
        const std::uint64_t suffix = s->value >> 1;
        if (w + suffix > n) continue;
        const auto from = static_cast<std::size_t>(n - suffix);
        auto [f, l] = texts.find(wildcard_key(space, w, prefix_hash, s->value, text_hashes.of(from, n)));
        if (f != l) visit(static_cast<std::size_t>(w), s->value, f, l);
      }
    }
    for (std::uint64_t shape : region.lead_shapes) {
      const std::uint64_t suffix = shape >> 1;
      if (suffix > n) break;
      const auto from = static_cast<std::size_t>(n - suffix);
      auto [f, l] = texts.find(wildcard_key(space, 0, 0, shape, text_hashes.of(from, n)));
      if (f != l) visit(0, shape, f, l);
    }
  }

  // Ids of the that-conditions that the previous reply matches, ascending.
  const std::vector<std::uint32_t>& thats_matched() {
    if (matching_thats) return *matching_thats;
    matching_thats.emplace();
    const std::string& previous_reply_text = previous_text();
    Hashes previous_hashes(previous_reply_text);
    probe(kThatSpace, previous_reply_text, previous_hashes,
          [&](std::size_t, std::uint64_t, const Entry* f, const Entry* l) {
            for (; f != l; ++f) {
              auto id = static_cast<std::uint32_t>(f->value);
              if (wildcard_match(previous_reply_text, index.that_text(id))) matching_thats->push_back(id);
            }
          });
    std::sort(matching_thats->begin(), matching_thats->end());
    matching_thats->erase(std::unique(matching_thats->begin(), matching_thats->end()), matching_thats->end());
    return *matching_thats;
  }

  // The records of one key: a pattern text predicted from the sentence
  // (w == npos: the sentence itself; else its first w bytes, the wildcard,
  // and its last bytes as the shape says).
  void add_records(int rank, std::size_t w, std::uint64_t shape, const Entry* first, const Entry* last) {
    std::string pattern;
    bool is_sentence = w == npos;
    if (is_sentence) {
      pattern.assign(sentence);
    } else {
      const char wildcard = shape & 1 ? '_' : '*';
      const auto suffix = static_cast<std::size_t>(shape >> 1);
      pattern.reserve(w + 1 + suffix);
      pattern.assign(sentence.substr(0, w));
      pattern += wildcard;
      pattern += sentence.substr(sentence.size() - suffix);
      is_sentence = pattern == sentence;
    }
    const Entry* plain_end = std::partition_point(first, last, [](const Entry& e) { return e.value <= kOffsetMask; });
    if (plain_end != first) {
      // Of identical plain lines, the first wins when it equals the sentence,
      // else the last (the later of equal patterns).
      if (is_sentence)
        at_once.push_back({rank, first, plain_end, 0, 1, pattern});
      else
        ranked.push_back({rank, first, plain_end, plain_end - first - 1, -1, pattern});
    }
    if (plain_end == last) return;
    // A line whose that-condition matches wins at once when its pattern
    // matches: the first line of each matching condition.
    for (std::uint32_t id : thats_matched()) {
      auto by_value = [](const Entry& e, std::uint64_t v) { return e.value < v; };
      const Entry* lo = std::lower_bound(plain_end, last, std::uint64_t{id} << kOffsetBits, by_value);
      const Entry* hi = std::lower_bound(lo, last, std::uint64_t{id + 1} << kOffsetBits, by_value);
      if (lo != hi) at_once.push_back({rank, lo, hi, 0, 1, pattern});
    }
  }

  // The scan's rules for one line's body.
  Verdict judge(std::string_view body, FilePos position) {
    const LineVerdict v = judge_pattern_line(split_pattern_line(body, botname, scratch), sentence, previous_reply);
    return {v.matches, v.at_once, v.pattern, position};
  }

  // Reads the line at `offset` again from the file, as far as the scan reads
  // it, and judges it. False when it cannot be read.
  bool confirm(std::uint64_t offset, Verdict& v) {
    line.clear();
    std::size_t want = 256;
    while (line.size() < kPatternLineMax) {
      std::size_t had = line.size();
      want = std::min(want, kPatternLineMax - had);
      line.resize(had + want);
      ssize_t n = pread(index.fd_, line.data() + had, want, static_cast<off_t>(offset + had));
      if (n < 0) {
        line.resize(had);
        if (errno == EINTR) continue;
        return false;
      }
      line.resize(had + static_cast<std::size_t>(n));
      if (const void* lf = std::memchr(line.data() + had, '\n', static_cast<std::size_t>(n))) {
        line.resize(static_cast<std::size_t>(static_cast<const char*>(lf) - line.data()) + 1);
        break;
      }
      if (n == 0) break;
      want *= 2;
    }
    v = Verdict{};
    const PatternLine parsed = read_pattern_line(line);
    if (parsed.has_position) v = judge(parsed.body, parsed.template_position);
    return true;
  }

  void gather(unsigned region_number, int rank) {
    probe(region_number, sentence, hashes, [&](std::size_t w, std::uint64_t shape, const Entry* f, const Entry* l) {
      add_records(rank, w, shape, f, l);
    });
    for (const NameLine& name_line : index.regions_[region_number].name_lines) {
      Verdict v = judge(name_line.body, name_line.position);
      if (!v.matches) continue;
      Candidate c{rank, nullptr, nullptr, 0, 0, std::string(v.pattern), true, name_line.offset, v.position};
      (v.at_once ? at_once : ranked).push_back(std::move(c));
    }
  }

  // False when the file cannot be read; the caller scans then.
  bool run(IndexAnswer& answer) {
    answer = IndexAnswer{};
    const Region& other = index.regions_[kOtherRegion];
    if (!sentence.empty() && is_upper(static_cast<unsigned char>(sentence[0]))) {
      const unsigned letter = static_cast<unsigned>(sentence[0] - 'A');
      if (!index.regions_[letter].has_line) return true;
      gather(letter, 0);
      if (index.regions_[letter].visits_other && other.has_line) gather(kOtherRegion, 1);
    } else if (other.has_line) {
      gather(kOtherRegion, 0);
    }

    // The first line in scan order that wins at once.
    while (!at_once.empty()) {
      auto earliest = std::min_element(at_once.begin(), at_once.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.offset() < b.offset();
      });
      if (earliest->decided) return settle(answer, earliest->pattern, earliest->decided_position);
      Verdict v;
      if (!confirm(earliest->offset(), v)) return false;
      if (v.matches && v.at_once) return settle(answer, v.pattern, v.position);
      if (!earliest->advance()) at_once.erase(earliest);
    }
    // Else the greatest pattern text, the later line of equal ones.
    while (!ranked.empty()) {
      auto best = std::max_element(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        if (a.pattern != b.pattern) return std::string_view(a.pattern) < std::string_view(b.pattern);
        return a.rank != b.rank ? a.rank < b.rank : a.offset() < b.offset();
      });
      if (best->decided) return settle(answer, best->pattern, best->decided_position);
      Verdict v;
      if (!confirm(best->offset(), v)) return false;
      // Every line that wins at once was among the candidates above; one
      // here would mean the tables are not what the file holds.
      if (v.matches && v.at_once) return false;
      if (v.matches && v.pattern == best->pattern) return settle(answer, v.pattern, v.position);
      if (!best->advance()) ranked.erase(best);
    }
    return true;
  }

  static bool settle(IndexAnswer& answer, std::string_view pattern, FilePos position) {
    answer.found = true;
    answer.pattern.assign(pattern);
    answer.template_position = position;
    return true;
  }
};

bool PatternIndex::lookup(std::string_view sentence, const PreviousReply& previous_reply,
                          std::optional<std::string_view> botname, IndexAnswer& answer) const {
  if (!file_unchanged()) return false;
  Lookup lookup(*this, sentence, previous_reply, botname);
  IndexAnswer result;
  if (!lookup.run(result)) return false;
  answer = std::move(result);
  return true;
}

BackgroundPatternIndex::BackgroundPatternIndex(std::FILE* pattern_file, const BucketIndex& bucket_index) {
  try {
    thread_ = std::thread(&BackgroundPatternIndex::run, this, pattern_file, bucket_index);
  } catch (...) {
    // No thread to be had: no index; the scan answers.
  }
}

void BackgroundPatternIndex::run(std::FILE* pattern_file, BucketIndex bucket_index) {
  std::unique_ptr<PatternIndex> built;
  try {
    built = PatternIndex::build(pattern_file, bucket_index, nullptr, &cancel_);
  } catch (...) {
    // Out of memory: no index; the scan answers.
  }
  index_ = std::move(built);
  ready_.store(index_.get(), std::memory_order_release);
}

BackgroundPatternIndex::~BackgroundPatternIndex() {
  cancel_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

const PatternIndex* BackgroundPatternIndex::wait() {
  if (thread_.joinable()) thread_.join();
  return get();
}

}  // namespace orven
