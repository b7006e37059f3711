#include "compiler/extract.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "compiler/compiled_format.h"
#include "compiler/normalize.h"
#include "compiler/pattern_line.h"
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
  constexpr std::pair<std::int32_t, std::string_view> kElements[] = {{kNestTemplate, kTemplateOpen},
                                                                     {kNestThat, kThatOpen},
                                                                     {kNestPattern, kPatternOpen},
                                                                     {kNestCategory, kCategoryOpen}};
  for (const auto& [value, name] : kElements)
    if (nesting & value) return name.data();
  return nesting > (kNestRoot | kNestTopic) ? "an element" : nullptr;
}

// The elements of a category whose opening line a fault may point back to,
// innermost first, by their nesting bit.
struct OpenedElement {
  std::int32_t bit;
  std::size_t slot;
  std::string_view name;
};
constexpr OpenedElement kLineElements[] = {
    {kNestTemplate, 0, kTemplateOpen}, {kNestThat, 1, kThatOpen}, {kNestPattern, 2, kPatternOpen}};
// An element's text joined from several lines is rewritten whole with each
// line up to this length, far beyond what any reader of the compiled files
// takes (kPatternLineMax), so that every element up to it compiles as it
// always has; the text of a longer one is kept as far as this and followed
// by a window of kJoinWindow bytes (see join_long).
constexpr std::size_t kJoinedTextMax = 64 * kPatternLineMax;
constexpr std::size_t kJoinWindow = 256;

// The state of one source file's compile.
class SourceCompile {
 public:
  SourceCompile(CompileTarget& target, const std::string& path, std::FILE* source, long first_line)
      : target_(target), path_(path), lines_(source), structure_(target.structure), line_number_(first_line - 1) {}

  bool run();

 private:
  bool read_look_ahead();
  bool compile_pattern();
  bool compile_template();
  bool finish();
  bool join_until(std::string_view closing, std::string_view element);
  bool join_long(std::string_view closing, std::string_view element);
  bool fail(long line, const std::string& what);
  void write_unsorted(std::string_view text);
  void write_template(std::string_view text);

  CompileTarget& target_;
  const std::string& path_;
  LineReader lines_;
  StructureState& structure_;
  std::string current_;     // the text being compiled
  std::string look_ahead_;  // the line after it, as read
  std::string carried_;     // what followed the element compiled last, for the next pass
  bool last_pass_ = false;  // no line is left behind look_ahead_
  long line_number_ = 0;    // of the last line read
  long current_line_ = 0;   // of the last line whose text is in current_
  long pattern_count_ = 0;
  long template_count_ = 0;
  std::string pattern_line_;  // the pattern line written last, without its end
  int write_error_ = 0;       // the system's reason of the first write that failed
  long opened_on_[3] = {};    // the line where each of kLineElements last opened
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
  const std::int32_t before = structure_.nesting;
  if (!check_structure(look_ahead_, structure_, &tag)) {
    // A tag out of place behind a pattern, that or template left open on an
    // earlier line: the mistake is the missing closing tag, so the author is
    // sent to the line where that element opened.
    for (const OpenedElement& e : kLineElements)
      if ((before & e.bit) && (structure_.nesting & e.bit) && opened_on_[e.slot] > 0)
        return fail(opened_on_[e.slot], std::string(e.name) + " is never closed: tag " + std::string(tag) +
                                            " on line " + std::to_string(line_number_) + " is out of place");
    return fail(line_number_, "tag " + std::string(tag) + " is out of place");
  }
  for (const OpenedElement& e : kLineElements)
    if ((structure_.nesting & e.bit) && !(before & e.bit)) opened_on_[e.slot] = line_number_;
  return true;
}

bool SourceCompile::join_until(std::string_view closing, std::string_view element) {
  if (current_.find(closing) != npos) return true;
  for (;;) {
    if (last_pass_) return fail(line_number_, "end of file inside " + std::string(element));
    if (current_.size() + look_ahead_.size() > kJoinedTextMax) return join_long(closing, element);
    current_ += look_ahead_;
    current_line_ = line_number_;
    normalize_tags(current_);
    if (!read_look_ahead()) return false;
    if (current_.find(closing) != npos) return true;
  }
}

