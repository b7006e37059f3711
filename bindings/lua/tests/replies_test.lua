-- Replies, predicates, files and errors through the Lua module.
local orven = require "orven"
local h = require "harness"

local function open_kavrel()
  return assert(orven.open("kavrel/data/orven.ini"))
end

local function without_trailing_blanks(text)
  return (text:gsub("[ \n]+$", ""))
end

local tests = {}

function tests.the_example_bots_transcripts_pass()
  -- The transcripts that `orven test` plays (seed 1, a fresh chat each),
  -- through the module; their regular expressions are left to the others.
  local bot <close> = open_kavrel()
  local listing = assert(io.popen("ls " .. h.quote(h.examples .. "/kavrel/tests")))
  local files, checked = 0, 0
  for name in listing:lines() do
    files = files + 1
    local chat <close> = bot:chat()
    chat:seed(1)
    local reply, pattern
    local number = 0
    for line in io.lines(h.examples .. "/kavrel/tests/" .. name) do
      number = number + 1
      local kind, value = line:sub(1, 1), line:sub(3)
      local where = name .. ":" .. number
      if kind == ">" then
        reply = without_trailing_blanks(chat:respond(value))
        pattern = chat:last_pattern()
      elseif kind == "!" then
        local key, text = value:match("^([^=]+)=(.*)$")
        assert(chat:set(key, text))
      elseif kind == "<" then
        h.eq(reply, without_trailing_blanks(value), where)
        checked = checked + 1
      elseif kind == "=" then
        h.eq(pattern, value, where)
        checked = checked + 1
      end
    end
  end
  listing:close()
  assert(files >= 5 and checked >= 100, "too few transcripts played")
end

function tests.predicates_and_replies()
  local bot <close> = open_kavrel()
  local chat = bot:chat()
  h.eq(chat:respond(""), "\n", "empty input")
  h.eq(chat:get("no such predicate"), nil, "missing predicate")
  h.eq(chat:set("Name", "Ann"), true, "set")
  h.eq(chat:get("NAME"), "Ann", "get in any case")
  h.eq(chat:respond("what is my name"), "As far as I know, you are Ann. \n", "reply")
  h.eq(chat:last_pattern(), "WHAT IS MY NAME", "last pattern")
  local ok, reason = chat:set("", "x")
  h.eq(ok, nil, "empty name")
  assert(reason:find("cannot set the predicate"), reason)
end

function tests.utf8_crosses_both_ways()
  local bot <close> = open_kavrel()
  local chat = bot:chat()
  for _, value in ipairs({ "Zoë", "Ζωή", "日本語", "emoji 🎮 ok", string.rep("a", 5000) .. "é" }) do
    assert(chat:set("nickname", value))
    h.eq(chat:get("nickname"), value, "utf-8 value")
  end
  assert(chat:set("name", "Zoë"))
  h.eq(chat:respond("what is my name"), "As far as I know, you are Zoë. \n", "utf-8 reply")
end

