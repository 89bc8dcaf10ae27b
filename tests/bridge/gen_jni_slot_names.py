#!/usr/bin/env python3
"""Writes the names of the JNINativeInterface_ slots, in table order, read
from the installed jni.h, so the fake JNIEnv can name an unexpected call."""
import re
import sys

src, out = sys.argv[1], sys.argv[2]
text = open(src, encoding="utf-8").read()
body = text[text.index("struct JNINativeInterface_ {"):]
body = body[:body.index("};")]
# Comments hold no slots; each slot is "void *reservedN;" or "(JNICALL *Name)".
body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
names = re.findall(r"void\s*\*\s*(reserved\d+)\s*;|\(\s*JNICALL\s*\*\s*(\w+)\s*\)", body)
slots = [a or b for a, b in names]
with open(out, "w", encoding="utf-8") as f:
    f.write("// Generated from %s\n" % src)
    for name in slots:
        f.write('"%s",\n' % name)
