#!/usr/bin/env python3
"""docs/log-lines.md holds every line the bridge logs: the fixed text of each
format (up to its first conversion) of each __android_log_print, and each
text given to the decoder's LogError and LogCode.
Arguments: the bridge's sources folder, docs/log-lines.md."""
import pathlib
import re
import sys

src, doc = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text()
literal = r'"(?:[^"\\]|\\.)*"'
texts = []
for path in sorted(src.glob("*.cpp")):
    code = path.read_text()
    for m in re.finditer(r"__android_log_print\(\s*[^,]+,\s*[^,]+,\s*((?:%s\s*)+)" % literal, code):
        fmt = "".join(re.findall(literal, m.group(1))).replace('""', "")[1:-1]
        texts.append((path.name, fmt))
    for m in re.finditer(r"\bLogError\(\s*(%s)" % literal, code):
        texts.append((path.name, m.group(1)[1:-1]))
    for m in re.finditer(r"\bLogCode\(\s*(%s)" % literal, code):
        texts.append((path.name, m.group(1)[1:-1] + ": result %d"))
missing = []
for name, fmt in texts:
    fixed = fmt.split("%")[0].strip()
    if fixed and fixed not in doc:
        missing.append((name, fmt))
for name, fmt in missing:
    print(f'docs/log-lines.md does not show the line "{fmt}" that {name} logs')
if not texts:
    sys.exit(f"no log call found in {src}")
if not missing:
    print(f"docs/log-lines.md shows all {len(texts)} log lines of the bridge")
sys.exit(1 if missing else 0)
