#!/bin/sh
# Runs a Windows program of the cross build under Wine: the mingw preset's emulator, which ctest
# and the test scripts put before every program they start.
# Usage: wine-emulator.sh PREFIX PROGRAM.exe [ARG...]
# The Wine prefix is the build's own, made once, quietly, by whichever program starts first; the
# others wait for it, so that none runs on a prefix still being set up.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
if [ ! -e "$prefix/made" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/made" ]; then
      if ! "$wine" wineboot -i >"$prefix/wineboot.log" 2>&1; then
        echo "wine-emulator.sh: cannot make the Wine prefix $prefix (see $prefix/wineboot.log)" >&2
        exit 1
      fi
      # wineboot returns before the prefix is written out; the server knows when it is.
      "$wineserver" -w 2>/dev/null || true
      touch "$prefix/made"
    fi
  ) 9>"$prefix.lock"
fi
# The Wine server, and the services that the first program starts with it, outlive that program
# and keep its standard streams: what the server says as it ends (a list of what killed programs
# left behind) would land in whatever a test captures of that program, and a pipe it is read
# through would stay open until they end. So they are started here first, once per server, with
# the prefix's own log; the server waits a while for the next program rather than ending between
# two.
if ! "$wineserver" -k0 2>/dev/null; then
  (
    flock 9
    if ! "$wineserver" -k0 2>/dev/null; then
      "$wineserver" -p30 </dev/null >>"$prefix/wineserver.log" 2>&1 || true
      "$wine" cmd /c exit </dev/null >>"$prefix/wineserver.log" 2>&1 || true
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
