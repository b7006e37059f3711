// Category extraction: compiles one markup source file into pattern lines
// (to the unsorted scratch file) and template lines (to the template file).
//
// Formats written:
//   pattern line:  the pattern text, then "<that>"..."</that>" for a category
//                  with a that, then "<tpos=N>\n", N being the byte offset of
//                  the template line in the template file ("0" for the first).
//   template line: the template text, then "</template>\n".
//   after each source file's template lines: "<end of file>\n".
// Line breaks inside an element vanish without a blank in their place.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/messages.h"
#include "compiler/structure.h"
#include "text/files.h"

namespace orven {

class TextOverlay;

// A category as it was written: its pattern line without "<tpos=N>\n", its
// template line without "</template>\n", and N.
struct WrittenCategory {
  std::string_view pattern_line;
  std::string_view template_text;
  FilePos template_position = 0;
};

// Told what a compile reads and writes, for the tools that follow a category
// back to its source (the source map, the check). Every call is optional.
class CompileListener {
 public:
  virtual ~CompileListener() = default;
  // A source file was opened; its lines follow.
  virtual void file_begun(const std::string& /*path*/) {}
  // Each line of the source file as read, without its line end.
  virtual void line_read(std::string_view /*line*/, long /*number*/) {}
  virtual void category_written(const WrittenCategory& /*category*/) {}
  // The compile of the file failed at `line` for the reason `what`.
  virtual void compile_failed(long /*line*/, const std::string& /*what*/) {}
};

// Where one compile writes, and where it reports.
struct CompileTarget {
  std::FILE* unsorted_file = nullptr;
  std::FILE* template_file = nullptr;
  FilePos template_offset = 0;  // the template file's size so far
  MessageSink console;          // progress: "Adding %s..." and "Added.\n"
  MessageSink diagnostics;      // one line saying why a compile failed
  StructureState structure;     // the structure checker's state, for the whole compile
  CompileListener* listener = nullptr;
  const TextOverlay* overlay = nullptr;  // source texts read in place of the files; may be null
};

// Compiles the source file at `path`. Returns true when it was compiled or does
// not exist (it is then skipped), false when it is malformed: a tag out of place,
// an element left open at the end of the file, or a pattern and a template out
// of step. The reason goes to `target.diagnostics` as "path:line: what". A
// path that names no regular file (a directory, FIFO, device) fails as
// "path: not a regular file". Lines longer than the text limit are cut there.
// The file is opened at `open_path` (`path` taken from the bot's base folder)
// when given; its stamp as reading began goes to `stamps` when not null, one
// entry a call. A file whose stamp changed while it was read is recorded as
// never read, so that it counts as changed since.
bool compile_source_file(CompileTarget& target, const std::string& path, const std::string& open_path = {},
                         std::vector<FileStamp>* stamps = nullptr);

// Compiles the rest of a source file already open at `source`, whose next
// line is line `first_line` of `path`, from the checker's state as it stands.
// The check uses it to go on past a fault.
bool compile_source_stream(CompileTarget& target, const std::string& path, std::FILE* source, long first_line);

}  // namespace orven
