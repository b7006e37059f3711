#!/bin/sh
# Runs tests/lsp_neovim.lua in Neovim, headless, against `orven lsp` on a
# fresh copy of the drill bot. Exit status 77 (skipped) when nvim is absent.
# Usage: lsp_neovim.sh ORVEN SOURCE_DIR WORK_DIR
set -eu
command -v nvim >/dev/null 2>&1 || { echo "lsp_neovim: nvim not found: skipped"; exit 77; }
orven=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cp -R "$source/tests/bots/drill" "$work/drill"
export ORVEN="$orven" BOT="$work/drill"
# Neovim's own files (swap, log, state) stay in the work folder.
export XDG_CONFIG_HOME="$work/xdg/config" XDG_DATA_HOME="$work/xdg/data" XDG_STATE_HOME="$work/xdg/state" \
  XDG_CACHE_HOME="$work/xdg/cache"
# The editor's working folder is elsewhere: the server finds the bot from the file.
cd /
exec timeout 120 nvim --headless --clean -n -u NONE -c "luafile $source/tests/lsp_neovim.lua" -c 'cquit 2'