// Past kJoinedTextMax the text is longer than any reader of the compiled
// files takes (a pattern line is read to kPatternLineMax, a template line to
// the text limit), so its first part is kept as it stands and only a short
// window behind it is rewritten and searched with each line read: time
// stays linear in the element's length and memory bounded, and the line
// written holds that first part and the window up to the closing tag.
bool SourceCompile::join_long(std::string_view closing, std::string_view element) {
  const std::size_t split = current_.size() > kJoinWindow ? current_.size() - kJoinWindow : 0;
  std::string window = current_.substr(split);
  current_.resize(split);
  for (;;) {
    if (last_pass_) return fail(line_number_, "end of file inside " + std::string(element));
    window += look_ahead_;
    current_line_ = line_number_;
    normalize_tags(window);
    if (!read_look_ahead()) return false;
    if (window.find(closing) != npos) break;
    if (window.size() > kJoinWindow) window.erase(0, window.size() - kJoinWindow);
  }
  current_ += window;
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

bool SourceCompile::run() {
  send(target_.console, "Adding " + path_ + "...");
  if (!read_look_ahead()) return false;
  current_.swap(look_ahead_);
  current_line_ = line_number_;
  bool no_lines_left = last_pass_;
  last_pass_ = false;

  for (;;) {
    // After the file's last line a pass still runs while a carried text holds
    // a whole element, so a category on the last line is not lost.
    if (no_lines_left) {
      look_ahead_.clear();
      last_pass_ = true;
    } else if (!read_look_ahead()) {
      return false;
    }
    no_lines_left = last_pass_;
    normalize_tags(current_);
    if (!compile_pattern() || !compile_template()) return false;
    current_ = carried_ + look_ahead_;
    carried_.clear();
    current_line_ = line_number_;
    if (last_pass_ && current_.find(kPatternOpen) == npos && current_.find(kTemplateOpen) == npos) break;
  }
  return finish();
}

// A pattern (and that-condition) that begins in current_: joined up to its
// closing tag and written to the unsorted file; what follows the closing tag
// is carried to the next pass.
bool SourceCompile::compile_pattern() {
  std::string_view closing;
  if ((current_.find(kPatternOpen) != npos && current_.find(kThatOpen) != npos) || look_ahead_.find(kThatOpen) != npos)
    closing = kThatClose;
  else if (current_.find(kPatternOpen) != npos)
    closing = kPatternClose;
  if (closing.empty()) return true;
  if (!join_until(closing, closing == kThatClose ? kThatOpen : kPatternOpen)) return false;
  ++pattern_count_;
  std::size_t end = current_.find(closing) + closing.size();
  carried_.assign(current_, end);
  current_.resize(end);
  replace_first(current_, kPatternOpen, "");
  replace_first(current_, kPatternClose, "");
  write_unsorted(current_);
  if (target_.listener) pattern_line_ = current_;
  return true;
}

// A template that begins in current_: joined up to its closing tag, written
// to the template file, and its position behind the pattern line.
bool SourceCompile::compile_template() {
  if (current_.find(kTemplateOpen) == npos) return true;
  if (!join_until(kTemplateClose, kTemplateOpen)) return false;
  FilePos offset = target_.template_offset;
  ++template_count_;
  if (template_count_ != pattern_count_)
    return fail(current_line_,
                template_count_ > pattern_count_ ? "template without a pattern" : "pattern without a template");
  current_.resize(current_.find(kTemplateClose) + kTemplateClose.size());
  carried_.clear();
  replace_first(current_, kTemplateOpen, "");
  current_ += '\n';
  write_template(current_);
  write_unsorted(std::string(kTpos) + std::to_string(offset) + std::string(kTagEnd) + "\n");
  if (target_.listener)
    target_.listener->category_written(
        {pattern_line_, std::string_view(current_).substr(0, current_.size() - kTemplateClose.size() - 1), offset});
  return true;
}

// The end of the file: every category whole and closed, the file's end
// marker written.
bool SourceCompile::finish() {
  if (pattern_count_ != template_count_) return fail(line_number_, "pattern without a template at the end of the file");
  // An open category would carry its flags into the next file, whose first
  // pattern would then be rejected there.
  if (const char* open = open_element(structure_.nesting))
    return fail(line_number_, std::string("end of file inside ") + open);
  write_template(kEndOfFile);
  if (write_error_ != 0)
    return fail(line_number_, std::string("cannot write the compiled files: ") + std::strerror(write_error_));
  send(target_.console, "Added.\n");
  return true;
}

}  // namespace

bool compile_source_file(CompileTarget& target, const std::string& path, const std::string& open_path,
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
    return false;
  }
  // Only a source that does not exist is skipped: one that cannot be opened
  // (no descriptor left, no permission) would compile as if it were empty.
  if (source.status == OpenStatus::missing) {
    if (stamps) stamps->push_back({});
    return true;
  }
  if (!source.file) {
    send(target.diagnostics, "orven: " + path + ": cannot be opened: " + open_failure_text(source) + "\n");
    return false;
  }
  const FileStamp before = stamp_open_file(source.file.get());
  const bool compiled = compile_source_stream(target, path, source.file.get(), 1);
  if (stamps) stamps->push_back(stamp_open_file(source.file.get()) == before ? before : FileStamp{true, -1, -1});
  return compiled;
}

bool compile_source_stream(CompileTarget& target, const std::string& path, std::FILE* source, long first_line) {
  if (target.listener) target.listener->file_begun(path);
  SourceCompile compile(target, path, source, first_line);
  return compile.run();
}

}  // namespace orven
