-- Drives brenvik --lsp from Neovim's own client, started by the README's lines for Neovim
-- (nvim --headless -u README-LINES.lua -c "luafile ..."), in the working directory the test
-- prepared: prog.src (formatted whole), broken.src (diagnostics), range.src (a range formatted
-- from visual mode). What it finds goes to result.txt, one "name=value" a line; a failure to
-- result.txt as "error=...".
local results = {}
local function put(name, value) table.insert(results, name .. '=' .. tostring(value)) end

-- The README's lines attach the server to the buffer as it is read: wait until it serves.
local function served()
  assert(vim.wait(10000, function()
    for _, c in pairs(vim.lsp.buf_get_clients(0)) do
      if c.initialized then return true end
    end
    return false
  end), 'no server attached to ' .. vim.fn.expand('%'))
end

local ok, err = pcall(function()
  -- A real program formatted whole; the cursor on a word of a line that moves.
  vim.cmd('edit prog.src')
  served()
  local expected = vim.fn.readfile('expected.src')
  local row, col
  for i, line in ipairs(vim.api.nvim_buf_get_lines(0, 0, -1, false)) do
    local want = (expected[i] or ''):gsub('\r$', '')
    if line ~= want and vim.trim(line) == vim.trim(want) and line:match('^%s*%a') then
      row, col = i, #line:match('^%s*') + 1
      break
    end
  end
  assert(row, 'no line of prog.src only moves')
  vim.api.nvim_win_set_cursor(0, { row, col })
  local word = vim.fn.expand('<cword>')
  vim.lsp.buf.formatting_sync(nil, 10000)
  put('cursor_row_kept', vim.api.nvim_win_get_cursor(0)[1] == row)
  put('cursor_word_kept', vim.fn.expand('<cword>') == word)
  vim.cmd('write! formatted.src')

  -- A broken program: its diagnostics.
  vim.cmd('edit broken.src')
  served()
  assert(vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end), 'no diagnostics')
  local found = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    table.insert(found, (d.lnum + 1) .. ':' .. tostring(d.code) .. ':' .. d.severity)
  end
  table.sort(found)
  put('diagnostics', table.concat(found, ' '))

  -- Lines 3 to 4 of a program selected in visual mode and formatted.
  vim.cmd('edit range.src')
  served()
  vim.cmd('normal! 3GV4G\27')
  local tick = vim.api.nvim_buf_get_changedtick(0)
  vim.lsp.buf.range_formatting({}, nil, nil)
  assert(vim.wait(10000, function() return vim.api.nvim_buf_get_changedtick(0) ~= tick end),
    'the range was not formatted')
  put('range', table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, false), '|'))

  -- The outline of prog.src.
  vim.cmd('edit prog.src')
  local answers = vim.lsp.buf_request_sync(0, 'textDocument/documentSymbol',
    { textDocument = vim.lsp.util.make_text_document_params() }, 10000)
  local names = {}
  for _, answer in pairs(answers or {}) do
    for _, symbol in ipairs(answer.result or {}) do
      table.insert(names, symbol.name .. '@' .. (symbol.range.start.line + 1) .. '-' ..
        (symbol.range['end'].line + 1))
    end
  end
  put('symbols', table.concat(names, ' '))
end)
if not ok then put('error', err) end
vim.fn.writefile(results, 'result.txt')
vim.cmd('qa!')
