-- Neovim's own language client against `orven lsp` (run by lsp_neovim.sh):
-- a mistake typed into a buffer comes back as a diagnostic at its line, and
-- go to definition on an <srai> lands on the category that answers it.
-- Written for Neovim 0.7's client (vim.lsp.start_client).
local orven = os.getenv('ORVEN')
local bot = os.getenv('BOT')

local function fail(message)
  io.stderr:write('lsp_neovim: ' .. message .. '\n')
  os.exit(1)
end

vim.o.hidden = true
vim.cmd('edit ' .. vim.fn.fnameescape(bot .. '/kb/drill.orv'))
vim.bo.filetype = 'orven'
local client_id = vim.lsp.start_client({ name = 'orven', cmd = { orven, 'lsp' }, root_dir = bot })
if not client_id then fail('the client did not start') end
vim.lsp.buf_attach_client(0, client_id)
local ready = vim.wait(10000, function()
  local client = vim.lsp.get_client_by_id(client_id)
  return client ~= nil and client.initialized
end, 20)
if not ready then fail('the server did not answer initialize') end

-- Line 5 gets a misspelt element, typed, not saved.
vim.api.nvim_buf_set_lines(0, 4, 5, false, { '<template>Listen <strr/> up, <get_rank/>.</template>' })
local got = vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end, 20)
if not got then fail('no diagnostic came for the typed mistake') end
local diagnostics = vim.diagnostic.get(0)
if #diagnostics ~= 1 then fail('expected one diagnostic, got ' .. #diagnostics) end
local d = diagnostics[1]
if d.lnum ~= 4 then fail('the diagnostic is at line ' .. (d.lnum + 1) .. ', not 5') end
if not d.message:find('unknown tag <strr/>', 1, true) then fail('unexpected message: ' .. d.message) end

-- Fixed again: the diagnostic goes.
vim.api.nvim_buf_set_lines(0, 4, 5, false, { '<template>Listen up, <get_rank/>.</template>' })
local cleared = vim.wait(10000, function() return #vim.diagnostic.get(0) == 0 end, 20)
if not cleared then fail('the diagnostic stayed after the fix') end

-- Go to definition from inside <srai>GIVE ME AN ORDER</srai> on line 10.
vim.api.nvim_win_set_cursor(0, { 10, 20 })
vim.lsp.buf.definition()
local function window_on(name)
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    local buffer = vim.api.nvim_win_get_buf(win)
    if vim.api.nvim_buf_get_name(buffer):sub(-#name) == name then return win end
  end
end
local landed = vim.wait(10000, function() return window_on('/kb/orders.orv') ~= nil end, 20)
if not landed then fail('go to definition did not open kb/orders.orv') end
local row = vim.api.nvim_win_get_cursor(window_on('/kb/orders.orv'))[1]
if row ~= 4 then fail('go to definition landed on line ' .. row .. ', not 4') end
local line = vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(window_on('/kb/orders.orv')), row - 1, row, false)[1]
if line ~= '<pattern>GIVE ME AN ORDER</pattern>' then fail('landed on ' .. line) end

vim.lsp.stop_client(client_id)
io.stderr:write('lsp_neovim: diagnostics and go to definition work\n')
os.exit(0)
