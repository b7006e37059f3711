#!/usr/bin/env bash
# The bindings' figures: the cost of one reply through the Python package and
# the Lua module against the C call on the same inputs (reply_inputs.txt, the
# example bot, one chat seeded with 1), and Python's two-thread scaling.
#
# Usage: bench/bindings.sh BUILD [ROUNDS] [TRIALS]
# BUILD is a build folder configured with -DORVEN_BUILD_BENCH=ON and built
# with the targets reply_cost, orven_lua and the shared library
# (orven_bindings_shared, or orven_engine with BUILD_SHARED_LIBS=ON). The
# three programs run in turn TRIALS times; each figure is the median of its
# trials, each trial the best of 5 runs of ROUNDS rounds, in processor time
# (other processes on a loaded machine count for little). The thread figures
# are wall-clock replies per second, of the C call and of Python side by side,
# since a loaded machine lowers both.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
rounds="${2:-2000}"
trials="${3:-5}"
library=""
for candidate in "$build/bindings/lib/liborven.so.1" "$build/liborven.so.1"; do
  [ -z "$library" ] && [ -e "$candidate" ] && library="$candidate"
done
[ -n "$library" ] || { echo "no shared liborven in $build" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$build/kavrel" "$work/"
cd "$work"
export ORVEN_LIBRARY="$library" PYTHONPATH="$here/../bindings/python" LUA_CPATH="$build/bindings/lua/?.so"
python="${PYTHON:-python3}"
args=(kavrel/data/orven.ini "$here/reply_inputs.txt" "$rounds" 5)
c=() py=() lua=()
for _ in $(seq "$trials"); do
  c+=("$("$build/bench/reply_cost" "${args[@]}")")
  py+=("$("$python" "$here/reply_cost.py" "${args[@]}")")
  lua+=("$(lua5.4 "$here/reply_cost.lua" "${args[@]}")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
mc="$(median "${c[@]}")" mp="$(median "${py[@]}")" ml="$(median "${lua[@]}")"
echo "ns per reply, median of $trials trials (C: ${c[*]}; Python: ${py[*]}; Lua: ${lua[*]})"
echo "C call:  $mc ns"
echo "Python:  $mp ns (+$((mp - mc)) ns)"
echo "Lua:     $ml ns (+$((ml - mc)) ns)"
# Instructions per reply (valgrind's callgrind counts them, the same on a
# loaded machine as on an idle one): a run of 20 rounds less a run of none.
if command -v valgrind >/dev/null 2>&1; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
  }
  per_reply() {
    local none twenty
    none="$(instructions "$@" "${args[0]}" "${args[1]}" 0 1)"
    twenty="$(instructions "$@" "${args[0]}" "${args[1]}" 20 1)"
    echo $(((twenty - none) / (20 * $(wc -l <"${args[1]}"))))
  }
  ic="$(per_reply "$build/bench/reply_cost")"
  ip="$(per_reply "$python" "$here/reply_cost.py")"
  il="$(per_reply lua5.4 "$here/reply_cost.lua")"
  echo "instructions per reply: C call $ic, Python $ip (+$((ip - ic)), about $(((ip - ic) * mc / ic)) ns" \
    "at the C call's pace), Lua $il (+$((il - ic)), about $(((il - ic) * mc / ic)) ns)"
fi
# Two threads against one, the C call and Python in turn, TRIALS times.
for _ in $(seq "$trials"); do
  echo "C call, $("$build/bench/reply_cost" "${args[0]}" "${args[1]}" 1 1 --threads "${THREAD_SECONDS:-3}" | tail -1)"
  echo "Python, $("$python" "$here/reply_cost.py" "${args[0]}" "${args[1]}" 1 1 --threads "${THREAD_SECONDS:-3}" | tail -1)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
