-- Lifetimes: a chat keeps its bot alive; closing a bot (close, <close>, the
-- collector) closes its chats first; the collector may find them in any order.
local orven = require "orven"
local h = require "harness"

local tests = {}

function tests.a_chat_outlives_a_dropped_bot_reference()
  local bot = assert(orven.open("kavrel/data/orven.ini"))
  local chat = bot:chat()
  local watch = setmetatable({ bot }, { __mode = "v" })
  bot = nil
  collectgarbage("collect")
  collectgarbage("collect")
  assert(watch[1], "the chat keeps its bot")
  h.eq(chat:respond("my name is Ann"):sub(-1), "\n", "reply")
  chat = nil
  collectgarbage("collect")
  collectgarbage("collect")
  h.eq(watch[1], nil, "bot collected with its last chat")
end

function tests.closing_a_bot_closes_its_chats()
  local bot = assert(orven.open("kavrel/data/orven.ini"))
  local chats = { bot:chat(), bot:chat(), bot:chat() }
  chats[2]:close()
  bot:close()
  bot:close()
  h.eq(tostring(bot), "orven bot (closed)", "bot")
  for i, chat in ipairs(chats) do
    h.eq(tostring(chat), "orven chat (closed)", "chat " .. i)
    local ok, err = pcall(chat.respond, chat, "hi")
    assert(not ok and err:find("attempt to use a closed chat"), err)
  end
  local ok, err = pcall(bot.chat, bot)
  assert(not ok and err:find("attempt to use a closed bot"), err)
end

function tests.close_variables_close_in_the_right_order()
  local outer, inner
  do
    local bot <close> = assert(orven.open("kavrel/data/orven.ini"))
    local chat <close> = bot:chat()
    outer, inner = bot, chat
    h.eq(chat:respond(""), "\n", "reply")
  end
  h.eq(tostring(inner), "orven chat (closed)", "chat")
  h.eq(tostring(outer), "orven bot (closed)", "bot")
end

function tests.the_collector_in_any_order()
  -- Bots and chats dropped in different arrangements, some in cycles through
  -- tables: every one is released, the chats before their bots, whichever
  -- the collector finalises first (a wrong order is a use after free that
  -- ends this process).
  for round = 1, 6 do
    local kavrel = assert(orven.open("kavrel/data/orven.ini"))
    local vexa = assert(orven.open("vexa/data/orven.ini"))
    local objects = { kavrel, vexa, kavrel:chat(), vexa:chat(), kavrel:chat() }
    if round % 2 == 0 then kavrel:close() end
    if round % 3 == 0 then objects[4]:close() end
    local ring = {}
    for i = 1, #objects do
      local j = (i + round) % #objects + 1
      ring[i] = { object = objects[j], next = nil }
    end
    for i = 1, #ring do ring[i].next = ring[i % #ring + 1] end
    local watch = setmetatable({}, { __mode = "v" })
    for i, object in ipairs(objects) do watch[i] = object end
    objects, ring, kavrel, vexa = nil, nil, nil, nil
    collectgarbage("collect")
    collectgarbage("collect")
    h.eq(next(watch), nil, "round " .. round .. ": everything collected")
  end
  local bot <close> = assert(orven.open("kavrel/data/orven.ini"))
  h.eq(bot:chat():respond(""), "\n", "the module still answers")
end

function tests.a_finaliser_may_close_a_chat_its_bot_has_closed()
  -- The holder is finalised first (finalisers run in reverse order of
  -- creation) and closes the chat; the bot then closes alone.
  local bot = assert(orven.open("kavrel/data/orven.ini"))
  local chat = bot:chat()
  local holder = setmetatable({}, { __gc = function() chat:close() end })
  local watch = setmetatable({ bot, chat }, { __mode = "v" })
  holder, bot, chat = nil, nil, nil
  collectgarbage("collect")
  collectgarbage("collect")
  h.eq(next(watch), nil, "everything collected")
end

function tests.reload_keeps_the_chats()
  local bot <close> = assert(orven.open("kavrel/data/orven.ini"))
  local chat = bot:chat()
  assert(chat:set("name", "Ann"))
  local source = "kavrel/kb/player.orv"
  local body = h.read(source)
  local at = body:find("</topic>[^<]*</orven>%s*$") or body:find("</orven>%s*$")
  h.write(source, body:sub(1, at - 1)
    .. "<category>\n<pattern>WHAT IS THE PASSWORD</pattern>\n<template>Swordfish.</template>\n</category>\n"
    .. body:sub(at))
  local ok, changed = bot:reload()
  if not ok and changed:find("has no") then h.skip(changed) end
  h.eq(ok, true, "reload")
  h.eq(changed, true, "changed")
  h.eq(chat:respond("what is the password"), "Swordfish. \n", "reply from the new knowledge base")
  h.eq(chat:get("name"), "Ann", "the chat kept its state")
  ok, changed = bot:reload()
  h.eq(changed, false, "nothing changed")
  h.write(source, h.read(source) .. "<category>\n<template>stray</template>\n</category>\n")
  local failed, reason = bot:reload()
  h.eq(failed, nil, "a reload that fails")
  assert(reason:find("kavrel/kb/player.orv"), reason)
  h.eq(chat:respond("what is the password"), "Swordfish. \n", "the bot as it was")
end

h.run(tests)
