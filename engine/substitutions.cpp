#include "engine/substitutions.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// One entry's fields from a line: false when the line holds fewer than four
// apostrophes in front of its first "#". Both are composed, as the text is.
bool parse_entry(std::string_view line, std::string& search, std::string& replacement) {
  line = line.substr(0, line.find('#'));
  std::size_t quote[4];
  std::size_t from = 0;
  for (int found = 0; found < 4; ++found) {
    std::size_t q = line.find('\'', from);
    if (q == std::string_view::npos) return false;
    quote[found] = q;
    from = q + 1;
  }
  search.assign(line.substr(quote[0] + 1, quote[1] - quote[0] - 1));
  utf8::to_upper(search);
  utf8::compose(search);
  replacement.assign(line.substr(quote[2] + 1, quote[3] - quote[2] - 1));
  utf8::compose(replacement);
  return true;
}

// The text upper-cased and composed, apostrophes turned into grave accents,
// between the two blanks. Composed like the entries, a letter typed as a base
// and a combining accent meets an entry that holds it typed whole, and the
// other way round.
std::string working_text(std::string& text) {
  utf8::to_upper(text);
  utf8::compose(text);
  std::replace(text.begin(), text.end(), '\'', '`');
  // Room for the blank on each side within the text limit.
  if (text.size() > kTextMax - 2) text.resize(kTextMax - 2);
  std::string working;
  working.reserve(kTextMax + 1);
  working += ' ';
  working += text;
  working += ' ';
  return working;
}

}  // namespace

struct SubstitutionFile::Entries {
  struct Entry {
    std::string search, replacement;
  };
  std::vector<Entry> entries;
  // The file when it was parsed; a regular file with another size or
  // modification time is parsed again. Other files are read on every call.
  bool regular = false;
  off_t size = 0;
  timespec mtime{};
};

bool SubstitutionFile::open(const std::string& path) { return adopt(File(path, "r")); }

bool SubstitutionFile::adopt(File file) {
  close();
  if (!file) return false;
  std::lock_guard lock(mutex_);
  file_ = std::move(file);
  return true;
}

void SubstitutionFile::close() {
  std::lock_guard lock(mutex_);
  entries_.reset();
  file_.reset();
}

std::shared_ptr<const SubstitutionFile::Entries> SubstitutionFile::current() const {
  std::lock_guard lock(mutex_);
  if (!file_) return nullptr;
  struct stat st;
  bool stamped = fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode);
  if (stamped && entries_ && entries_->regular && entries_->size == st.st_size &&
      entries_->mtime.tv_sec == st.st_mtim.tv_sec && entries_->mtime.tv_nsec == st.st_mtim.tv_nsec)
    return entries_;
  auto parsed = std::make_shared<Entries>();
  parsed->regular = stamped;
  if (stamped) {
    parsed->size = st.st_size;
    parsed->mtime = st.st_mtim;
  }
  std::rewind(file_.get());
  LineReader lines(file_.get());
  std::string_view line;
  std::string search, replacement;
  while (lines.next(line))
    if (parse_entry(line, search, replacement)) parsed->entries.push_back({search, replacement});
  entries_ = parsed;
  return parsed;
}

void SubstitutionFile::apply(std::string& text) const {
  std::shared_ptr<const Entries> parsed = current();
  if (!parsed) return;
  std::string working = working_text(text);
  for (const Entries::Entry& e : parsed->entries)
    replace_every(working, e.search, e.replacement, kSubstitutionLimit, kTextMax);
  text.assign(working, working.empty() ? 0 : 1);
}

}  // namespace orven
