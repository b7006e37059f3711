#include "compiler/extract.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "compiler/compiled_format.h"
#include "compiler/normalize.h"
#include "compiler/structure.h"
#include "text/overlay.h"
#include "text/strings.h"

namespace orven {
namespace {

// The innermost element that a file's final nesting value leaves open, or
// null when nothing is open.
const char* open_element(std::int32_t nesting) {
  // A root or topic left open harms nothing; an open category would leave its
  // flags to the next file, and an open pattern or template loses a category.
  constexpr std::pair<std::int32_t, const char*> kElements[] = {
      {32, "<template>"}, {16, "<that>"}, {8, "<pattern>"}, {4, "<category>"}};
  for (const auto& [value, name] : kElements)
    if (nesting & value) return name;
  return nesting > 3 ? "an element" : nullptr;
}

// The state of one source file's compile.
class SourceCompile {
 public:
  SourceCompile(CompileTarget& target, const std::string& path, std::FILE* source, long first_line)
      : target_(target), path_(path), lines_(source), structure_(target.structure), line_number_(first_line - 1) {}

  int run();

 private:
  bool read_look_ahead();
  bool join_until(std::string_view closing, std::string_view element);
  bool fail(long line, const std::string& what);
  void write_unsorted(std::string_view text);
  void write_template(std::string_view text);

