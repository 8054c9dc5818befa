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
# Wine's loader here is a fixed-address program with no preloader: with the address space
# randomised, the kernel may put its heap over the page where Wine maps the data it shares with
# the system, and about one start in 8,000 then dies in Wine's loader before it runs any of our
# code (a process that "ends at once", CreateProcessW's ERROR_INTERNAL_ERROR). Without
# randomisation that heap sits where it never meets that page; what Wine starts (the host's
# workers, the services) inherits it.
run_wine() {
  setarch "$(uname -m)" -R "$wine" "$@"
}
if [ ! -e "$prefix/made" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/made" ]; then
      # Neither the server nor the services that wineboot starts may hold the lock, else the next
      # emulator that takes it waits for that whole server to end.
      if ! run_wine wineboot -i >"$prefix/wineboot.log" 2>&1 9>&-; then
        echo "wine-emulator.sh: cannot make the Wine prefix $prefix (see $prefix/wineboot.log)" >&2
        exit 1
      fi
      # wineboot returns before the prefix is written out; the server knows when it is.
      "$wineserver" -w 2>/dev/null 9>&- || true
      touch "$prefix/made"
    fi
  ) 9>"$prefix.lock"
fi
# The Wine server, and the services that the first program starts with it, outlive that program
# and keep its standard streams: what the server says as it ends (a list of what killed programs
# left behind) would land in whatever a test captures of that program, and a pipe it is read
# through would stay open until they end. So they are started here first, once per server, with
# the prefix's own log; the server waits a while for the next program rather than ending between
# two. Neither keeps the lock (as above).
if ! "$wineserver" -k0 2>/dev/null; then
  (
    flock 9
    if ! "$wineserver" -k0 2>/dev/null; then
      "$wineserver" -p30 </dev/null >>"$prefix/wineserver.log" 2>&1 9>&- || true
      run_wine cmd /c exit </dev/null >>"$prefix/wineserver.log" 2>&1 9>&- || true
    fi
  ) 9>"$prefix.lock"
fi
exec setarch "$(uname -m)" -R "$wine" "$@"
