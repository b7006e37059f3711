// Respond driver: answers a whole user input sentence by sentence, logs each
// sentence, and gives the joined reply its spacing and capitals through
// reply post-processing (fix_reply_case in postprocess.h).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace orven {

struct Conversation;

// The conversation log's time text: "Www Mmm dd hh:mm:ss yyyy\n", English names.
std::string log_time_text(std::time_t when);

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
