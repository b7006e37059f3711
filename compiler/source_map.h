// Source map: where each compiled category came from. When the setting
// `sourcemapfile` names it, the compile writes it beside the compiled files,
// which stay byte for byte what they are without it; a trace reads it to name
// the source file and line of a winning category by its template position.
//
// Format, one text line a category, in the order of the template file:
//   "orven source map 1\n"                    the first line
//   "P\tFILE\tLINE\tPATTERN\n"                a category without a that-condition
//   "P\tFILE\tLINE\tPATTERN\tTHAT\n"          a category with one
//   "end\tT\n"                                the last line, written last
// P is the category's template position (the N of its "<tpos=N>"), FILE the
// source file as the source list names it behind the bot folder's prefix
// (the compile tool's and the engine's compile write the same), LINE the line
// of its "<pattern>" tag, PATTERN and THAT the texts between their tags as
// written in the source, line breaks removed. T is the size of the template
// file the map belongs to, so that a map left from another compile is
// noticed. In fields, a backslash, tab, line feed and carriage return are
// written "\\", "\t", "\n" and "\r".
//
// Also here: SourceFollower, which recovers each category's source text from
// what a compile reads, for the map and for the check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/extract.h"
#include "text/files.h"

namespace orven {

// A compiled category's source: the file, the line, the pattern and the
// that-condition as written.
struct SourceLocation {
  std::string file;
  long line = 0;
  std::string pattern;
  std::optional<std::string> that;
};

// A category's source text as the compile read it, line breaks removed.
// Offsets counted from its "<pattern>" tag map to source lines through
// `line_at`.
struct CategorySource {
  long pattern_line = 0;  // 0 when the tag was not found
  long that_line = 0;
  long template_line = 0;
  std::string pattern;              // between <pattern> and </pattern>
  std::optional<std::string> that;  // between <that> and </that>
  std::string template_text;        // between <template> and </template>
  std::size_t template_start = 0;   // offset of template_text in `text`
  std::string text;                 // the source from <pattern> through </template>, line breaks removed
  std::vector<std::pair<std::size_t, long>> line_starts;  // (offset in text, line number), ascending

  // The source line of the byte at `offset` of `text`.
  long line_at(std::size_t offset) const;
};

// Follows a compile's reading of one source file and cuts each category's
// source text out of it, in the order the compile writes the categories.
class SourceFollower {
 public:
  void begin_file();
  void add_line(std::string_view line, long number);
  // The source of the next category; `has_that` tells whether its pattern
  // line holds a that-condition. Called when the compile writes it.
  CategorySource next_category(bool has_that);

 private:
  std::string raw_;  // what was read since the last category, line breaks removed
  std::vector<std::pair<std::size_t, long>> starts_;
};

// Writes a source map while a compile runs: a listener of the compile that
// writes to a new file beside the map's path and puts it in place only when
// commit() is called; otherwise the new file is removed and an existing map
// is left as it was.
class SourceMapWriter : public CompileListener {
 public:
  SourceMapWriter() = default;
  SourceMapWriter(const SourceMapWriter&) = delete;
  SourceMapWriter& operator=(const SourceMapWriter&) = delete;
  ~SourceMapWriter() override;

  // Creates the new file beside `path`; false with `error()` set when it cannot.
  bool open(const std::string& path);
  // Finishes the map of a compile whose template file has `template_size`
  // bytes and renames it over `path`; false with `error()` set when it cannot.
  bool commit(FilePos template_size);
  const std::string& error() const { return error_; }

  void file_begun(const std::string& path) override;
  void line_read(std::string_view line, long number) override;
  void category_written(const WrittenCategory& category) override;

 private:
  std::string path_;
  std::string temp_path_;
  File file_;
  bool write_failed_ = false;
  std::string source_path_;
  SourceFollower follower_;
  std::string error_;
};

// A source map read into memory.
class SourceMap {
 public:
  // Reads the map at `path`. False, with the reason in `*error` when given,
  // when it cannot be read or is malformed, and when `template_size` is not
  // negative and differs from the size the map was written for.
  bool load(const std::string& path, FilePos template_size = -1, std::string* error = nullptr);
  // The source of the category whose template line starts at
  // `template_position`, or null when the map does not know it.
  const SourceLocation* find(FilePos template_position) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<FilePos, SourceLocation>> entries_;  // by template position
};

}  // namespace orven
