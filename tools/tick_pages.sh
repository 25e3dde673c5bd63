#!/usr/bin/env bash
# Counts the pages of code that the functions of tools/tick-symbols.txt take in a program, and fails when
# they take more than MAX: the program's link is to place them side by side (CMakeLists.txt).
#   tools/tick_pages.sh BINARY LIST MAX
set -euo pipefail
nm -S --defined-only "$1" | python3 -c '
import sys
wanted = {l.strip() for l in open(sys.argv[1]) if l.strip() and not l.startswith("#")}
limit = int(sys.argv[2])
pages, found = set(), 0
for line in sys.stdin:
    fields = line.split()
    if len(fields) != 4 or fields[3] not in wanted:
        continue
    start, size = int(fields[0], 16), max(int(fields[1], 16), 1)
    pages.update(range(start // 4096, (start + size - 1) // 4096 + 1))
    found += 1
print(f"{found} functions of the tick on {len(pages)} pages (at most {limit})")
sys.exit(0 if found > 0 and len(pages) <= limit else 1)
' "$2" "$3"
