#!/bin/sh
# Time and peak memory of `orven check` as the knowledge base grows, and of
# the compile of one huge pattern line.
#
#     bench/check_scaling.sh build/bin build/bench [MB]
#
# Bases checked: 5,000 / 10,000 / 20,000 / 40,000 categories of the form
# "* W<i>" (every pattern begins with the wildcard, so no letter bucket
# separates them: the worst case for comparing categories pair by pair), and
# kbgen's 100,000-category benchmark base (seed 1). Each line prints the base,
# the wall-clock seconds and the peak resident size (kB) from /usr/bin/time.
# Then one source file whose pattern is joined from MB megabytes of blank
# lines of 16,000 bytes (default 300) is compiled, with the same figures.
set -u
bin=$(cd "$1" && pwd)
bench=$(cd "$2" && pwd)
mb=${3:-300}
work=$(mktemp -d /tmp/orven-check-scaling.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A bot folder from kbgen (settings, data and substitution files), whose
# source is then replaced.
"$bench/kbgen" --categories 1 --seed 1 --out "$work/base" > /dev/null

wildcard_base() {
  rm -rf "$work/w"
  cp -r "$work/base" "$work/w"
  awk -v n="$1" 'BEGIN {
    print "<orven>"
    for (i = 1; i <= n; i++)
      printf "<category>\n<pattern>* W%d</pattern>\n<template>Reply %d.</template>\n</category>\n\n", i, i
    print "</orven>"
  }' > "$work/w/kavrel/kb/gen1.orv"
}

measure() {
  label=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2>&1
  status=$?
  printf '%-32s %8s s %8s kB  (exit %s, %s)\n' "$label" $(cat "$work/time" | tail -1) "$status" \
    "$(tail -1 "$work/out")"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in 5000 10000 20000 40000; do
  wildcard_base "$n"
  (cd "$work/w/kavrel" && measure "check, $n x '* W<i>'" "$bin/orven" check)
done
"$bench/kbgen" --categories 100000 --seed 1 --out "$work/k100" > /dev/null
(cd "$work/k100/kavrel" && measure "check, kbgen 100000" "$bin/orven" check)

rm -rf "$work/w"
cp -r "$work/base" "$work/w"
{
  printf '<orven>\n<category>\n<pattern>HELLO\n'
  head -c $((mb * 1000000)) /dev/zero | tr '\0' ' ' | fold -w 16000
  printf '\n</pattern>\n<template>Padded.</template>\n</category>\n'
  printf '<category>\n<pattern>*</pattern>\n<template>Any.</template>\n</category>\n</orven>\n'
} > "$work/w/kavrel/kb/gen1.orv"
(cd "$work/w/kavrel" && measure "compile, one ${mb} MB pattern" "$bin/orven")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
