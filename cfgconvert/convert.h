// Profile converter: turns a bot profile into the bot's .cfg file.
//
// A profile is a text file of 23 pairs of lines; the first line of a pair is a
// label and is dropped, the second is a value. The .cfg file lists the 23
// values under fixed key names in three commented groups (name, model and
// colours; traits; weapon preferences). run() is the whole program, so that
// main() only hands it the process's arguments and standard streams:
//
//   int main(int argc, char** argv) {
//     return cfgconvert::run(argc, argv, stdin, stdout, stderr);
//   }
//
// Nothing here ends the process or keeps state between calls.
#pragma once

#include <cstdio>
#include <string>

namespace cfgconvert {

// Number of values in a profile (each on the second line of a pair).
inline constexpr int kValueCount = 23;

// Runs the converter with the command line `argv[1]` (input path) and
// `argv[2]` (output path), both optional; further arguments are ignored.
// Without an input path it prompts on `out` and reads the path from `in`.
// Messages for the user go to `out`, diagnostics to `err`. Returns the exit
// status: 0 after a complete conversion, 1 otherwise.
int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

// The output path used when none is given: `input_path` with everything from
// its last '.' on (even a '.' in a folder name) replaced by ".cfg", or with
// ".cfg" appended when it holds no '.'.
std::string derive_output_path(const std::string& input_path);

// Reads one whole line from `file` into `line`, without its line end (a line
// feed, or a carriage return and a line feed). At end of input with nothing
// read, returns false and leaves `line` as it was.
bool read_line(std::FILE* file, std::string& line);

// Reads the 23 values of the profile `profile` and writes the .cfg text to
// `config`. A short profile is no error: once the input runs out, every
// remaining key gets the last line read (none read: an empty value).
void convert(std::FILE* profile, std::FILE* config);

}  // namespace cfgconvert
