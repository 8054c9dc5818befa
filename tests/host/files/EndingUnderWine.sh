#!/bin/sh
# Ending signals sent to the Windows host under Wine while a run has staged files: each leaves
# nothing behind (no staging folder, no picture folder made, the existing outputs as they were):
# Ctrl-C's handler removes the staging folder, and one that a signal Wine ends the process with
# leaves, the next run removes; and each that Wine lets the program see, or ends the process with,
# ends it with a non-zero status. SIGQUIT Wine handles alone: it ends the thread it reaches, and
# with it the host, with status 0 (host/files/README.md).
# Usage: EndingUnderWine.sh WORK HOST-COMMAND...
set -eu
work=$1
shift

fail() {
  echo "EndingUnderWine.sh: $*" >&2
  exit 1
}

# Waits for a condition, by default with a deadline generous enough for Wine to make its prefix.
await() {
  tries=${2:-1500}
  until eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

temporaries() {
  find "$work" -path "$work/.tallowick-*" | wc -l
}

for signal in INT TERM HUP QUIT; do
  rm -rf "$work"
  mkdir -p "$work"
  # Many frames of the default canvas, each a picture: long enough to be still playing.
  awk 'BEGIN { printf "{\"players\": [{\"name\": \"A\"}], \"cars\": [{\"player\": 0}], ";
               printf "\"camera\": {\"follows\": 0}, \"frames\": [{}";
               for (i = 1; i < 3000; ++i) printf ", {}";
               print "]}" }' >"$work/s.json"
  printf 'old trace\n' >"$work/t.trace"
  printf 'tlwPosX "30"\n' >"$work/a.cfg"
  (cd "$work" && exec "$@" run s.json --png out/deep --trace t.trace --config a.cfg --quiet) &
  host=$!
  # Mid-run: once pictures are being written aside (in the nearest existing folder, the one of
  # the folders to be made), long before the last.
  await '[ "$(temporaries)" -ge 40 ] || ! kill -0 $host 2>/dev/null' ||
    fail "SIG$signal: the run never got to its pictures"
  kill -0 $host 2>/dev/null || fail "SIG$signal: the run ended before its pictures"
  kill -s "$signal" $host
  status=0
  wait $host || status=$?
  # Ctrl-C's handler removes the staging folder as the run ends.
  if ! await '[ "$(temporaries)" -eq 0 ]' 100; then
    # A signal that Wine ends the process with runs nothing of the host's: the next run into the
    # folder finds the staging folder held by nobody and removes it.
    printf '{"frames": [{}]}\n' >"$work/next.json"
    next=$(cd "$work" && "$@" run next.json --trace next.trace 2>&1) ||
      fail "SIG$signal: the next run failed: $next"
    case $next in
      *"removed "*" temporary"*) ;;
      *) fail "SIG$signal: the next run did not remove the leftovers: $next" ;;
    esac
    [ "$(temporaries)" -eq 0 ] || fail "SIG$signal: $(temporaries) temporaries left"
    echo "SIG$signal: the staging folder it left, removed by the next run"
    rm "$work/next.json" "$work/next.trace"
  fi
  left=$(cd "$work" && ls -A | tr '\n' ' ')
  [ "$left" = "a.cfg s.json t.trace " ] || fail "SIG$signal: the folder holds $left"
  [ "$(cat "$work/t.trace")" = "old trace" ] || fail "SIG$signal: the trace changed"
  [ "$(cat "$work/a.cfg")" = 'tlwPosX "30"' ] || fail "SIG$signal: the saved settings changed"
  if [ "$signal" != QUIT ] && [ "$status" -eq 0 ]; then
    fail "SIG$signal: the run ended with status 0, as if it had succeeded"
  fi
  echo "SIG$signal: status $status, nothing left"
done

# A run with no file written aside, its trace on standard output: Ctrl-C ends it non-zero too.
# Without pictures a frame is quick: many more of them, to be still playing.
awk 'BEGIN { printf "{\"players\": [{\"name\": \"A\"}], \"cars\": [{\"player\": 0}], ";
             printf "\"camera\": {\"follows\": 0}, \"frames\": [{}";
             for (i = 1; i < 1000000; ++i) printf ", {}";
             print "]}" }' >"$work/long.json"
(cd "$work" && exec "$@" run long.json --trace - --quiet >"$work/out.trace") &
host=$!
await '[ -s "$work/out.trace" ] || ! kill -0 $host 2>/dev/null' || fail "SIGINT: no trace came"
kill -0 $host 2>/dev/null || fail "SIGINT: the run ended before its trace was written"
kill -s INT $host
status=0
wait $host || status=$?
[ "$status" -ne 0 ] || fail "SIGINT, the trace on standard output: the run ended with status 0"
echo "SIGINT, the trace on standard output: status $status"
