/*
 * Records where the source of each compiled category stands, and reads that record back to find
 * the source of a template position. During a compile, source lines pile up in a buffer and each
 * written category cuts its own text off the front, so lines and categories must arrive in source
 * order. Each category becomes one escaped, tab-separated line in a temporary file, which commit
 * finishes with an end line and renames into place. Loading insists on the header and the end
 * line, then sorts the entries for binary search.
 */
#include "compiler/source_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "compiler/compiled_format.h"
#include "text/strings.h"

namespace orven {
namespace {

constexpr std::string_view kHeader = "orven source map 1";
constexpr std::string_view kEnd = "end\t";

// Fields without raw tabs or line breaks let one line hold one category. The backslash is doubled
// so that a literal backslash followed by "t" does not read back as a tab.
void append_escaped(std::string& out, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Undoes append_escaped; false on an escape it never writes.
bool unescape(std::string_view field, std::string& out) {
  // A lone backslash at the end of the field also fails, since nothing follows it to name the
  // character.
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// The whole text must be the number: "12x", "-5", an empty field and a value too large for the
// type all fail.
template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  // Empty fields are kept, so n tabs give n + 1 fields. The views point into `line`.
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

long CategorySource::line_at(std::size_t offset) const {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset,
                                [](std::size_t o, const std::pair<std::size_t, long>& s) { return o < s.first; });
  return after == line_starts.begin() ? 0 : std::prev(after)->second;
}

void SourceFollower::begin_file() {
  raw_.clear();
  starts_.clear();
}

void SourceFollower::add_line(std::string_view line, long number) {
  starts_.emplace_back(raw_.size(), number);
  raw_ += line;
}

CategorySource SourceFollower::next_category(bool has_that) {
  CategorySource c;
  std::size_t pattern = raw_.find(kPatternOpen);
  if (pattern == npos) return c;
  std::size_t pattern_end = raw_.find(kPatternClose, pattern + kPatternOpen.size());
  std::size_t after = pattern_end == npos ? npos : pattern_end + kPatternClose.size();
  std::size_t that = npos;
  // The search runs over everything buffered, so without has_that a condition standing further on
  // could be taken for this category's.
  if (has_that && after != npos) {
    that = raw_.find(kThatOpen, after);
    std::size_t that_end = that == npos ? npos : raw_.find(kThatClose, that + kThatOpen.size());
    if (that_end != npos) {
      c.that = raw_.substr(that + kThatOpen.size(), that_end - that - kThatOpen.size());
      after = that_end + kThatClose.size();
    }
  }
  std::size_t templ = after == npos ? npos : raw_.find(kTemplateOpen, after);
  std::size_t templ_end = templ == npos ? npos : raw_.find(kTemplateClose, templ + kTemplateOpen.size());
  std::size_t end = templ_end == npos ? raw_.size() : templ_end + kTemplateClose.size();

  for (std::size_t i = 0; i < starts_.size(); ++i) {
    // Offsets become relative to the pattern tag. With starts 0, 40 and 80, the tag at 50 and the
    // end at 120, the line at 40 gets offset 0, the one at 80 gets 30, and the one at 0 is
    // dropped.
    bool last_before = starts_[i].first <= pattern && (i + 1 == starts_.size() || starts_[i + 1].first > pattern);
    if (last_before)
      c.line_starts.emplace_back(0, starts_[i].second);
    else if (starts_[i].first > pattern && starts_[i].first < end)
      c.line_starts.emplace_back(starts_[i].first - pattern, starts_[i].second);
  }
  if (pattern_end != npos) {
    const std::size_t from = pattern + kPatternOpen.size();
    c.pattern = raw_.substr(from, pattern_end - from);
  }
  if (templ_end != npos) {
    const std::size_t from = templ + kTemplateOpen.size();
    // Counted from the pattern tag like line_starts, so line_at(template_start + k) gives the line
    // of byte k of the template text.
    c.template_start = from - pattern;
    c.template_text = raw_.substr(from, templ_end - from);
  }
  c.pattern_line = c.line_at(0);
  if (c.that) c.that_line = c.line_at(that - pattern);
  if (templ != npos) c.template_line = c.line_at(templ - pattern);

  // What follows the category stays for the next one.
  std::vector<std::pair<std::size_t, long>> kept;
  // The same shift, now from `end`: a line that the category ends in the middle of still owns the
  // first bytes kept, so it gets offset 0.
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    bool last_before = starts_[i].first <= end && (i + 1 == starts_.size() || starts_[i + 1].first > end);
    if (last_before)
      kept.emplace_back(0, starts_[i].second);
    else if (starts_[i].first > end)
      kept.emplace_back(starts_[i].first - end, starts_[i].second);
  }
  raw_.erase(0, end);
  if (raw_.empty()) kept.clear();
  starts_ = std::move(kept);
  return c;
}

SourceMapWriter::~SourceMapWriter() {
  // A file still open here was never committed, so its temporary is removed.
  if (file_) {
    file_.reset();
    std::remove(temp_path_.c_str());
  }
}

bool SourceMapWriter::open(const std::string& path) {
  path_ = path;
  file_ = create_file_beside(path, temp_path_);
  if (!file_) {
    error_ = "cannot create the source map beside " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string header(kHeader);
  header += '\n';
  // A failed write is only remembered here; commit then reports it and skips the rename.
  write_failed_ = !write_text(file_.get(), header);
  return true;
}

void SourceMapWriter::file_begun(const std::string& path) {
  source_path_ = path;
  follower_.begin_file();
}

void SourceMapWriter::line_read(std::string_view line, long number) { follower_.add_line(line, number); }

void SourceMapWriter::category_written(const WrittenCategory& category) {
  // The follower moves on even when no file is open, so that its buffer stays in step with the
  // categories.
  CategorySource source = follower_.next_category(category.pattern_line.find(kThatOpen) != std::string_view::npos);
  if (!file_) return;
  std::string line = std::to_string(category.template_position) + '\t';
  append_escaped(line, source_path_);
  line += '\t' + std::to_string(source.pattern_line) + '\t';
  append_escaped(line, source.pattern);
  // A missing condition leaves out the fifth field, which keeps it apart from an empty one.
  if (source.that) {
    line += '\t';
    append_escaped(line, *source.that);
  }
  line += '\n';
  if (!write_text(file_.get(), line)) write_failed_ = true;
}

bool SourceMapWriter::commit(FilePos template_size) {
  if (!file_) {
    if (error_.empty()) error_ = "the source map was not opened";
    return false;
  }
  std::string end(kEnd);
  end += std::to_string(template_size) + '\n';
  // The data is flushed and synced before the rename, so that the final name does not come to
  // stand for contents still unwritten.
  bool ok = !write_failed_ && write_text(file_.get(), end) && std::fflush(file_.get()) == 0 &&
            fsync(fileno(file_.get())) == 0;
  // The close comes first in the expression so that it runs even after a failed write.
  ok = file_.reset() && ok;
  ok = ok && std::rename(temp_path_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    error_ = "cannot write the source map " + path_ + ": " + std::strerror(errno);
    std::remove(temp_path_.c_str());
  }
  return ok;
}

bool SourceMap::load(const std::string& path, FilePos template_size, std::string* error) {
  entries_.clear();
  auto fail = [&](const std::string& why) {
    entries_.clear();
    if (error) *error = why;
    return false;
  };
  File f(path, "re");
  if (!f) return fail("cannot open " + path + ": " + std::strerror(errno));
  LineReader lines(f.get());
  std::string_view line;
  if (!lines.next(line) || line != kHeader) return fail(path + " is not a source map");
  long number = 1;
  bool ended = false;
  while (lines.next(line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (ended) return fail(where + ": text after the end line");
    if (line.starts_with(kEnd)) {
      FilePos written_for = 0;
      if (!parse_number(line.substr(kEnd.size()), written_for)) return fail(where + ": malformed end line");
      // A negative template_size skips this comparison.
      if (template_size >= 0 && written_for != template_size)
        return fail(path + " was written for another compile (template file of " + std::to_string(written_for) +
                    " bytes, not " + std::to_string(template_size) + ")");
      ended = true;
      continue;
    }
    std::vector<std::string_view> fields = split_tabs(line);
    if (fields.size() != 4 && fields.size() != 5) return fail(where + ": malformed line");
    std::pair<FilePos, SourceLocation> entry;
    SourceLocation& location = entry.second;
    if (!parse_number(fields[0], entry.first) || !unescape(fields[1], location.file) ||
        !parse_number(fields[2], location.line) || !unescape(fields[3], location.pattern))
      return fail(where + ": malformed line");
    if (fields.size() == 5) {
      location.that.emplace();
      if (!unescape(fields[4], *location.that)) return fail(where + ": malformed line");
    }
    entries_.push_back(std::move(entry));
  }
  if (!ended) return fail(path + " has no end line: it was not written to the end");
  // Stable, so among entries with equal positions find returns the one written first.
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

// Only the exact position counts; any other gives null. The pointer leads into entries_, which the
// next load clears.
const SourceLocation* SourceMap::find(FilePos template_position) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), template_position,
                             [](const auto& entry, FilePos p) { return entry.first < p; });
  return at != entries_.end() && at->first == template_position ? &at->second : nullptr;
}

}  // namespace orven
