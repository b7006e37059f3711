/*
 * Lets texts held in memory stand in for files on disk. Storing and looking up go through the same
 * normalised key, and the readers turn to the disk only when the overlay is null or has no entry.
 */
#include "text/overlay.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orven {

// A relative path is taken from the working folder at the time of the call, so changing that
// folder changes its key.
std::string TextOverlay::key_of(const std::string& path) {
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return (failed ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

void TextOverlay::set(const std::string& path, std::string text) { texts_[key_of(path)] = std::move(text); }

void TextOverlay::erase(const std::string& path) { texts_.erase(key_of(path)); }

const std::string* TextOverlay::find(const std::string& path) const {
  if (texts_.empty()) return nullptr;
  auto it = texts_.find(key_of(path));
  return it == texts_.end() ? nullptr : &it->second;
}

File open_overlaid(const TextOverlay* overlay, const std::string& path) {
  if (const std::string* text = overlay ? overlay->find(path) : nullptr) {
    // An empty buffer reads as an empty file: fmemopen wants at least a byte.
    static const char kNothing[1] = {'\0'};
    if (text->empty()) {
      File empty(fmemopen(const_cast<char*>(kNothing), 1, "r"));
      // Consumes the one placeholder byte, so that the caller's first read meets the end of the
      // file.
      if (empty) std::fgetc(empty.get());
      return empty;
    }
    // The stream reads the stored string in place, so the entry must not be replaced or erased
    // while the stream is open.
    return File(fmemopen(const_cast<char*>(text->data()), text->size(), "r"));
  }
  return File(path, "r");
}

std::string read_overlaid(const TextOverlay* overlay, const std::string& path) {
  if (const std::string* text = overlay ? overlay->find(path) : nullptr) return *text;
  std::string text;
  File f(path, "r");
  if (!f) return text;
  char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) text.append(block, n);
  return text;
}

bool overlaid(const TextOverlay* overlay, const std::string& path) { return overlay && overlay->find(path); }

}  // namespace orven
