// Keeps <system> elements from starting anything in the fuzz targets and the
// soak program: this definition of posix_spawn takes the place of the C
// library's for the whole program, so the engine's command runner reaches
// it, counts the attempt and is told that nothing could be started. Every
// path of the evaluator stays in play (a fuzzed template can assemble
// "<system>" out of pieces, so removing the tag from the input would not be
// enough), but no command ever runs.
#include <spawn.h>

#include <cerrno>

#include "fuzz/fuzz_support.h"

namespace {
long attempts = 0;
}

extern "C" int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                           char* const[], char* const[]) {
  ++attempts;
  return ENOSYS;
}

namespace orven::fuzz {
long spawn_attempts() { return attempts; }
}  // namespace orven::fuzz
