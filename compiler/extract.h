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

#include "compiler/messages.h"
#include "compiler/structure.h"
#include "text/files.h"

namespace orven {

// Where one compile writes, and where it reports.
struct CompileTarget {
  std::FILE* unsorted_file = nullptr;
  std::FILE* template_file = nullptr;
  FilePos template_offset = 0;  // the template file's size so far
  MessageSink console;          // progress: "Adding %s..." and "Added.\n"
  MessageSink diagnostics;      // one line saying why a compile failed
  StructureState structure;     // the structure checker's state, for the whole compile
};

// Compiles the source file at `path`. Returns 1 when it was compiled or cannot
// be opened (it is then skipped), 0 when it is malformed: a tag out of place,
// an element left open at the end of the file, or a pattern and a template out
// of step. The reason goes to `target.diagnostics` as "path:line: what". A
// path that names no regular file (a directory, FIFO, device) fails as
// "path: not a regular file". Lines longer than the text limit are cut there.
int compile_source_file(CompileTarget& target, const std::string& path);

}  // namespace orven
