#!/usr/bin/env bash
# What the two shared objects export is their declared API and nothing else:
#  - the bridge: its JNI natives (every native of a class whose source
#    exists) and the tracing operations;
#  - the image library: what imagelib/*.h marks KA_API, every such free
#    function among them.
# Neither exports the C++ runtime (std::, __gnu_cxx::, __cxa_*), and neither
# throws or catches: with no exception and no std:: type crossing between
# them, each may carry its own static copy of the runtime (Android's
# c++_static).
# Arguments: bridge.so jni-headers-dir jni-sources-dir libKaImage.so imagelib-dir
set -euo pipefail
bridge="$1" headers="$2" jni_src="$3" imagelib="$4" api_dir="$5"

exports() { nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRWVu]$/ {print $3}' | sort -u; }
status=0
fail() { echo "$*"; status=1; }

runtime_re='^(_ZN?K?St|_ZZN?K?St|_ZGVZN?K?St|_ZT[VIS]N?St|_ZN?K?9__gnu_cxx|__cxa_|__gxx_personality|_Unwind_)'
throw_re='^(__cxa_throw|__cxa_rethrow|__cxa_allocate_exception|__cxa_begin_catch|__gxx_personality_v0|_Unwind_Resume)$'
for lib in "$bridge" "$imagelib"; do
  for sym in $(exports "$lib" | grep -E "$runtime_re" || true); do
    fail "$(basename "$lib") exports a C++ runtime symbol: $sym ($(c++filt "$sym"))"
  done
  for sym in $(nm -D "$lib" | awk '{print $NF}' | sed 's/@.*//' | grep -E "$throw_re" || true); do
    fail "$(basename "$lib") throws or catches C++ exceptions: it references $sym"
  done
done
if grep -n 'std::' "$api_dir"/*.h; then
  fail "a std:: type in the installed headers would cross between the two runtimes"
fi

# --- the bridge ----------------------------------------------------------------
exported=$(exports "$bridge")
declared=$(grep -ho 'Java_com_qumbra_dtw_KaImageJI_[A-Za-z0-9_]*' "$headers"/*.h | sort -u)
tracing="_Z17KaErrCodeToStringi
_Z20GetCurTimeMillionSecv
_ZN10CKaAutoLogC1EPKciS1_
_ZN10CKaAutoLogC2EPKciS1_
_ZN10CKaAutoLogD0Ev
_ZN10CKaAutoLogD1Ev
_ZN10CKaAutoLogD2Ev
_ZN12CKaAutoTimerC1EPKciS1_
_ZN12CKaAutoTimerC2EPKciS1_
_ZN12CKaAutoTimerD0Ev
_ZN12CKaAutoTimerD1Ev
_ZN12CKaAutoTimerD2Ev"
for sym in $tracing; do
  grep -qx "$sym" <<<"$exported" || fail "missing tracing export: $sym"
done
for sym in $exported; do
  grep -qx "$sym" <<<"$declared" || grep -qx "$sym" <<<"$tracing" ||
    fail "unexpected export of $(basename "$bridge"): $sym"
done
for src in "$jni_src"/*_jni.cpp; do
  # CKaImageDecoder's source is KaImageDecoder_jni; a class named without the
  # C prefix (KaExif) keeps its name.
  name="$(basename "$src" _jni.cpp)"
  for sym in $(grep -oE "Java_com_qumbra_dtw_KaImageJI_C?${name}_[A-Za-z0-9_]*" <<<"$declared"); do
    grep -qx "$sym" <<<"$exported" || fail "native not exported: $sym"
  done
done
bridge_count=$(wc -l <<<"$exported")

# --- the image library -----------------------------------------------------------
# The declared API, read from the headers: exported classes, exported free
# functions, and every name declared as a function (members included), and
# the classes nested in them.
api_text=$(cat "$api_dir"/*.h)
classes=$(grep -oE 'class KA_API [A-Za-z_][A-Za-z0-9_]*' <<<"$api_text" | awk '{print $3}' | sort -u)
functions=$(grep -oE 'KA_API [A-Za-z_][A-Za-z0-9_:<>*& ]* \**[A-Za-z_][A-Za-z0-9_]*\(' <<<"$api_text" |
            sed -E 's/.*[ *&]([A-Za-z_][A-Za-z0-9_]*)\($/\1/' | sort -u)
members=$(grep -oE '~?[A-Za-z_][A-Za-z0-9_]*\(' <<<"$api_text" | tr -d '(' | sort -u)
nested=$(grep -oE '^ +class [A-Za-z_][A-Za-z0-9_]* \{' <<<"$api_text" | awk '{print $2}' | sort -u)
[ -n "$classes" ] && [ -n "$functions" ] || fail "no KA_API declaration found in $api_dir"

exported=$(exports "$imagelib")
for sym in $exported; do
  name=$(c++filt "$sym")
  # A class's own data (vtable, typeinfo) names a class; anything else a
  # function: free, or a member of an exported class or of a class nested in it.
  type=0
  case "$name" in "vtable for "*|"typeinfo for "*|"typeinfo name for "*) type=1 ;; esac
  name="${name#vtable for }"; name="${name#typeinfo for }"; name="${name#typeinfo name for }"
  name="${name%%(*}"
  IFS=: read -r -a parts <<<"${name//::/:}"
  ok=0
  if [ ${#parts[@]} -eq 1 ]; then
    if [ $type -eq 1 ]; then grep -qx "${parts[0]}" <<<"$classes" && ok=1
    else grep -qx "${parts[0]}" <<<"$functions" && ok=1; fi
  elif grep -qx "${parts[0]}" <<<"$classes"; then
    ok=1
    last=$((${#parts[@]} - 1 + type))
    for part in "${parts[@]:1:last-1}"; do
      grep -qx "$part" <<<"$nested" || ok=0
    done
    [ $type -eq 1 ] || grep -qx -- "${parts[-1]}" <<<"$members" || ok=0
  fi
  [ $ok -eq 1 ] || fail "unexpected export of $(basename "$imagelib"): $sym ($(c++filt "$sym")); no imagelib/ header declares it KA_API"
done
exported_names=$(c++filt <<<"$exported" | sed 's/(.*//')
for fn in $functions; do
  grep -qx "$fn" <<<"$exported_names" || fail "declared KA_API but not exported: $fn"
done
# An exported class's vtable and typeinfo are exported wherever the library
# holds them (the full symbol table lists hidden ones too).
for sym in $(nm --defined-only "$imagelib" 2>/dev/null | awk '{print $3}' | grep -E '^_ZT[VI]' || true); do
  cls=$(c++filt "$sym" | sed -E 's/^(vtable|typeinfo) for //')
  grep -qx "$cls" <<<"$classes" && ! grep -qx "$sym" <<<"$exported" &&
    fail "$(c++filt "$sym") is hidden, though $cls is exported"
done
imagelib_count=$(wc -l <<<"$exported")

[ $status -eq 0 ] &&
  echo "exports ok: $(basename "$bridge") $bridge_count symbols, $(basename "$imagelib") $imagelib_count symbols"
exit $status
