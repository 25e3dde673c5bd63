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
if ((${#units[@]} > 0)); then
  out=$(clang-tidy -p "$build" --quiet "${!units[@]}" 2>/dev/null | grep -E '^[^ ]+:[0-9]+:[0-9]+: warning: .*\[readability-identifier-naming\]')
  if [[ -n $out ]]; then
    echo "$out"
    status=1
  fi
fi
((status == 0)) && echo "lint: ${#files[@]} changed files clean"
exit $status
