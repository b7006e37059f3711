// Template elements: the tags of the elements that a compiled template holds,
// named once for the evaluator that reads them and the check that judges
// them, with the bound on how many elements of one kind an evaluation
// handles.
//
// A paired element is kXOpen content kXClose. <getvar name="N"/> is read from
// kGetvarOpen to kEmptyEnd; <setvar name="N">content</setvar> may also end in
// kSetItClose. The source's own shorthands <set_N>...</set_N> and <get_N/>
// are rewritten into these by the compile.
#pragma once

#include <cstddef>
#include <string_view>

namespace orven {

inline constexpr std::string_view kRandomOpen = "<random>";
inline constexpr std::string_view kRandomClose = "</random>";
inline constexpr std::string_view kLiOpen = "<li>";
inline constexpr std::string_view kLiClose = "</li>";
inline constexpr std::string_view kThinkOpen = "<think>";
inline constexpr std::string_view kThinkClose = "</think>";
inline constexpr std::string_view kPersonOpen = "<person>";
inline constexpr std::string_view kPersonClose = "</person>";
inline constexpr std::string_view kPerson2Open = "<person2>";
inline constexpr std::string_view kPerson2Close = "</person2>";
inline constexpr std::string_view kPersonfOpen = "<personf>";
inline constexpr std::string_view kPersonfClose = "</personf>";
inline constexpr std::string_view kSraiOpen = "<srai>";
inline constexpr std::string_view kSraiClose = "</srai>";
inline constexpr std::string_view kSystemOpen = "<system>";
inline constexpr std::string_view kSystemClose = "</system>";
inline constexpr std::string_view kGossipOpen = "<gossip>";
inline constexpr std::string_view kGossipClose = "</gossip>";
inline constexpr std::string_view kStarElement = "<star/>";
inline constexpr std::string_view kThatElement = "<that/>";
inline constexpr std::string_view kGetvarOpen = "<getvar";  // then a blank, the name attribute, kEmptyEnd
inline constexpr std::string_view kSetvarOpen = "<setvar";  // then a blank, the name attribute, ">"
inline constexpr std::string_view kSetvarClose = "</setvar>";
inline constexpr std::string_view kSetItClose = "</set_it>";
inline constexpr std::string_view kEmptyEnd = "/>";
inline constexpr std::string_view kNameAttribute = "name=\"";  // up to the name's opening quote
inline constexpr std::string_view kWordName = "name";          // what getvar looks for behind its tag

// The HTML that reply post-processing removes (strip_markup): a link's tags
// (its start tag up to its ">"), line breaks and lists, and applets whole.
inline constexpr std::string_view kLinkOpen = "<a href=";
inline constexpr std::string_view kLinkClose = "</a>";
inline constexpr std::string_view kLinkOpenUpper = "<A HREF=";
inline constexpr std::string_view kLinkCloseUpper = "</A>";
inline constexpr std::string_view kLineBreak = "<br>";
inline constexpr std::string_view kLineBreakUpper = "<BR>";
inline constexpr std::string_view kListOpen = "<ul>";
inline constexpr std::string_view kListClose = "</ul>";
inline constexpr std::string_view kAppletOpenUpper = "<APPLET";
inline constexpr std::string_view kAppletCloseUpper = "</APPLET>";
inline constexpr std::string_view kAppletOpen = "<applet";
inline constexpr std::string_view kAppletClose = "</applet>";

// The source's generic shorthands: <set_N>...</set_N> and <get_N/>.
inline constexpr std::string_view kSetShorthandOpen = "<set_";
inline constexpr std::string_view kSetShorthandClose = "</set_";
inline constexpr std::string_view kGetShorthandOpen = "<get_";

// A predicate whose name is longer than this never has a value: the engine
// answers nothing for it and creates nothing, and the check says so.
inline constexpr std::size_t kPredicateNameMax = 40;

// One evaluation handles at most this many elements of one kind; the rest of
// that kind are removed. The matcher bounds its replacements of the bot-name
// element in a pattern line by the same number, for the same reason: a value
// that holds its own element's text would otherwise be replaced forever.
inline constexpr int kElementsPerKind = 1000;

}  // namespace orven
