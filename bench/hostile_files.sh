#!/bin/sh
# Peak memory of orven-chat answering two lines on the example bot when an
# operator's file holds one enormous line, or names a device.
#
#     bench/hostile_files.sh build/bin [MB]
#
# Prints the peak resident size (kB) of each run, or how it ended. The line
# is MB megabytes (default 200); each run is limited to 2 GB of address space
# so that an unbounded read ends there instead of taking the machine.
set -u
bin=$(cd "$1" && pwd)
mb=${2:-200}
work=$(mktemp -d /tmp/orven-hostile-files.XXXXXX)
trap 'rm -rf "$work"' EXIT
examples=$(dirname "$0")/../examples

fresh_bot() {
  rm -rf "$work/kavrel"
  cp -r "$examples/kavrel" "$work/kavrel"
  rm -f "$work/kavrel/data/patterns.txt" "$work/kavrel/data/templates.txt"
}

# Runs orven-chat in $work and prints its peak resident size.
measure() {
  (
    cd "$work" || exit 1
    ulimit -v 2000000
    printf 'hello\nwhat is your name\n' |
      /usr/bin/time -f '%M' -o "$work/peak" "$bin/orven-chat" --vars "$work/vars.txt" > "$work/out" 2>&1
    status=$?
    peak=$(tail -n 1 "$work/peak")
    if [ "$status" -eq 0 ]; then echo "$peak kB"; else echo "$peak kB, exit status $status"; fi
  )
}

long_line() { head -c "$((mb * 1000000))" /dev/zero | tr '\0' 'x'; }

fresh_bot
printf '%-44s %s\n' "example bot as it is" "$(measure)"

fresh_bot
long_line > "$work/kavrel/subst/substitute.txt"
printf '%-44s %s\n' "substitution file of one $mb MB line" "$(measure)"

fresh_bot
long_line >> "$work/kavrel/data/orven.ini"
printf '%-44s %s\n' "settings file with a $mb MB line" "$(measure)"

fresh_bot
printf 'substitutefile=/dev/zero\n' >> "$work/kavrel/data/orven.ini"
printf '%-44s %s\n' "substitution file /dev/zero" "$(measure)"
