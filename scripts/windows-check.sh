#!/usr/bin/env bash
# The Windows checks: cross-builds the mingw preset with its tests, reads the DLL's export table,
# imports and export record from the files, runs the Windows host under Wine against the native
# host for every checked-in scenario (traces and messages) and the demo (pictures), runs every Windows test program and fuzz corpus replay under
# Wine, and checks that the module builds reproducibly on both platforms.
# Usage: scripts/windows-check.sh
#   NATIVE_BUILD  the native build to compare with (default build/ci, as scripts/test.sh builds;
#                 configured and built with the ci preset if missing)
# Exits 1 on any failure; the last line counts the checks that passed and failed.
set -uo pipefail
cd "$(dirname "$0")/.."

native=${NATIVE_BUILD:-build/ci}
windows=build/mingw
passed=0
failed=0

pass() {
  passed=$((passed + 1))
  echo "PASS $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $*" >&2
}
finish() {
  echo "windows checks: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
# A step without which the rest cannot run.
fatal() {
  fail "$*"
  finish
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallowick-windows.XXXXXX")
wineserver=
cleanup() {
  [ -n "$wineserver" ] && WINEPREFIX="$scratch/wine" "$wineserver" -k >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- the toolchain and the builds ---------------------------------------------------------------
scripts/deps.sh base windows ||
  fatal "the packages of the base and windows groups are not installed (scripts/deps.sh base windows)"
objdump=x86_64-w64-mingw32-objdump

# The native build is brought up to date (a no-op right after scripts/test.sh).
if [ -f "$native/CMakeCache.txt" ]; then
  cmake --build "$native" >"$scratch/native.log" 2>&1
elif [ "$native" = build/ci ]; then
  (cmake --preset ci >/dev/null && cmake --build --preset ci) >"$scratch/native.log" 2>&1
else
  fatal "$native is not a configured build directory"
fi || { tail -30 "$scratch/native.log" >&2; fatal "the native build in $native failed"; }
(cmake --preset mingw >/dev/null && cmake --build --preset mingw) >"$scratch/mingw.log" 2>&1 ||
  { tail -30 "$scratch/mingw.log" >&2; fatal "the mingw cross build failed"; }
pass "cross build: Tallowick.dll, pluginsdk.dll, tallowick-host.exe and the test programs"
bin=$windows/bin

# --- what the files say ------------------------------------------------------------------------
for file in Tallowick.dll pluginsdk.dll tallowick-host.exe; do
  "$objdump" -p "$bin/$file" >"$scratch/$file.headers" 2>&1 ||
    fatal "$objdump cannot read $bin/$file"
  if ! grep -q "file format pei-x86-64" "$scratch/$file.headers"; then
    fail "$file is not a 64-bit PE image"
  elif ! grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' "$scratch/$file.headers"; then
    fail "$file has a link time in its PE header: $(grep -m1 '^Time/Date' "$scratch/$file.headers")"
  else
    pass "$file: 64-bit PE, no link time in the header"
  fi
done

# Imports: the module and the host import pluginsdk.dll and system DLLs only; no MinGW runtime.
is_system_dll() {
  case "${1,,}" in
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | \
      ws2_32.dll | bcrypt.dll | api-ms-win-*.dll) return 0 ;;
  esac
  return 1
}
for file in Tallowick.dll pluginsdk.dll tallowick-host.exe; do
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$scratch/$file.headers" | tr -d '\r')
  bad=()
  for dll in $imports; do
    if [ "$dll" = pluginsdk.dll ] && [ "$file" != pluginsdk.dll ]; then continue; fi
    is_system_dll "$dll" || bad+=("$dll")
  done
  if [ "$file" != pluginsdk.dll ] && ! grep -qx pluginsdk.dll <<<"$imports"; then
    fail "$file does not import pluginsdk.dll (imports: $(echo $imports))"
  elif [ ${#bad[@]} -gt 0 ]; then
    fail "$file imports ${bad[*]}: not a system DLL (the runtimes must be linked statically)"
  else
    pass "$file imports $(echo $imports)"
  fi
done

# Exports: the three plain names, the plug-in base's members decorated, and nothing else.
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' \
  "$scratch/Tallowick.dll.headers" | tr -d '\r' >"$scratch/exports"
base=_ZN9BakkesMod6Plugin15BakkesModPlugin
required=(getPlugin deleteMe exports "${base}C1Ev" "${base}C1ERKS1_" "${base}C1EOS1_"
  "${base}D1Ev" "${base}aSERKS1_" "${base}aSEOS1_" "${base}6onLoadEv" "${base}8onUnloadEv")
missing=()
for name in "${required[@]}"; do
  grep -qxF "$name" "$scratch/exports" || missing+=("$name")
done
# The base's other constructor and destructor variants, its vtable and type information belong
# to the exported class; anything else is the plug-in's own.
extra=$(grep -vxE "getPlugin|deleteMe|exports|${base}[A-Za-z0-9_]+|_ZT[VIS]N9BakkesMod6Plugin15BakkesModPluginE" \
  "$scratch/exports")
if [ ${#missing[@]} -gt 0 ]; then
  fail "Tallowick.dll does not export: ${missing[*]}"
elif [ -n "$extra" ]; then
  fail "Tallowick.dll exports more than its face to the host: $(echo $extra)"
else
  pass "Tallowick.dll exports getPlugin, deleteMe, exports and the plug-in base's members only ($(wc -l <"$scratch/exports") names)"
fi
# The base's members come from the module alone, never from the SDK.
if "$objdump" -p "$bin/pluginsdk.dll" | grep -q "$base"; then
  fail "pluginsdk.dll exports members of BakkesModPlugin, which the module defines"
else
  pass "pluginsdk.dll leaves BakkesModPlugin's members to the module"
fi

# The export record, from the DLL's section data; and the check must see a damaged record.
if python3 scripts/check-export-record.py "$bin/Tallowick.dll"; then
  python3 - "$bin/Tallowick.dll" "$scratch/damaged.dll" <<'EOF'
import importlib.util, sys
checker = importlib.util.spec_from_file_location("record", "scripts/check-export-record.py")
record = importlib.util.module_from_spec(checker)
checker.loader.exec_module(record)
data = bytearray(open(sys.argv[1], "rb").read())
image = record.Image(bytes(data))
rva = image.exports()["exports"]
for _, start, size, _, raw in image.sections:
    if start <= rva < start + size:
        data[raw + rva - start + 56] ^= 0x08  # deleteMe's pointer, off by 8
open(sys.argv[2], "wb").write(data)
EOF
  if python3 scripts/check-export-record.py "$scratch/damaged.dll" >/dev/null 2>&1; then
    fail "the export record check accepts a DLL whose deleteMe pointer is wrong"
  else
    pass "the export record in Tallowick.dll's file (and a damaged copy is refused)"
  fi
else
  fail "the export record in Tallowick.dll's file (see above)"
fi

# --- under Wine, against the native host ---------------------------------------------------------
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || fatal "wine64 not found (Debian's wine64 package installs /usr/lib/wine/wine64)"
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver64")
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# Prepare the prefix once, quietly, and wait until it is done: the runs below then start on a
# ready prefix.
"$wine" wineboot -i >"$scratch/wineboot.log" 2>&1
[ -n "$wineserver" ] && "$wineserver" -w
if ! "$wine" "$bin/tallowick-host.exe" --help >"$scratch/help.out" 2>"$scratch/help.err" ||
  ! grep -q "^usage:" "$scratch/help.out"; then
  cat "$scratch/wineboot.log" "$scratch/help.err" >&2
  fatal "tallowick-host.exe does not start under Wine"
fi

# Runs the same command with the native and the Windows host, and compares exit status, standard
# output and standard error byte for byte. Paths are relative, so both see the same arguments.
compare() {  # label native-args... -- windows-args...
  local label=$1
  shift
  local nargs=() wargs=()
  while [ "$1" != -- ]; do
    nargs+=("$1")
    shift
  done
  shift
  wargs=("$@")
  local out=$scratch/compare
  mkdir -p "$out"
  "$native/bin/tallowick-host" "${nargs[@]}" >"$out/native.out" 2>"$out/native.err"
  local nstatus=$?
  "$wine" "$bin/tallowick-host.exe" "${wargs[@]}" >"$out/windows.out" 2>"$out/windows.err"
  local wstatus=$?
  if [ $nstatus -ne $wstatus ]; then
    fail "$label: exit status $wstatus under Wine, $nstatus native"
    head -5 "$out/windows.err" >&2
  elif ! cmp -s "$out/native.out" "$out/windows.out"; then
    fail "$label: output differs from the native host's"
    diff <(od -c "$out/native.out") <(od -c "$out/windows.out") | head -10 >&2
  elif ! cmp -s "$out/native.err" "$out/windows.err"; then
    fail "$label: messages differ from the native host's"
    diff "$out/native.err" "$out/windows.err" | head -10 >&2
  else
    pass "$label: identical under Wine (exit status $nstatus, $(wc -c <"$out/native.out") bytes)"
    return 0
  fi
  return 1
}

compare "info" info "$native/bin/Tallowick.so" -- info "$bin/Tallowick.dll"

# Each way of calling the host wrongly: the same status and message (as tests/host's cli.* run
# natively; a cross build registers no ctest tests).
bad_calls=(
  ""
  "frobnicate"
  "info"
  "run x.json --fast"
  "run x.json --trace"
  "info nowhere/Tallowick.so"
  "run nowhere.json"
  "run tests/host/errors/goals-out-of-range.json --trace -"
)
for call in "${bad_calls[@]}"; do
  read -r -a words <<<"$call"
  compare "wrong call: tallowick-host $call" "${words[@]}" -- "${words[@]}"
done

# Every scenario in scenarios/ and every one checked in under tests/, found afresh each run.
mapfile -t scenarios < <(find scenarios tests -name '*.json' -type f 2>/dev/null | LC_ALL=C sort)
[ ${#scenarios[@]} -gt 0 ] || fail "no scenario found in scenarios/ or tests/"
traces=$windows/windows-check
rm -rf "$traces"
mkdir -p "$traces/native" "$traces/windows"
for scenario in "${scenarios[@]}"; do
  compare "run $scenario --trace -" run "$scenario" --trace - -- run "$scenario" --trace -
  # The trace as a file: relative paths that both hosts resolve from here. Quiet, as the run's
  # summary names the two different files.
  name=$(echo "$scenario" | tr / _)
  rm -f "$traces/native/$name" "$traces/windows/$name"
  if compare "run $scenario --trace FILE" run "$scenario" --trace "$traces/native/$name" --quiet \
    -- run "$scenario" --trace "$traces/windows/$name" --quiet; then
    if [ -e "$traces/native/$name" ] || [ -e "$traces/windows/$name" ]; then
      if ! cmp -s "$traces/native/$name" "$traces/windows/$name"; then
        fail "run $scenario: the trace file written under Wine differs from the native one"
      else
        pass "run $scenario: trace files identical ($(wc -c <"$traces/native/$name") bytes)"
      fi
    fi
  fi
done

# The demo's pictures, every frame and the sheet, with and without a background: the same files.
if cmake -DNATIVE_HOST="$PWD/$native/bin/tallowick-host" \
  -DWINDOWS_HOST="$wine;$PWD/$bin/tallowick-host.exe" -DSCENARIO=scenarios/demo.json \
  -DBACKGROUND=tests/host/picture/golden/typical-frame.png -DWORK="$PWD/$windows/same-pictures" \
  -P tests/host/picture/SamePictures.cmake >"$scratch/same-pictures.log" 2>&1; then
  pass "run scenarios/demo.json --png --sheet [--background]: $(sed -n 's/^-- //p' \
    "$scratch/same-pictures.log")"
else
  tail -5 "$scratch/same-pictures.log" >&2
  fail "run scenarios/demo.json: the Windows host's pictures differ from the native host's"
fi

# --- the test programs under Wine ----------------------------------------------------------------
# Every GoogleTest program of the cross build and the fuzz corpus replays, as the build lists them
# in windows-tests.txt (one a line: name, program, arguments, separated by tabs). The first that
# fails ends the checks, with its output.
programs=$windows/windows-tests.txt
[ -s "$programs" ] || fatal "$programs lists no test programs (is TALLOWICK_BUILD_TESTS on?)"
# make_seeds adds to the folders it is given; they start empty, as in the native build.
rm -rf "$windows/fuzz/seeds"
while IFS=$'\t' read -r -a program; do
  [ ${#program[@]} -ge 2 ] || continue
  name=${program[0]}
  log=$scratch/$name.log
  timeout 900 "$wine" "${program[@]:1}" >"$log" 2>&1 </dev/null
  status=$?
  case $name in
    make_seeds)
      summary="$(find "$windows/fuzz/seeds" -type f | wc -l) seeds from the checked-in scenarios" ;;
    fuzz_*) summary=$(tail -1 "$log" | tr -d '\r') ;;
    *)
      # GoogleTest's closing lines: how many ran, and how many passed.
      ran=$(grep '^\[==========\] .* ran\.' "$log" | tail -1 | sed 's/^\[==========\] //')
      passed_line=$(grep '^\[  PASSED  \]' "$log" | tail -1 | sed 's/^\[  PASSED  \] //')
      summary="$ran ${passed_line:+PASSED $passed_line}"
      if [ $status -eq 0 ] && ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log"; then
        echo "$name ran no test" >>"$log"
        status=1
      fi ;;
  esac
  if [ $status -ne 0 ]; then
    tail -40 "$log" >&2
    grep '^\[  FAILED  \]' "$log" | sort -u >&2
    fatal "$name under Wine (exit status $status)"
  fi
  pass "$name under Wine: $summary"
done <"$programs"

# The seeds are made from the module and the parser on each platform: the same bytes.
if [ -d "$native/fuzz/seeds" ]; then
  if diff -r "$native/fuzz/seeds/module" "$windows/fuzz/seeds/module" >"$scratch/seeds.diff" &&
    diff -r "$native/fuzz/seeds/scenario" "$windows/fuzz/seeds/scenario" >>"$scratch/seeds.diff"
  then
    pass "the fuzz seeds made under Wine are the native build's, byte for byte"
  else
    head -10 "$scratch/seeds.diff" >&2
    fail "the fuzz seeds made under Wine differ from the native build's"
  fi
fi

# --- reproducibility ---------------------------------------------------------------------------
for platform in native mingw; do
  if scripts/repro-check.sh "$platform"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

finish
