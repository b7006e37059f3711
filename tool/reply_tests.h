// Reply tests: `orven test [--seed N] [--settings PATH] FILE...`, which plays
// transcripts against a bot and reports every expectation that fails.
//
// Without --settings it plays the bot it runs inside (data/orven.ini, as the
// compile tool and `orven check` take it), else kavrel/data/orven.ini below
// the working folder, as orven-chat does. The knowledge base is compiled first when
// a source is newer than the compiled files (said on standard error). Each
// FILE is a transcript played in a fresh conversation seeded from the data
// file, its random generator seeded with N (default 1). Transcript lines:
//   # comment                 ignored, as are empty lines
//   > INPUT                   one player line
//   < REPLY                   the reply equals REPLY, trailing blanks and line end aside
//   ~ REGEX                   the reply holds a match of the RE2 regular expression
//   = PATTERN                 the winning pattern, as last_pattern gives it, equals PATTERN
//   ! NAME=VALUE              sets a predicate before the next input
// The reply is the engine's, markup included. Output: one line per failed
// expectation or malformed line, "FILE:LINE: ...", then "N passed, M failed".
// A transcript is a regular file: a FIFO or a device is refused unread.
// Built on <orven/orven.h>.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace orven {

// Runs `orven test` with the arguments after "test". Results go to `out`;
// the compile's messages and the reasons a bot or a file failed go to `err`.
// Returns the exit status: 0 when every expectation passed, 1 when one
// failed, 2 for a wrong command line, a bot that cannot start or a file that
// cannot be read.
int run_reply_tests(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace orven
