#!/bin/sh
# Runs PROGRAM with a sanitizer runtime preloaded ahead of whatever LD_PRELOAD
# already holds, so that an uninstrumented interpreter can load a sanitized library.
# usage: with-runtime.sh RUNTIME_LIBRARY PROGRAM [ARGS...]
runtime=$1
shift
LD_PRELOAD="$runtime${LD_PRELOAD:+:$LD_PRELOAD}" exec "$@"
