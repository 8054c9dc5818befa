#!/usr/bin/env bash
# Runs the checks in named stages, in this order, each ending in one line with its name, its
# result and its time; stops at the first stage that fails and names it. What the stages need is
# installed first, once.
# Usage: scripts/test.sh [STAGE...]   (default: every stage)
#   format           the C++ files are as clang-format writes them
#   native           the native build, warnings as errors, and its tests (ci preset)
#   windows          the 64-bit Windows cross build and its tests under Wine, the Windows host
#                    compared with the native one (mingw preset, which builds the native host too)
#   sanitizers       the tests under AddressSanitizer and UndefinedBehaviorSanitizer (asan preset)
#   fuzz             each libFuzzer target for 30 seconds (scripts/fuzz.sh to fuzz longer)
#   reproducibility  the module built twice, from two directories, is the same file
#   browser          the live view's page driven in headless Chromium, against the Linux host and
#                    the Windows host under Wine (tests/host/live/browser/live_page.py), and a
#                    report of diff opened from disk (tests/host/diff/browser/report_page.py)
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(format native windows sanitizers fuzz reproducibility browser)

stage_format() {
  scripts/format-check.sh
}

stage_native() {
  cmake --preset ci >/dev/null
  cmake --build --preset ci
  ctest --preset ci
}

stage_windows() {
  # The Windows host's output is compared with the native host's, and its fuzz seeds with the
  # native ones: building the mingw preset builds those parts of the native build (build/ci) too.
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw
  ctest --preset mingw
}

stage_sanitizers() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan
}

stage_fuzz() {
  scripts/fuzz.sh 30
}

stage_reproducibility() {
  scripts/repro-check.sh native mingw
}

stage_browser() {
  # Debian's own Python, which sees python3-selenium, and Debian's chromedriver.
  local check=(/usr/bin/python3 tests/host/live/browser/live_page.py --scenario scenarios/demo.json)
  cmake --preset ci >/dev/null
  # The variant, a build of the module that draws otherwise: the live page's rebuild, and diff's.
  # The misbehaving test module, hanging in a frame: the page while the host waits on it.
  cmake --build --preset ci --target tallowick-host Tallowick TallowickVariant misbehaving_module
  timeout 600 "${check[@]}" --host build/ci/bin/tallowick-host --module build/ci/bin/Tallowick.so \
    --variant build/ci/bin/TallowickVariant.so --hanging build/ci/bin/misbehaving_module.so
  # A report of diff, the module against its test variant, opened from disk.
  timeout 300 /usr/bin/python3 tests/host/diff/browser/report_page.py --host build/ci/bin/tallowick-host \
    --module build/ci/bin/Tallowick.so --variant build/ci/bin/TallowickVariant.so --scenario scenarios/demo.json
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw --target tallowick-host Tallowick TallowickVariant misbehaving_module
  timeout 900 "${check[@]}" --host build/mingw/bin/tallowick-host.exe \
    --module build/mingw/bin/Tallowick.dll --variant build/mingw/bin/TallowickVariant.dll \
    --hanging build/mingw/bin/misbehaving_module.dll \
    --emulator cmake/wine-emulator.sh --wine "$PWD/build/mingw/wine"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
groups=(base)
for stage in "${stages[@]}"; do
  case " ${all_stages[*]} " in
    *" $stage "*) ;;
    *)
      echo "scripts/test.sh: unknown stage '$stage' (${all_stages[*]})" >&2
      exit 2
      ;;
  esac
  case $stage in
    windows | reproducibility) [[ " ${groups[*]} " == *" windows "* ]] || groups+=(windows) ;;
    browser) groups+=(windows browser) ;;
  esac
done
scripts/deps.sh "${groups[@]}"

summary=()
for stage in "${stages[@]}"; do
  echo "=== stage $stage" >&2
  started=$SECONDS
  set +e
  (
    set -e
    "stage_$stage"
  )
  status=$?
  set -e
  result=passed
  [ $status -eq 0 ] || result=FAILED
  line="stage $stage: $result in $((SECONDS - started)) s"
  echo "$line"
  summary+=("$line")
  if [ $status -ne 0 ]; then
    echo "scripts/test.sh: stopped at stage $stage; rerun it alone with scripts/test.sh $stage" >&2
    exit 1
  fi
done
# The stage lines together, when there was more than one.
[ ${#summary[@]} -lt 2 ] || printf '%s\n' "${summary[@]}"