function tests.the_same_seed_gives_the_same_replies()
  local bot <close> = open_kavrel()
  local lines = { "hello", "lol", "gg", "you are a camper", "lol", "gg", "bye", "lol", "gg" }
  local runs = {}
  for run = 1, 2 do
    local chat <close> = bot:chat()
    chat:seed(77)
    local replies = {}
    for _, line in ipairs(lines) do replies[#replies + 1] = chat:respond(line) end
    runs[run] = table.concat(replies, "|")
  end
  h.eq(runs[2], runs[1], "seeded replies")
end

function tests.save_then_load_gives_the_conversation_back()
  local bot <close> = open_kavrel()
  local ann = bot:chat()
  ann:respond("my name is Ann")
  h.eq(ann:save("kavrel/data/ann.txt"), true, "save")
  local again = bot:chat()
  h.eq(again:load("kavrel/data/ann.txt"), true, "load")
  h.eq(again:get("name"), "ann", "loaded name")
  h.eq(again:respond("what is my name"), "As far as I know, you are Ann. \n", "reply after load")
  h.eq(again:load("kavrel/data/nobody.txt"), true, "load of a missing file")
  assert(again:get("name") ~= "ann", "a missing file gives a fresh chat")
  assert(not io.open("kavrel/data/nobody.txt"), "a load writes nothing")
end

function tests.dump_is_what_save_writes()
  local bot <close> = open_kavrel()
  local chat = bot:chat()
  chat:respond("my name is Ann")
  local text, reason = chat:dump()
  if not text and reason:find("has no") then h.skip(reason) end
  assert(chat:save("kavrel/data/ann.txt"))
  h.eq(text, h.read("kavrel/data/ann.txt"), "dump")
  local other = bot:chat()
  h.eq(other:restore(text), true, "restore")
  h.eq(other:get("name"), "ann", "restored name")
  -- As after a load, the previous reply keeps its line end: from then on a
  -- dump and a restore change nothing.
  local second = other:dump()
  assert(other:restore(second))
  h.eq(other:dump(), second, "dump of the restored chat")
  local failed, why = other:restore("reply\nnot a predicate line\n")
  h.eq(failed, nil, "malformed text")
  assert(why and #why > 0, "a reason")
  h.eq(other:dump(), second, "a malformed text changes nothing")
end

function tests.failures_return_nil_and_the_reason()
  local bot, reason = orven.open("nobody/data/orven.ini")
  h.eq(bot, nil, "open")
  h.eq(reason, 'cannot read the settings file "nobody/data/orven.ini": No such file or directory', "open's reason")
  local kavrel <close> = open_kavrel()
  local chat = kavrel:chat()
  local ok, why = chat:load("kavrel/data")
  h.eq(ok, nil, "load of a folder")
  assert(why:find('^cannot read the conversation "kavrel/data": '), why)
  ok, why = chat:save("kavrel/no such folder/ann.txt")
  h.eq(ok, nil, "save into a missing folder")
  assert(why:find('^cannot save the conversation to "kavrel/no such folder/ann.txt": '), why)
end

function tests.a_knowledge_base_that_does_not_compile_gives_its_fault()
  local source = "kavrel/kb/player.orv"
  local body = h.read(source)
  local _, lines = body:gsub("\n", "")
  h.write(source, body .. "<category>\n<template>stray</template>\n</category>\n")
  os.remove("kavrel/data/patterns.txt")
  local bot, reason = orven.open("kavrel/data/orven.ini")
  h.eq(bot, nil, "open")
  h.eq(reason, "the knowledge base did not compile: kavrel/kb/player.orv:" .. (lines + 1)
    .. ": tag <category> is out of place", "reason")
end

function tests.misuse_raises_and_the_chat_goes_on()
  local bot <close> = open_kavrel()
  local chat = bot:chat()
  local cases = {
    { function() return chat:respond("hel\0lo") end, "NUL" },
    { function() return chat:respond(nil) end, "string expected" },
    { function() return chat:respond({}) end, "string expected" },
    { function() return chat:set("name", "a\0b") end, "NUL" },
    { function() return chat:get("na\0me") end, "NUL" },
    { function() return chat:load("x\0y") end, "NUL" },
    { function() return chat:seed("x") end, "number expected" },
    { function() return orven.open(nil) end, "string expected" },
    { function() return chat.respond(bot, "hi") end, "orven.chat expected" },
    { function() return bot.chat(chat) end, "orven.bot expected" },
  }
  for i, case in ipairs(cases) do
    local ok, err = pcall(case[1])
    assert(not ok and tostring(err):find(case[2], 1, true), "case " .. i .. ": " .. tostring(err))
  end
  assert(chat:respond("hello"):find("\n$"))
end

function tests.version_has_three_numbers()
  local version, reason = orven.version()
  if not version then h.skip(reason) end
  assert(version:find("^%d+%.%d+%.%d+$"), version)
end

h.run(tests)
