#!/usr/bin/env bash
# Writes the list of the program's functions that an idle default tree runs in its 10 ms tick, one mangled
# name a line, to standard output: the link places them side by side (tools/tick-symbols.txt, see
# CMakeLists.txt), so that a tick touches a few pages of code instead of one page for nearly every function.
#   tools/tick_symbols.sh BINARY [SECONDS] > tools/tick-symbols.txt
# The program runs under callgrind on a fresh data folder with its servers on free loopback ports; once it
# is ready and has settled, the functions of SECONDS (default 20) of idle ticks are recorded. The list
# needs no exactness: a name the link does not find is passed over, a function missing from it only lies
# elsewhere.
set -euo pipefail
binary=$(readlink -f "$1")
seconds=${2:-20}
work=$(mktemp -d /tmp/orvo-tick-symbols.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

: >"$work/out.txt"
valgrind --tool=callgrind --instr-atstart=no --demangle=no --callgrind-out-file="$work/profile" \
  "$binary" --data-dir "$work/app" --listen 127.0.0.1 \
  --set "COM.HTTPDefPort=$(free_port)" --set "COM.ZOPDefPort=$(free_port)" \
  --set "COM.FTPDefPort=$(free_port)" --set "COM.TELNETDefPort=$(free_port)" >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1200); do
  grep -qx ready "$work/out.txt" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.txt" >&2; exit 1; }
  sleep 0.1
done
grep -qx ready "$work/out.txt" || { echo "$binary: not ready" >&2; exit 1; }
# A bus that is on at the start is switched off and on again in its first 10 s.
sleep 15
callgrind_control -i on "$pid" >/dev/null 2>&1
callgrind_control -z "$pid" >/dev/null 2>&1
sleep "$seconds"
callgrind_control -d "$pid" >/dev/null 2>&1
echo "# The functions of the idle tick, recorded by tools/tick_symbols.sh; regenerate after large changes."
# Names are given at their first mention ("fn=(7) name" or "cfn=(7) name"), then by number alone; "ob="
# names the object of the "fn=" lines that follow.
python3 - "$binary" "$work"/profile.* <<'PY' | sort -u
import re, sys
binary = sys.argv[1]
for path in sys.argv[2:]:
    names, objects, ran, obj = {}, {}, set(), None
    for line in open(path, errors="replace"):
        m = re.match(r"(c?fn|c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, num, name = m.groups()
        table = objects if kind.endswith("ob") else names
        if name:
            table[num] = name
        if kind == "ob":
            obj = objects.get(num)
        elif kind == "fn" and obj == binary:
            ran.add(num)
    for num in ran:
        if num in names:
            print(names[num])
PY
