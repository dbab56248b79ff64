#!/usr/bin/env bash
# `cmake --install` of a tree built in part (as `make demo` builds it: some
# targets only) installs what was built, names each file it did not find and
# succeeds, rather than stop half-way; and a build of the simulator alone
# makes its man page, so that after `make demo` the simulator installs whole.
# The site is installed by the docs component once the docs target has made it.
# usage: partial-install-test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -u
source=$1 cc=$2 cxx=$3
. "$(dirname "$0")/check.sh"
workFolder partial-install
build=$work/build prefix=$work/prefix

cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx" -DMIREVO_BUILD_TESTS=OFF -DMIREVO_BUILD_BENCH=OFF >"$work/configure.log" 2>&1
check "the tree configures" test $? -eq 0 || { cat "$work/configure.log"; finish; }
ninja -C "$build" -n mirevo-sim >"$work/sim-plan" 2>&1
check "building the simulator alone makes its man page" grep -q "mirevo-sim.1.gz" "$work/sim-plan"

cmake --build "$build" --target pc-side-mirevo-library >"$work/build.log" 2>&1
check "the library alone builds" test $? -eq 0 || { cat "$work/build.log"; finish; }
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
status=$?
cat "$work/install.log"
check "cmake --install of the partial build succeeds" test "$status" -eq 0
check "it installs the library that was built" test -f "$prefix/lib/libpc-side-mirevo-library.so.0"
check "and the header" cmp -s "$prefix/include/mirevo.h" "$source/lib/include/mirevo.h"
check "and what needs no building: the worlds, the dissector" \
    test -f "$prefix/share/pc-side-mirevo-library/worlds/default.json" -a \
         -f "$prefix/share/pc-side-mirevo-library/wireshark/mirevo.lua"
for missing in "the simulator bin/mirevo-sim" "the man page share/man/man1/mirevo-sim.1.gz" \
               "the site share/doc/pc-side-mirevo-library/html"; do
    check "it says it did not install $missing" grep -qF "Not built, so not installed: $missing" "$work/install.log"
done
check "the simulator, not built, is not installed" test ! -e "$prefix/bin/mirevo-sim"
check "nothing built is named as not built" bash -c "! grep -E 'not installed: the library ' '$work/install.log'"

# The site, once made (make docs), is the docs component: the front page, the guide's pages, the reference.
cmake --build "$build" --target docs >"$work/docs.log" 2>&1
check "the docs target makes the site" test $? -eq 0 || cat "$work/docs.log"
cmake --install "$build" --prefix "$work/docs-prefix" --component docs >"$work/docs-install.log" 2>&1
check "the docs component installs it" test $? -eq 0
site=$work/docs-prefix/share/doc/pc-side-mirevo-library/html
check "the site's front page is the README" grep -q "Try it: two commands" "$site/index.html"
check "with a page per topic of the guide" test -f "$site/md_docs_simulator.html" -a -f "$site/md_docs_traces.html"
check "the reference of mirevo.h" test -f "$site/mirevo_8h.html"
check "and the guide's pictures" test -f "$site/make-demo.svg" -a -f "$site/web-page.png"
check "no page of the site names the folder it was made in" bash -c "! grep -rlF '$source' '$site'"
finish
