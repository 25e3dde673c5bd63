#!/usr/bin/env bash
# Proves that the build compiles alone each source the compile-alone checks leave to it:
#   built_alone_check.sh BUILD_DIR LIST
# LIST has a line "TARGET<TAB>SOURCE" per such source. A source passes when it is the first thing a unit of
# its target includes (nothing of the unit comes before it) or when the build compiles it as a unit of its own.
# Each source that is neither is named, and the check fails.
set -uo pipefail
build=$1 list=$2
ninja_file=$build/build.ninja
[[ -r $list && -r $ninja_file ]] || { echo "missing $list or $ninja_file"; exit 1; }
declare -A first_of_unit
for unit in "$build"/CMakeFiles/*.dir/Unity/unity_*_cxx.cxx; do
  [[ -e $unit ]] || continue
  target=${unit#"$build"/CMakeFiles/}
  target=${target%%.dir/*}
  # The unit's first line that is neither blank nor the generator's comment.
  line=$(grep -m1 -v -e '^[[:space:]]*$' -e '^/\*.*\*/$' "$unit")
  first_of_unit["$target ${line}"]=1
done
failed=0 count=0
while IFS=$'\t' read -r target source; do
  [[ -n $target ]] || continue
  count=$((count + 1))
  [[ -n ${first_of_unit["$target #include \"$source\""]:-} ]] && continue
  # A unit of its own: the build compiles the source itself into an object of the target.
  if grep -q -F -e "build CMakeFiles/$target.dir/" "$ninja_file" &&
     grep -F -e "build CMakeFiles/$target.dir/" "$ninja_file" | grep -v '/Unity/' | grep -q -F -e " $source"; then
    continue
  fi
  echo "not compiled alone by the build: $source ($target)"
  failed=1
done <"$list"
echo "$count sources compiled alone by the build"
exit $failed
