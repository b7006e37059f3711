// Text overlay: texts that stand in for files on disk, by path, so that a
// reader (the check, a compile) can work on an editor's unsaved buffers.
//
// A reader that is handed an overlay opens every file through
// open_overlaid: a path the overlay holds reads the overlay's text, any
// other path the file on disk. Paths are compared absolute, with "." and
// ".." resolved lexically. The overlay must outlive the streams it opened.
#pragma once

#include <map>
#include <string>

#include "text/files.h"

namespace orven {

class TextOverlay {
 public:
  // Makes `text` stand in for the file at `path`.
  void set(const std::string& path, std::string text);
  // Drops the text that stands in for `path`, if any.
  void erase(const std::string& path);
  // The text that stands in for `path`, or null.
  const std::string* find(const std::string& path) const;
  bool empty() const { return texts_.empty(); }

  // `path` as the overlay keys it: absolute and lexically normal.
  static std::string key_of(const std::string& path);

 private:
  std::map<std::string, std::string> texts_;
};

// Opens `path` for reading: a stream over the overlay's text when `overlay`
// (may be null) holds one for it, else the file ("r", closed on exec). Empty
// when neither opens.
File open_overlaid(const TextOverlay* overlay, const std::string& path);

// The whole text of `path`, from `overlay` (may be null) when it holds one,
// else from the file; "" when neither opens.
std::string read_overlaid(const TextOverlay* overlay, const std::string& path);

// Whether `overlay` (may be null) holds a text for `path`.
bool overlaid(const TextOverlay* overlay, const std::string& path);

}  // namespace orven
