#!/usr/bin/env bash
# scripts/size-by-owner, which the release check prints, on a small link map of the test's own:
# every owner's rule, a symbol that takes the bytes up to the next one of its section even when
# the next is a static one listed apart, the last one of a section up to its end, uninitialised
# data counted for nobody, and the rest as the file less all the owners.
set -euo pipefail
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A symbol line at KIB kibibytes into SEGMENT.
symbol() { printf ' %04d:%08x       %s 00000001400%05x     %s\n' "$1" $(($2 * 1024)) "$3" $(($2 * 1024)) "$4"; }
{
  printf ' fixture\n\n Start         Length     Name                   Class\n'
  printf ' 0001:00000000 %08xH .text                   CODE\n' $((16 * 1024))
  printf ' 0002:00000000 %08xH .rdata                  DATA\n' $((6 * 1024))
  printf ' 0003:00000000 %08xH .bss                    DATA\n' $((64 * 1024))
  printf '\n  Address         Publics by Value              Rva+Base               Lib:Object\n\n'
  printf ' 0000:00000000       .weak.__cxa_pure_virtual.x 0000000000000000     <absolute>\n'
  symbol 1 0 gcry_md_open libgcrypt:libgcrypt_la-md.o
  symbol 1 1 _ZNSt6locale7classicEv libstdc++:locale_init.o
  symbol 1 3 _ZN3fmt2v96detail10vformat_toEv libfenro_errs:unity_0_cxx.cxx.obj
  symbol 1 4 _ZN8nlohmann6detail5lexerEv libfenro_transport:unity_0_cxx.cxx.obj
  symbol 1 5 _ZNSt6vectorIiSaIiEE9push_backEv libkoravel_client:unity_1_cxx.cxx.obj
  symbol 1 6 _ZN5fenro3w324OpenEv libfenro_w32:unity_0_cxx.cxx.obj
  symbol 1 8 main unity_0_cxx.cxx.obj
  symbol 1 9 memcpy libmingwex:lib64_libmingwex_a-memcpy.o
  symbol 1 10 _ZN3fmt2v912format_errorD0Ev libdep_fmt:fmt_compiled.cpp.obj
  symbol 2 0 _ZN5fenro4pageE libfenro_page:unity_0_cxx.cxx.obj
  symbol 2 2 _ZN7koravel4textE libkoravel_client:unity_0_cxx.cxx.obj
  symbol 3 0 _ZN5fenro5stateE libfenro_w32:unity_0_cxx.cxx.obj
  printf '\n entry point at         0001:00000000\n\n Static symbols\n\n'
  symbol 1 12 _ZN5fenro12_GLOBAL__N_16helperEv libfenro_w32:unity_0_cxx.cxx.obj
  symbol 1 2 gpgrt_lock_init libgpg-error:libgpg_error_la-posix-lock.o
} >"$scratch/program.map"
truncate -s $((30 * 1024)) "$scratch/program.exe"

scripts/size-by-owner "$scratch/program.map" "$scratch/program.exe" >"$scratch/said" || fail "it failed"
expected=$(printf '  %-30s %6d KiB\n' framework $((2 + 4 + 2)) client $((1 + 4)) \
  "std templates in our objects" 1 fmt $((1 + 2)) nlohmann 1 libstdc++ 1 libgcrypt $((1 + 1)) \
  "the rest" $((30 - 8 - 5 - 1 - 3 - 1 - 1 - 2)))
[ "$(cat "$scratch/said")" = "$expected" ] ||
  fail "the table is not the expected one:"$'\n'"$(cat "$scratch/said")"$'\n'"expected:"$'\n'"$expected"

# A map without the symbols fails rather than print a table of nothing.
printf ' fixture\n' >"$scratch/empty.map"
if scripts/size-by-owner "$scratch/empty.map" "$scratch/program.exe" >/dev/null 2>&1; then
  fail "a map without symbols passed"
fi
echo "size-by-owner: ok"
