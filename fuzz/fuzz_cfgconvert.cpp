// cfgconvert's conversion of arbitrary profiles. Invariants: the .cfg text
// always has its 9 heading lines and 23 key lines in order; run() on the same
// profile as files writes exactly what convert() writes, and leaves the
// profile untouched.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cfgconvert/convert.h"
#include "fuzz/fuzz_support.h"

using namespace orven::fuzz;

namespace {

// Runs convert() on a profile held in memory: the bytes go in through a temporary file and the
// output comes back through a memory stream, giving the text that run()'s file is compared with.
std::string convert_text(const std::string& profile) {
  std::FILE* in = std::tmpfile();
  std::fwrite(profile.data(), 1, profile.size(), in);
  // Writing left the position at the end of the file, so without this convert() would start there
  // and find nothing to read.
  std::rewind(in);
  char* out_data = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_data, &out_size);
  cfgconvert::convert(in, out);
  // Closing flushes the stream and settles out_data and out_size; the buffer outlives the stream
  // and has to be freed here.
  std::fclose(out);
  std::fclose(in);
  std::string result(out_data, out_size);
  std::free(out_data);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The relative names bot.txt and bot.cfg used for each input land in this folder.
  enter(make_scratch_dir("cfgconvert"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string profile(reinterpret_cast<const char*>(data), size);
  std::string cfg = convert_text(profile);

  static const char* const kKeys[] = {
      "bot_name",           "bot_model",          "bot_top_color",        "bot_bottom_color",
      "bot_trait_jump",     "bot_trait_accuracy", "bot_trait_aggression", "bot_trait_perception",
      "bot_trait_reflexes", "bot_wp_crossbow",    "bot_wp_crowbar",       "bot_wp_egon",
      "bot_wp_gauss",       "bot_wp_glock",       "bot_wp_handgrenade",   "bot_wp_hornetgun",
      "bot_wp_mp5",         "bot_wp_python",      "bot_wp_rpg",           "bot_wp_satchel",
      "bot_wp_shotgun",     "bot_wp_snark",       "bot_wp_tripmine"};
  std::size_t pos = 0, key = 0, lines = 0;
  while (pos < cfg.size()) {
    std::size_t end = cfg.find('\n', pos);
    if (end == std::string::npos) fail("the .cfg text does not end with a line feed");
    std::string line = cfg.substr(pos, end - pos);
    ++lines;
    if (line.rfind("//", 0) != 0) {
      // The count is tested first, so a 24th key line fails before kKeys is read past its end. The
      // added blank makes the whole key match: "bot_names 1" is refused where "bot_name" is due.
      if (key >= 23 || line.rfind(std::string(kKeys[key]) + " ", 0) != 0) fail("a key line out of place", line);
      ++key;
    }
    pos = end + 1;
  }
  // With 23 key lines among 32, the other 9 must have begun with "//".
  if (key != 23 || lines != 32) fail("the .cfg text does not have its 32 lines");

  write_file("bot.txt", profile);
  char arg0[] = "cfgconvert", arg1[] = "bot.txt", arg2[] = "bot.cfg";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  std::FILE* null_out = quiet_stream();
  // run() works on files by name, so the profile was written out first; both its streams go to the
  // null device.
  if (cfgconvert::run(3, argv, nullptr, null_out, null_out) != 0) fail("run() failed on a readable profile");
  if (read_file("bot.cfg") != cfg) fail("run() wrote other bytes than convert()");
  if (read_file("bot.txt") != profile) fail("run() changed the profile");
  return 0;
}
