#!/usr/bin/env python3
"""Writes the Java 11 API of a newer JDK as a jar that ProGuard 6.2 can read.

ProGuard 6.2 reads class files only up to Java 13, and a JDK 17 holds its own
classes at version 61. Its lib/ct.sym keeps the signatures of every earlier
release as class files (.sig): this takes those of release 11 (the folders
whose name holds 'B') and lowers their version to 55.

usage: jdk_api_jar.py JDK_HOME OUT_JAR
"""
import sys
import zipfile

RELEASE = "B"  # 11: releases are named 7, 8, 9, A (10), B (11), ...
MAJOR_11 = 55


def main(jdk_home, out_jar):
    written = set()
    with zipfile.ZipFile(f"{jdk_home}/lib/ct.sym") as sym, \
            zipfile.ZipFile(out_jar, "w", zipfile.ZIP_DEFLATED) as out:
        for name in sym.namelist():
            parts = name.split("/")
            if len(parts) < 3 or RELEASE not in parts[0] or not name.endswith(".sig"):
                continue
            # <releases>/<module>/<package path>/<Class>.sig
            path = "/".join(parts[2:])[: -len(".sig")] + ".class"
            if path.endswith("module-info.class") or path in written:
                continue
            data = bytearray(sym.read(name))
            data[6:8] = MAJOR_11.to_bytes(2, "big")
            out.writestr(path, bytes(data))
            written.add(path)
    if not written:
        sys.exit(f"no release-11 signatures in {jdk_home}/lib/ct.sym")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
