// Substitution files: search-and-replace lists applied to the user's input
// (the substitute file) and to the content of person elements.
//
// One entry a line: the search text between the first and second apostrophe,
// the replacement between the third and fourth; "#" starts a comment; lines
// with fewer than four apostrophes are skipped. The search text is upper-cased
// and the text is upper-cased with its apostrophes turned into grave accents,
// so "DON`T" in a file matches "don't" typed. The text gets a blank at each
// end before the entries run (the blank at the end stays), so " WORD "
// matches a first and a last word too.
//
// The search text, the replacement and the text are composed to Unicode's
// normal form C, so that canonically equivalent spellings meet: " CAFÉ "
// matches "café" typed with a precomposed "é" and typed as "e" followed by a
// combining accent. Texts made only of ASCII are not changed by it.
//
// An entry with an empty search text is skipped. An entry whose replacement
// re-creates its search text would never stop: each entry makes at most
// kSubstitutionLimit replacements a call, and never lets the text grow past
// the engine's text limit.
//
// SubstitutionFile keeps a file's entries parsed: it reads them once and again
// only when the file's size or modification time has changed, with the same
// results as reading the file on every call. It may be applied from several
// threads at once.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "text/files.h"

namespace orven {

inline constexpr std::size_t kSubstitutionLimit = 16384;

class SubstitutionFile {
 public:
  SubstitutionFile() = default;
  SubstitutionFile(const SubstitutionFile&) = delete;
  SubstitutionFile& operator=(const SubstitutionFile&) = delete;

  // Opens the file at `path` for reading (closing any earlier one); false
  // when it cannot be opened, which leaves none open.
  bool open(const std::string& path);
  // Keeps `file`, opened for reading by the caller, the same way.
  bool adopt(File file);
  void close();
  bool is_open() const { return static_cast<bool>(file_); }

  // Applies the file's entries to `text`, as reading the file from its start
  // would: the text stays exactly as it was when no file is open.
  void apply(std::string& text) const;

 private:
  struct Entries;
  std::shared_ptr<const Entries> current() const;

  File file_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Entries> entries_;  // as last parsed, with the file's stamp then
};

}  // namespace orven
