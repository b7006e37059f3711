// Respond driver and reply casing: answers a whole user input sentence by
// sentence, logs each sentence, and gives the joined reply its spacing and
// capitals.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace orven {

struct Conversation;

// The conversation log's time text: "Www Mmm dd hh:mm:ss yyyy\n", English names.
std::string log_time_text(std::time_t when);

// Rewrites `reply` in place: runs of blanks become one blank, none stays in
// front of a ".", a lone "i" becomes "I", the first letter and each letter
// after ". " become capitals, and the first occurrence of the user's name is
// capitalised.
void fix_reply_case(Conversation& chat, std::string& reply);

// Answers one input of the user in `chat`: the reply, ending with a line
// feed ("\n" when there was nothing to answer; "" when the conversation has
// no bot). It lives in the conversation's line_buffer. When it throws (memory
// run out), the conversation is as it was before the call, but for the
// line_buffer.
//
// Once the input has used up the evaluation limit, its remaining sentences
// are not matched: each gives kLimitReply, and last_pattern keeps the last
// pattern actually matched. With logging on, one input writes at most 64 KiB
// of log: past that its entries stop, and one last entry, the time line and
// "Log: N more sentences of this input left out", says how many were not
// written.
const std::string& respond_to(Conversation& chat, std::string_view input);

}  // namespace orven
