-- The example host: two bots, three players, conversations saved.
local h = require "harness"

local example = h.examples .. "/../bindings/lua/examples/arena.lua"
local interpreter = arg[-1]

local tests = {}

function tests.the_example_answers_every_player_and_saves_each_conversation()
  for run = 1, 2 do
    local pipe = assert(io.popen(h.quote(interpreter) .. " " .. h.quote(example)))
    local lines = {}
    for line in pipe:lines() do lines[#lines + 1] = line end
    assert(pipe:close(), "run " .. run .. " failed")
    h.eq(#lines, 7, "replies")
    h.eq(lines[5], "ann@kavrel> As far as I know, you are Ann. ", "Ann's name")
    h.eq(lines[7], "bob@vexa> You are Bob. Try not to stand still. ", "Bob's name")
  end
  for _, path in ipairs({ "kavrel/data/player-ann.txt", "kavrel/data/player-cid.txt", "vexa/data/player-bob.txt",
    "vexa/data/player-cid.txt" }) do
    assert(io.open(path), path .. " saved")
  end
  assert(h.read("vexa/data/player-bob.txt"):find("\nname=%*bob\n"), "Bob's conversation saved")
end

h.run(tests)
