/*
 * Copies each failure reason to the heap for the host, or hands out one static text instead;
 * freeing tells the two apart by address.
 */
#include "engine/boundary.h"

#include <cstdlib>
#include <cstring>

namespace orven {

char kOutOfMemoryText[] = "out of memory";

HostAllocator host_allocator = [](std::size_t size) noexcept { return std::malloc(size); };

void free_host_text(void* text) noexcept {
  if (text != kOutOfMemoryText) std::free(text);
}

void set_error(char** error, std::string_view reason) noexcept {
  if (!error) return;
  // The old text goes first, so `reason` must not point into it.
  free_host_text(*error);
  auto* text = static_cast<char*>(host_allocator(reason.size() + 1));
  if (!text) {
    *error = kOutOfMemoryText;
    return;
  }
  std::memcpy(text, reason.data(), reason.size());
  text[reason.size()] = '\0';
  *error = text;
}

void set_error_from_current_exception(char** error) noexcept {
  try {
    // Rethrows to sort by type; outside a handler this would terminate.
    throw;
  } catch (const std::bad_alloc&) {
    set_error(error, kOutOfMemory);
  } catch (const std::exception& e) {
    set_error(error, e.what());
  } catch (...) {
    set_error(error, "unexpected failure");
  }
}

}  // namespace orven
