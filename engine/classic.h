// The classic calls of <orven/engine.h>: one default bot and one default
// conversation, the library's only process-wide state (beside it only a
// counter that keeps scratch names and seeds apart, next_serial in
// text/files.h). engine_init opens the
// bot and starts the conversation afresh (its predicates empty); the
// switches and the bucket index carry over from one start to the next where
// the new settings and index rebuild leave them unset.
#pragma once

#include "engine/bot.h"
#include "engine/conversation.h"

namespace orven {

// The default bot, or null before a successful engine_init.
Bot* classic_bot();

// What the next engine_init starts from: the switches and the bucket index
// as the last start left them. engine_init reads it itself; it is declared
// here for the tests alone, which see through it what one start hands the
// next and clear it to play a process that starts anew (no public call can
// do either, and none should).
BotStart& classic_carried();

// The default conversation (bound to the default bot, or to none).
Conversation& classic_conversation();

}  // namespace orven
