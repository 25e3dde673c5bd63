#!/usr/bin/env bash
# Checks the C++ files changed since BASE (default HEAD: the uncommitted changes and new files): their format
# against .clang-format and their names against the naming rule of .clang-tidy. Prints every finding and exits
# 1 when there is one.
#   tools/lint.sh BUILD_DIR [BASE]
set -uo pipefail
build=$1
base=${2:-HEAD}
cd "$(dirname "$0")/.."

mapfile -t files < <({
  git diff --name-only --diff-filter=ACMR "$base" --
  git ls-files --others --exclude-standard
} | grep -E '\.(cpp|h)$' | grep -v '^tests/layering/fixture/' | sort -u)
if ((${#files[@]} == 0)); then
  echo "lint: no changed C++ files since $base"
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" 2>/dev/null; then
    echo "$f: not formatted (clang-format -i $f)"
    status=1
  fi
done

# clang-tidy reads each source through its compile command; a changed header is checked through the source
# of the same name beside it (its names are reported by the header filter of .clang-tidy).
declare -A units=()
for f in "${files[@]}"; do
  case $f in
    *.cpp) units[$f]=1 ;;
    *.h) [[ -f ${f%.h}.cpp ]] && units[${f%.h}.cpp]=1 ;;
  esac
done
# A source compiled inside a unity unit has no command of its own in the build's compile_commands.json, and
# clang-tidy would borrow that of a file with a similar name (at times a build tool's, without the include
# folders: the includes then go missing and macro calls read as variables). The lint hands each such source its
# unit's command instead, through a compile database of its own.
if ((${#units[@]} > 0)); then
  db=$(mktemp -d)
  trap 'rm -rf "$db"' EXIT
  python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'EOF'
import json, re, sys
entries = {e["file"]: e for e in json.load(open(sys.argv[1]))}
for unit in [e for f, e in entries.items() if "/Unity/" in f]:
    for line in open(unit["file"]):
        m = re.match(r'#include "(.*)"', line)
        if m and m.group(1) not in entries:
            entries[m.group(1)] = dict(unit, file=m.group(1), command=unit["command"].replace(unit["file"], m.group(1)))
json.dump(list(entries.values()), open(sys.argv[2], "w"), indent=0)
EOF
  out=$(clang-tidy -p "$db" --quiet "${!units[@]}" 2>/dev/null | grep -E '^[^ ]+:[0-9]+:[0-9]+: warning: .*\[readability-identifier-naming\]')
  if [[ -n $out ]]; then
    echo "$out"
    status=1
  fi
fi
((status == 0)) && echo "lint: ${#files[@]} changed files clean"
exit $status
