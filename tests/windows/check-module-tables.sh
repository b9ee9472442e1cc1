#!/usr/bin/env bash
# The Windows module's tables, as objdump reads them from the file:
#   check-module-tables.sh Tarnwick.dlv tarnhost.dll
# - the export table names the module "Tarnwick.dlv" and holds exactly LibDescription,
#   LibNumberClasses, LibClassDesc and LibVersion at ordinals 1 to 4, nothing else;
# - the module imports from system DLLs and tarnhost.dll only (no C or C++ runtime DLL of the
#   compiler's: those are linked in), and tarnhost.dll from system DLLs only;
# - neither file carries a timestamp;
# - no aligned vector move to or from 32-byte registers is left in the module, which the AVX2
#   rows would otherwise risk on Windows' 16-byte-aligned stack.
set -euo pipefail
module=$1 runtime=$2
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

headers=$($objdump -p "$module")

name=$(awk '/^Name[ \t]/ {print $NF}' <<<"$headers" | head -n1)
[ "$name" = "Tarnwick.dlv" ] && pass "export table names the module Tarnwick.dlv" ||
  fail "export table names the module '$name', not Tarnwick.dlv"

# "[   0] +base[   1] 13d0 Export RVA" gives ordinal 1; "[   2] LibClassDesc" gives the name
# at index 2 of the address table, i.e. ordinal 3.
ordinals=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" |
  sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p' | tr '\n' ' ')
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[ \t]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort -n | awk '{printf "%d=%s ", $1 + 1, $2}')
[ "$ordinals" = "1 2 3 4 " ] && pass "four exports, ordinals 1 to 4" || fail "export ordinals are '$ordinals'"
expected="1=LibDescription 2=LibNumberClasses 3=LibClassDesc 4=LibVersion "
[ "$named" = "$expected" ] && pass "names at their ordinals: $named" || fail "names at ordinals are '$named'"

system_dlls='^(KERNEL32|USER32|GDI32|COMDLG32|ADVAPI32|msvcrt|api-ms-win-[a-z0-9-]+)\.dll$'
check_imports() {
  local file=$1 allowed=$2 dll bad=""
  while read -r dll; do
    grep -Eiq "$allowed" <<<"$dll" || bad="$bad $dll"
  done < <($objdump -p "$file" | sed -n 's/^[ \t]*DLL Name: //p')
  [ -z "$bad" ] && pass "$(basename "$file") imports from system DLLs$3 only" ||
    fail "$(basename "$file") imports from$bad"
}
check_imports "$module" "$system_dlls|^tarnhost\.dll$" " and tarnhost.dll"
check_imports "$runtime" "$system_dlls" ""

for file in "$module" "$runtime"; do
  # objdump shows a zero stamp as the start of 1970.
  if grep -Eq '^Time/Date[[:space:]]+Thu Jan[[:space:]]+1 00:00:00 1970$' <<<"$($objdump -p "$file")"; then
    pass "$(basename "$file") carries no timestamp"
  else
    fail "$(basename "$file") carries a timestamp: $($objdump -p "$file" | grep -m1 '^Time/Date')"
  fi
done

code=$($objdump -d --no-show-raw-insn "$module")
aligned=$(grep -Ec 'vmov(dqa|aps|apd)[ \t].*%ymm' <<<"$code" || true)
[ "$aligned" = "0" ] && pass "no aligned 32-byte vector moves in the module" ||
  fail "$aligned aligned 32-byte vector moves in the module"
avx=$(grep -c '%ymm' <<<"$code" || true)
[ "$avx" -gt 0 ] && pass "the module holds the AVX2 rows ($avx instructions on 32-byte registers)" ||
  fail "the module holds no AVX2 rows"

[ "$failures" -eq 0 ]
