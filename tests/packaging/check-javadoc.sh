#!/usr/bin/env bash
# The public API's Javadoc under -Xdoclint:all: any warning or error fails.
# javadoc renders org.jetbrains.annotations' @NotNull twice on a method (once
# as the method's annotation, once on its return type, since the annotation
# may be both), so the pages are made against declaration-only stand-ins of
# the two annotations; the classes themselves are compiled against the real
# ones.
#   check-javadoc.sh JDK_BIN SOURCE_DIR CLASSPATH [OUT_DIR]
set -euo pipefail
jdk_bin="$1" src="$2" classpath="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="${4:-$work/html}"

mkdir -p "$work/stub/org/jetbrains/annotations"
for name in NotNull Nullable; do
  cat > "$work/stub/org/jetbrains/annotations/$name.java" <<JAVA
package org.jetbrains.annotations;

import java.lang.annotation.*;

@Documented
@Retention(RetentionPolicy.CLASS)
@Target({ElementType.METHOD, ElementType.FIELD, ElementType.PARAMETER, ElementType.LOCAL_VARIABLE})
public @interface $name {
    String value() default "";
}
JAVA
done
"$jdk_bin/javac" -d "$work/stub-classes" "$work"/stub/org/jetbrains/annotations/*.java

mapfile -t sources < <(find "$src" -name '*.java' | sort)
log="$work/log"
status=0
"$jdk_bin/javadoc" -Xdoclint:all -Xmaxwarns 100000 -quiet -encoding UTF-8 -d "$out" \
  -cp "$work/stub-classes:$classpath" "${sources[@]}" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE 'warning|error' "$log"; then
  cat "$log" >&2
  echo "check-javadoc: $(grep -cE ': (warning|error)' "$log") warnings or errors" >&2
  exit 1
fi
# A member shown with its annotation twice is the rendering this script avoids.
if grep -rlzE 'class="return-type">@|@(NotNull|Nullable)[[:space:]]+@(org\.jetbrains\.annotations\.)?(NotNull|Nullable)' \
    "$out" >&2; then
  echo "check-javadoc: the pages above show an annotation twice" >&2
  exit 1
fi
echo "check-javadoc: ${#sources[@]} files, no warning"
