// Both settings readers on arbitrary files. Invariants: a value never holds a
// blank, a line feed or a "#"; reading the file line by line (each line cut
// at the text limit) gives what reading it whole gives; the compile tool's
// reader sets no switch.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/settings.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

const std::string Settings::*const kFields[] = {
    &Settings::druxfile,     &Settings::logfile,      &Settings::datafile,       &Settings::personfile,
    &Settings::person2file,  &Settings::personffile,  &Settings::substitutefile, &Settings::patternfile,
    &Settings::templatefile, &Settings::unsortedfile, &Settings::gossipfile,     &Settings::errorfile};

bool same(const Settings& a, const Settings& b) {
  for (auto field : kFields)
    if (a.*field != b.*field) return false;
  return a.logging == b.logging && a.log_error == b.log_error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  for (SettingsReader reader : {SettingsReader::compile_tool, SettingsReader::engine_start}) {
    Settings whole;
    std::FILE* f = fmemopen(content.data(), content.size() ? content.size() : 1, "r");
    if (content.empty()) {
      std::fclose(f);
      f = std::fopen("/dev/null", "r");
    }
    read_settings(f, reader, whole);
    std::fclose(f);

    Settings by_line;
    std::size_t pos = 0;
    while (pos < content.size()) {
      std::size_t end = content.find('\n', pos);
      std::string line = content.substr(pos, end == npos ? npos : end - pos);
      if (end != npos && !line.empty() && line.back() == '\r') line.pop_back();
      // A line is read up to the text limit; the rest of it is skipped.
      if (line.size() > kTextMax) line.resize(kTextMax);
      apply_settings_line(line, reader, by_line);
      if (end == npos) break;
      pos = end + 1;
    }
    if (!same(whole, by_line)) fail("reading whole and line by line disagree");

    for (auto field : kFields) {
      const std::string& value = whole.*field;
      if (value.find_first_of(" \n#") != npos) fail("a value holds a blank, a line feed or a hash", value);
    }
    if (reader == SettingsReader::compile_tool && (whole.logging || whole.log_error))
      fail("the compile tool's reader set a switch");
  }
  return 0;
}
