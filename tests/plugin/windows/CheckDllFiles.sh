#!/usr/bin/env bash
# The Windows build's files as they are, read without a loader: the module, the SDK library and
# the host are 64-bit PE images with no link time in their headers; they import pluginsdk.dll and
# system DLLs only (no MinGW runtime); the module exports its face to the host and nothing else;
# its export record is whole (scripts/check-export-record.py), and the record check refuses a
# damaged copy.
# Usage: CheckDllFiles.sh OBJDUMP BIN_DIR SCRATCH_DIR CLASS_TEXT DISPLAY_NAME VERSION_TEXT
set -euo pipefail
objdump=$1
bin=$2
scratch=$3
identity=("$4" "$5" "$6")
root=$(cd "$(dirname "$0")/../../.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
fail() {
  echo "FAIL $*" >&2
  failed=1
}

is_system_dll() {
  case "${1,,}" in
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll | \
      ws2_32.dll | mswsock.dll | bcrypt.dll | api-ms-win-*.dll) return 0 ;;
  esac
  return 1
}

for file in Tallowick.dll pluginsdk.dll tallowick-host.exe; do
  headers=$scratch/$file.headers
  "$objdump" -p "$bin/$file" >"$headers"
  if ! grep -q "file format pei-x86-64" "$headers"; then
    fail "$file is not a 64-bit PE image"
  elif ! grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' "$headers"; then
    fail "$file has a link time in its PE header: $(grep -m1 '^Time/Date' "$headers")"
  fi
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$headers" | tr -d '\r')
  bad=()
  for dll in $imports; do
    if [ "$dll" = pluginsdk.dll ] && [ "$file" != pluginsdk.dll ]; then continue; fi
    is_system_dll "$dll" || bad+=("$dll")
  done
  if [ "$file" != pluginsdk.dll ] && ! grep -qx pluginsdk.dll <<<"$imports"; then
    fail "$file does not import pluginsdk.dll (imports: $(echo $imports))"
  elif [ ${#bad[@]} -gt 0 ]; then
    fail "$file imports ${bad[*]}: not a system DLL (the runtimes must be linked statically)"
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
  "$scratch/exports" || true)
[ ${#missing[@]} -eq 0 ] || fail "Tallowick.dll does not export: ${missing[*]}"
[ -z "$extra" ] || fail "Tallowick.dll exports more than its face to the host: $(echo $extra)"
# The base's members come from the module alone, never from the SDK.
if grep -q "$base" "$scratch/pluginsdk.dll.headers"; then
  fail "pluginsdk.dll exports members of BakkesModPlugin, which the module defines"
fi

# The export record, from the DLL's section data; and the check must see a damaged record.
checker=$root/scripts/check-export-record.py
if python3 "$checker" "$bin/Tallowick.dll" "${identity[@]}"; then
  python3 - "$checker" "$bin/Tallowick.dll" "$scratch/damaged.dll" <<'PYTHON'
import importlib.util, sys
checker = importlib.util.spec_from_file_location("record", sys.argv[1])
record = importlib.util.module_from_spec(checker)
checker.loader.exec_module(record)
data = bytearray(open(sys.argv[2], "rb").read())
image = record.Image(bytes(data))
rva = image.exports()["exports"]
for _, start, size, _, raw in image.sections:
    if start <= rva < start + size:
        data[raw + rva - start + 56] ^= 0x08  # deleteMe's pointer, off by 8
open(sys.argv[3], "wb").write(data)
PYTHON
  if python3 "$checker" "$scratch/damaged.dll" "${identity[@]}" >/dev/null 2>&1; then
    fail "the export record check accepts a DLL whose deleteMe pointer is wrong"
  fi
else
  fail "the export record in Tallowick.dll's file (see above)"
fi
exit $failed
