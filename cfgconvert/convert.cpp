#include "cfgconvert/convert.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace cfgconvert {

namespace {

// Owns an open std::FILE*; closes it when it goes out of scope.
class File {
 public:
  File(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Closes now, so that the caller sees whether buffered output reached the file.
  int close() {
    if (file_ == nullptr) return 0;
    return std::fclose(std::exchange(file_, nullptr));
  }

 private:
  std::FILE* file_;
};

struct Key {
  std::string_view name;
  bool quoted;
};

// The keys in profile order, which is also the order of the .cfg lines.
constexpr std::array<Key, kValueCount> kKeys = {{
    {"bot_name", true},
    {"bot_model", true},
    {"bot_top_color", true},
    {"bot_bottom_color", true},
    {"bot_trait_jump", false},
    {"bot_trait_accuracy", false},
    {"bot_trait_aggression", false},
    {"bot_trait_perception", false},
    {"bot_trait_reflexes", false},
    {"bot_wp_crossbow", false},
    {"bot_wp_crowbar", false},
    {"bot_wp_egon", false},
    {"bot_wp_gauss", false},
    {"bot_wp_glock", false},
    {"bot_wp_handgrenade", false},
    {"bot_wp_hornetgun", false},
    {"bot_wp_mp5", false},
    {"bot_wp_python", false},
    {"bot_wp_rpg", false},
    {"bot_wp_satchel", false},
    {"bot_wp_shotgun", false},
    {"bot_wp_snark", false},
    {"bot_wp_tripmine", false},
}};

// Group headings, written before the key at the given index.
struct Heading {
  int before;
  std::string_view text;
};
constexpr std::array<Heading, 3> kHeadings = {{
    {0, "//\n// Kavrel name, model, and model colors\n//\n"},
    {4, "//\n// Kavrel traits\n//\n"},
    {9, "//\n// Kavrel weapons preferences\n//\n"},
}};

// Key names are padded to this width, like printf's "%-24s".
constexpr std::size_t kKeyWidth = 24;

void write_text(std::FILE* file, std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }

// Writes "key value" or "key \"value\"". The value is written byte for byte,
// quotes unescaped, so that the .cfg holds exactly what the profile held.
void write_key_line(std::FILE* file, const Key& key, const std::string& value) {
  std::string line(key.name);
  line.resize(std::max(kKeyWidth, line.size()), ' ');
  line += ' ';
  if (key.quoted) line += '"';
  line += value;
  if (key.quoted) line += '"';
  line += '\n';
  write_text(file, line);
}

// A carriage return left inside a value ends it: the value is what comes
// before the last one.
void cut_at_last_carriage_return(std::string& value) {
  std::size_t cr = value.rfind('\r');
  if (cr != std::string::npos) value.erase(cr);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;  // a path that does not exist names no file
  return std::filesystem::equivalent(a, b, ignored);
}

bool is_directory(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

std::string derive_output_path(const std::string& input_path) {
  std::size_t dot = input_path.rfind('.');
  return input_path.substr(0, dot) + ".cfg";  // npos keeps the whole path
}

bool read_line(std::FILE* file, std::string& line) {
  std::string read;
  int c = std::fgetc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    read += static_cast<char>(c);
    c = std::fgetc(file);
  }
  // A Windows line end reads like a Unix one.
  if (c == '\n' && !read.empty() && read.back() == '\r') read.pop_back();
  line = std::move(read);
  return true;
}

void convert(std::FILE* profile, std::FILE* config) {
  // Carried over from place to place: once the profile runs out, the
  // remaining keys repeat the last line read.
  std::string value;
  std::size_t next_heading = 0;
  for (int place = 0; place < kValueCount; ++place) {
    read_line(profile, value);  // the label line of the pair, dropped
    read_line(profile, value);
    cut_at_last_carriage_return(value);
    if (next_heading < kHeadings.size() && kHeadings[next_heading].before == place) {
      write_text(config, kHeadings[next_heading].text);
      ++next_heading;
    }
    write_key_line(config, kKeys[static_cast<std::size_t>(place)], value);
  }
}

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::string input_path;
  if (argc > 1) {
    input_path = argv[1];
  } else {
    std::fputs("\nEnter the input file name: ", out);
    std::fflush(out);           // the prompt has no line end; show it before waiting
    read_line(in, input_path);  // end of input leaves the path empty
    std::fputs("\n", out);
  }
  const std::string output_path = argc > 2 ? std::string(argv[2]) : derive_output_path(input_path);

  // A folder opens for reading on some systems but holds no profile.
  File input(input_path, "r");
  if (!input || is_directory(input_path)) {
    std::fprintf(out, "File %s not found\n", input_path.c_str());
    return 1;
  }
  // Opening the output for writing would empty the input before it is read.
  if (same_file(input_path, output_path)) {
    std::fprintf(err, "cfgconvert: output file %s is the input file\n", output_path.c_str());
    return 1;
  }
  File output(output_path, "w");
  if (!output) {
    std::fprintf(out, "File %s not found\n", output_path.c_str());
    return 1;
  }

  convert(input.get(), output.get());

  // A full disk shows only here; a cut-off .cfg must not pass for a good one.
  bool write_failed = std::ferror(output.get()) != 0;
  if (output.close() != 0) write_failed = true;
  input.close();
  if (write_failed) {
    std::fprintf(err, "cfgconvert: could not write %s\n", output_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace cfgconvert
