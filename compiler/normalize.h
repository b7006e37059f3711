// Shorthand tag rewriting: turns the shorthand tags of the source markup into
// the long template elements that the engine evaluates, drops one root,
// category and topic tag per application, and removes line feeds.
#pragma once

#include <string>

namespace orven {

// Rewrites `text` in place. A second application changes nothing that the
// first rewrote, except that it removes one more container tag of each kind.
void normalize_tags(std::string& text);

}  // namespace orven
