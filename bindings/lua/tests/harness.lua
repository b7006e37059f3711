-- What the Lua binding's tests share: fresh copies of the example bots in
-- the working folder (the folder that holds the bot folders, as their
-- settings want), and small checks that say where they failed.
local harness = {}

harness.examples = assert(os.getenv("ORVEN_EXAMPLES"), "ORVEN_EXAMPLES names the example bots")

local function sh(command)
  assert(os.execute(command), command)
end

function harness.quote(text)
  return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- Fresh copies of kavrel/ and vexa/ in the working folder.
function harness.fresh_bots()
  for _, name in ipairs({ "kavrel", "vexa" }) do
    sh("rm -rf " .. name .. " && cp -r " .. harness.quote(harness.examples .. "/" .. name) .. " .")
  end
end

function harness.read(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("a")
  file:close()
  return text
end

function harness.write(path, text)
  local file = assert(io.open(path, "wb"))
  file:write(text)
  file:close()
end

function harness.eq(got, expected, what)
  if got ~= expected then
    error(string.format("%s: expected %q, got %q", what or "value", tostring(expected), tostring(got)), 2)
  end
end

-- Runs every function of `tests` (name -> function) in name order; exits 1
-- when one fails.
function harness.run(tests)
  local names = {}
  for name in pairs(tests) do names[#names + 1] = name end
  table.sort(names)
  local failed = 0
  for _, name in ipairs(names) do
    harness.fresh_bots()
    local ok, err = xpcall(tests[name], debug.traceback)
    collectgarbage("collect")
    if ok then
      print("ok   " .. name)
    elseif type(err) == "string" and err:find("^skip: ") then
      print("skip " .. name .. " (" .. err:sub(7):gsub("\n.*", "") .. ")")
    else
      failed = failed + 1
      print("FAIL " .. name .. "\n" .. tostring(err))
    end
  end
  print(string.format("%d tests, %d failed", #names, failed))
  os.exit(failed == 0 and 0 or 1)
end

function harness.skip(reason)
  error("skip: " .. reason, 0)
end

return harness
