-- Two bots, three players whose lines arrive interleaved, each conversation
-- saved per player and bot: a second run goes on where the first ended. Run
-- it from the folder that holds kavrel/ and vexa/ (the build folder).
local orven = require "orven"

local lines = { { "ann", "kavrel", "my name is Ann" }, { "bob", "vexa", "hi" }, { "cid", "kavrel", "hello" },
  { "bob", "vexa", "my name is Bob" }, { "ann", "kavrel", "what is my name" },
  { "cid", "vexa", "who are you" }, { "bob", "vexa", "what is my name" } }

local kavrel <close> = assert(orven.open("kavrel/data/orven.ini"))
local vexa <close> = assert(orven.open("vexa/data/orven.ini"))
local bots, chats = { kavrel = kavrel, vexa = vexa }, {}
for _, l in ipairs(lines) do
  local player, bot, line = l[1], l[2], l[3]
  local path = bot .. "/data/player-" .. player .. ".txt"
  if not chats[path] then
    chats[path] = assert(bots[bot]:chat())
    assert(chats[path]:load(path)) -- a file that does not exist yet: a fresh conversation
  end
  io.write(player, "@", bot, "> ", chats[path]:respond(line))
  assert(chats[path]:save(path))
end
