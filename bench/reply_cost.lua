-- reply_cost.lua: the cost of one reply through the Lua module, measured as
-- reply_cost.c measures the C call (same inputs, same seed, best of REPEATS
-- runs of ROUNDS rounds, processor nanoseconds per reply: os.clock). Run from the folder that
-- holds the bot folder, with LUA_CPATH finding orven.so.
--
-- Usage: lua5.4 reply_cost.lua SETTINGS INPUTS ROUNDS REPEATS
local orven = require "orven"

local settings, inputs, rounds, repeats = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local lines = {}
for line in io.lines(inputs) do lines[#lines + 1] = line end
local bot <close> = assert(orven.open(settings))
local chat = bot:chat()
chat:seed(1)
for _, line in ipairs(lines) do chat:respond(line) end
local best = math.huge
for _ = 1, repeats do
  local start = os.clock()
  for _ = 1, rounds do
    for i = 1, #lines do chat:respond(lines[i]) end
  end
  best = math.min(best, (os.clock() - start) * 1e9 / (rounds * #lines))
end
print(string.format("%.0f", best))
