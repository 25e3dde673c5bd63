#!/usr/bin/env bash
# Builds the link fixture and runs its link and compile-alone checks: the kernel's link check must fail and
# name the planted call, the layers above must pass (the web layer holds the called function, the nodes layer
# uses only the kernel); the web layer's compile-alone check must fail and name the source that leans on its
# batch neighbour's include (the build itself compiled it), and the sources first in their units pass as
# compiled alone by the build.
#   run.sh FIXTURE_DIR BUILD_DIR TOOLS_DIR CXX LAYERING_CHECK
# LAYERING_CHECK: the built layering_check, which reads the fixture's layer list (the product's configure
# proves the build of it at configure time).
set -uo pipefail
fixture=$1 build=$2 tools=$3 cxx=$4 layering_check=$5
rm -rf "$build"
cmake -S "$fixture" -B "$build" -G Ninja -DORVO_TOOLS="$tools" -DCMAKE_CXX_COMPILER="$cxx" \
  -DORVO_LAYERING_CHECK="$layering_check" >/dev/null || exit 1
cmake --build "$build" >/dev/null || exit 1
out=$(cd "$build" && ctest --output-on-failure 2>&1)
fail=0
expect() { grep -q -- "$1" <<<"$out" || { echo "missing: $1"; fail=1; }; }
expect "LinkCheck.kernel .*Failed"
expect "UpperFunction()"
expect "LowerFunction()"
expect "LinkCheck.web .*Passed"
expect "LinkCheck.nodes .*Failed"  # the nodes layer links the kernel's objects, planted call included
expect "CompileAlone.web .*Failed"
expect "web/width.cpp:.*undeclared identifier 'kPageWidth'"
expect "CompileAlone.TheBuildCompilesTheUncheckedSourcesAlone .*Passed"
((fail)) && echo "$out"
exit $fail
