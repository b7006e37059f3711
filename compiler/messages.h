// Messages of a compile: where its progress and its diagnostics go.
//
// The compile tool writes them to standard output and standard error; the
// engine hands them to its host's callback, or drops them. A message is a
// piece of text exactly as the tool would print it, line ends included.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace orven {

using MessageSink = std::function<void(std::string_view)>;

// A sink that writes each message to `f` (stdout, stderr) unchanged.
inline MessageSink file_sink(std::FILE* f) {
  return [f](std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); };
}

// Sends a formatted line "orven: ..." to `sink`, when there is one.
inline void send(const MessageSink& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace orven
