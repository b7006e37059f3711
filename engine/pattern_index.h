// Pattern index: answers the matcher's question for one sentence (which
// pattern line wins, and where its template line is) from tables built once
// from the pattern file, with exactly the scan's answer.
//
// The tables follow the scan's regions: each letter's run of lines from its
// bucket_index entry, and the other bucket from its entry to the end of the
// file. In each region a line is keyed by hashes of its pattern text: a
// pattern without a wildcard by its whole text, a wildcard pattern by the text
// before the wildcard and the text after it, so a sentence finds it through
// its own prefixes and suffixes. That-conditions are kept as text once each
// and indexed the same way against the previous reply. Lines that hold the
// bot's name element are kept whole and tested in full at every lookup, since
// their pattern depends on the name at the time. Of other lines no text is
// held: every candidate is confirmed on the real line, read again from the
// file, with the matching rules and wildcard_match, so a hash collision costs
// a read and never changes an answer.
//
//     auto index = PatternIndex::build(pattern_file, bucket_index);
//     IndexAnswer answer;
//     if (index && index->lookup(sentence, previous_reply, botname, answer)) ...
//     else ...scan...
//
// Immutable after build: any number of threads may look up at once. The
// pattern file must stay open while the index is in use. A lookup that finds
// the file changed since the build (size or modification time) answers
// nothing and returns false; the caller then scans.
//
// BackgroundPatternIndex builds one on a thread of its own, so that a start
// does not wait for it: until it is ready the caller scans, with the same
// answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "compiler/compile.h"
#include "compiler/pattern_line.h"  // PreviousReply
#include "text/files.h"

namespace orven {

struct IndexAnswer {
  bool found = false;
  std::string pattern;            // the winner's pattern text, "" when none matched
  FilePos template_position = 0;  // of the winner's template line
};

class PatternIndex {
 public:
  // Reads the pattern file behind `pattern_file` (positioned reads; its stream
  // position is left alone) as the scan would read it through
  // `bucket_index`. Null, with the reason in `error`, when the file cannot be
  // read or is beyond what the tables describe (a pattern file of 1 TiB or
  // more, more than 16 million different that-conditions).
  // A set `cancel` ends the build early, with null.
  static std::unique_ptr<PatternIndex> build(std::FILE* pattern_file, const BucketIndex& bucket_index,
                                             std::string* error = nullptr, const std::atomic<bool>* cancel = nullptr);

  // The scan's answer for `sentence` with the bot's name `botname` (none:
  // name elements stay as written) into `answer`. False, with `answer`
  // untouched, when the pattern file changed since the build or cannot be
  // read; the caller then scans.
  bool lookup(std::string_view sentence, const PreviousReply& previous_reply, std::optional<std::string_view> botname,
              IndexAnswer& answer) const;

  // Pattern lines in the tables (lines with a template position; a line that
  // two regions read counts twice) and the heap bytes the index holds.
  std::size_t lines() const { return lines_; }
  std::size_t memory_bytes() const;

  // Public for the build's factory; use build().
  PatternIndex();
  ~PatternIndex();
  PatternIndex(const PatternIndex&) = delete;
  PatternIndex& operator=(const PatternIndex&) = delete;

 private:
  struct Tables;
  struct Region;
  struct NameLine;
  struct Lookup;
  struct Builder;

  int fd_ = -1;
  std::int64_t file_size_ = 0;
  std::int64_t mtime_seconds_ = 0;
  long mtime_nanoseconds_ = 0;
  std::size_t lines_ = 0;
  std::unique_ptr<Tables> tables_;
  std::vector<Region> regions_;              // 26 letters, then the other bucket
  std::string that_texts_;                   // every different that-condition, one after the other
  std::vector<std::uint64_t> that_offsets_;  // where condition id begins in that_texts_; id 0 is none

  bool file_unchanged() const;
  std::string_view that_text(std::uint32_t id) const;
  friend struct Lookup;
};

// A PatternIndex built on a thread of its own, from the moment of
// construction. The pattern file must stay open until this is destroyed;
// destruction stops the build and waits for the thread.
class BackgroundPatternIndex {
 public:
  BackgroundPatternIndex(std::FILE* pattern_file, const BucketIndex& bucket_index);
  ~BackgroundPatternIndex();
  BackgroundPatternIndex(const BackgroundPatternIndex&) = delete;
  BackgroundPatternIndex& operator=(const BackgroundPatternIndex&) = delete;

  // The index once it is built; null before, and for good when the file
  // could not be indexed. Any thread may ask.
  const PatternIndex* get() const { return ready_.load(std::memory_order_acquire); }

  // Waits until the build has ended; then returns get(). Only the owner
  // calls it, from one thread at a time.
  const PatternIndex* wait();

 private:
  void run(std::FILE* pattern_file, BucketIndex bucket_index);

  std::atomic<bool> cancel_{false};
  std::atomic<const PatternIndex*> ready_{nullptr};
  std::unique_ptr<PatternIndex> index_;  // written by the thread only, until it is joined
  std::thread thread_;
};

}  // namespace orven
