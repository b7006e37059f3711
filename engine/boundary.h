// The public calls' boundary: no exception leaves a call of include/orven/.
//
// Each exported call runs its body through `guarded`, which turns anything
// thrown into the call's documented failure: a result, and for the calls that
// take `char **error` the reason "out of memory" (or the exception's own text
// for anything else). What a body changes before it throws is its own
// business: a body that mutates state builds the new state aside, or rolls
// back, so that a failed call leaves its objects as they were.
//
// Texts handed to the host (error reasons) are malloc'd, for orven_free. When
// even that fails the host gets kOutOfMemoryText, a static text that
// orven_free knows and ignores, so that a reason is never lost and never
// freed twice.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <string_view>

namespace orven {

inline constexpr std::string_view kOutOfMemory = "out of memory";

// The reason stored when no memory is left for a reason of its own.
extern char kOutOfMemoryText[];

// How host texts are allocated; the fault-injection test replaces it to make
// an allocation fail. Not exported.
using HostAllocator = void* (*)(std::size_t size) noexcept;
extern HostAllocator host_allocator;

// Stores `reason` in *error (when `error` is not null), freeing a reason
// that *error already holds: LevelDB's rule, so a host may pass the same
// variable to call after call and free it once.
void set_error(char** error, std::string_view reason) noexcept;

// Frees a text from set_error.
void free_host_text(void* text) noexcept;

// Stores the reason for the exception being handled.
void set_error_from_current_exception(char** error) noexcept;

// Runs `body`; when it throws, stores the reason in *error and returns
// `failed` instead.
template <typename Result, typename Body>
Result guarded(Result failed, char** error, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception(error);
    return failed;
  }
}

// The same for a call that returns nothing and reports no reason: a body
// that throws does nothing more.
template <typename Body>
void guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace orven