  CompileTarget& target_;
  const std::string& path_;
  LineReader lines_;
  StructureState& structure_;
  std::string current_;     // the text being compiled
  std::string look_ahead_;  // the line after it, as read
  bool last_pass_ = false;  // no line is left behind look_ahead_
  long line_number_ = 0;    // of the last line read
  long current_line_ = 0;   // of the last line whose text is in current_
  long pattern_count_ = 0;
  long template_count_ = 0;
  std::string pattern_line_;  // the pattern line written last, without its end
  int write_error_ = 0;       // the system's reason of the first write that failed
};

bool SourceCompile::fail(long line, const std::string& what) {
  send(target_.diagnostics, "orven: " + path_ + ":" + std::to_string(line) + ": " + what + "\n");
  if (target_.listener) target_.listener->compile_failed(line, what);
  return false;
}

// Reads the next line into look_ahead_ and tests it; false when it is rejected.
bool SourceCompile::read_look_ahead() {
  std::string_view line;
  if (!lines_.next(line)) {
    if (lines_.failed())
      return fail(line_number_ + 1, std::string("cannot be read: ") +
                                        (lines_.error_number() ? std::strerror(lines_.error_number()) : "read error"));
    look_ahead_.clear();
    last_pass_ = true;
    return true;
  }
  ++line_number_;
  look_ahead_.assign(line);
  if (target_.listener) target_.listener->line_read(look_ahead_, line_number_);
  std::string_view tag;
  if (!check_structure(look_ahead_, structure_, &tag))
    return fail(line_number_, "tag " + std::string(tag) + " is out of place");
  return true;
}

bool SourceCompile::join_until(std::string_view closing, std::string_view element) {
  while (current_.find(closing) == npos) {
    if (last_pass_) return fail(line_number_, "end of file inside " + std::string(element));
    current_ += look_ahead_;
    current_line_ = line_number_;
    normalize_tags(current_);
    if (!read_look_ahead()) return false;
  }
  return true;
}

// A write that fails (a full disk) is remembered; the file's compile then
// fails at its end rather than leaving a knowledge base with holes.
void SourceCompile::write_unsorted(std::string_view text) {
  errno = 0;
  if (!write_text(target_.unsorted_file, text) && write_error_ == 0) write_error_ = errno ? errno : EIO;
}

void SourceCompile::write_template(std::string_view text) {
  errno = 0;
  if (!write_text(target_.template_file, text) && write_error_ == 0) write_error_ = errno ? errno : EIO;
  target_.template_offset += static_cast<FilePos>(text.size());
}

int SourceCompile::run() {
  send(target_.console, "Adding " + path_ + "...");
  if (!read_look_ahead()) return 0;
  current_.swap(look_ahead_);
  current_line_ = line_number_;
  bool no_lines_left = last_pass_;
  last_pass_ = false;

  std::string carried;
  for (;;) {
    // After the file's last line a pass still runs while a carried text holds
    // a whole element, so a category on the last line is not lost.
    if (no_lines_left) {
      look_ahead_.clear();
      last_pass_ = true;
    } else if (!read_look_ahead()) {
      return 0;
    }
    no_lines_left = last_pass_;
    normalize_tags(current_);

    std::string_view closing;
    if ((current_.find("<pattern>") != npos && current_.find("<that>") != npos) || look_ahead_.find("<that>") != npos)
      closing = "</that>";
    else if (current_.find("<pattern>") != npos)
      closing = "</pattern>";
    if (!closing.empty()) {
      if (!join_until(closing, closing == "</that>" ? "<that>" : "<pattern>")) return 0;
      ++pattern_count_;
      std::size_t end = current_.find(closing) + closing.size();
      carried.assign(current_, end);
      current_.resize(end);
      replace_first(current_, "<pattern>", "");
      replace_first(current_, "</pattern>", "");
      write_unsorted(current_);
      if (target_.listener) pattern_line_ = current_;
    }

    if (current_.find("<template>") != npos) {
      if (!join_until("</template>", "<template>")) return 0;
      FilePos offset = target_.template_offset;
      ++template_count_;
      if (template_count_ != pattern_count_) {
        fail(current_line_,
             template_count_ > pattern_count_ ? "template without a pattern" : "pattern without a template");
        return 0;
      }
      current_.resize(current_.find(kTemplateClose) + kTemplateClose.size());
      carried.clear();
      replace_first(current_, "<template>", "");
      current_ += '\n';
      write_template(current_);
      write_unsorted(std::string(kTpos) + std::to_string(offset) + ">\n");
      if (target_.listener)
        target_.listener->category_written(
            {pattern_line_, std::string_view(current_).substr(0, current_.size() - 12), offset});
    }

    current_ = carried + look_ahead_;
    carried.clear();
    current_line_ = line_number_;
    if (last_pass_ && current_.find("<pattern>") == npos && current_.find("<template>") == npos) break;
  }
  if (pattern_count_ != template_count_) {
    fail(line_number_, "pattern without a template at the end of the file");
    return 0;
  }
  // An open category would carry its flags into the next file, whose first
  // pattern would then be rejected there.
  if (const char* open = open_element(structure_.nesting)) {
    fail(line_number_, std::string("end of file inside ") + open);
    return 0;
  }
  write_template(kEndOfFile);
  if (write_error_ != 0) {
    fail(line_number_, std::string("cannot write the compiled files: ") + std::strerror(write_error_));
    return 0;
  }
  send(target_.console, "Added.\n");
  return 1;
}

}  // namespace

int compile_source_file(CompileTarget& target, const std::string& path, const std::string& open_path,
                        std::vector<FileStamp>* stamps) {
  target.structure.nesting = 0;
  const std::string& where = open_path.empty() ? path : open_path;
  Opened source;
  if (overlaid(target.overlay, where)) {
    source.file = open_overlaid(target.overlay, where);
    source.status = source.file ? OpenStatus::opened : OpenStatus::failed;
    source.error_number = source.file ? 0 : errno;
  } else {
    source = open_regular(where, "r");
  }
  if (source.status == OpenStatus::not_regular) {
    // A FIFO would keep the compile waiting, a directory compile as nothing.
    send(target.diagnostics, "orven: " + path + ": not a regular file\n");
    return 0;
  }
  // Only a source that does not exist is skipped: one that cannot be opened
  // (no descriptor left, no permission) would compile as if it were empty.
  if (source.status == OpenStatus::missing) {
    if (stamps) stamps->push_back({});
    return 1;
  }
  if (!source.file) {
    send(target.diagnostics, "orven: " + path + ": cannot be opened: " + open_failure_text(source) + "\n");
    return 0;
  }
  const FileStamp before = stamp_open_file(source.file.get());
  const int compiled = compile_source_stream(target, path, source.file.get(), 1);
  if (stamps) stamps->push_back(stamp_open_file(source.file.get()) == before ? before : FileStamp{true, -1, -1});
  return compiled;
}

int compile_source_stream(CompileTarget& target, const std::string& path, std::FILE* source, long first_line) {
  if (target.listener) target.listener->file_begun(path);
  SourceCompile compile(target, path, source, first_line);
  return compile.run();
}

}  // namespace orven
