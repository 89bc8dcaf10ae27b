#!/usr/bin/env python3
"""Every public method and constructor of the Java API says, for its result and each parameter
of a reference type, whether null is allowed: @NotNull or @Nullable (org.jetbrains.annotations,
which Kotlin reads). Prints each member that does not, and fails.

    check-nullability.py JAVA_SOURCE_DIR
"""
import glob
import re
import sys

PRIMITIVES = {'void', 'boolean', 'byte', 'char', 'short', 'int', 'long', 'float', 'double'}
NULLNESS = re.compile(r'@(NotNull|Nullable)\b')
METHOD = re.compile(
    r'public\s+((?:static|final|synchronized|abstract|native)\s+)*'
    r'([\w.<>\[\], ?]+?)\s+(\w+)\s*\(([^)]*)\)')
CONSTRUCTOR = re.compile(r'public\s+([A-Z]\w*)\s*\(([^)]*)\)\s*(?:throws[^{]*)?\{')


def strip_comments(src):
    src = re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), src, flags=re.S)
    src = re.sub(r'"(?:\\.|[^"\\])*"', '""', src)
    return re.sub(r'//[^\n]*', '', src)


def unannotated_parameters(params):
    for param in re.split(r',(?![^<]*>)', params):
        words = [w for w in param.replace('final ', '').split() if not w.startswith('@')]
        if len(words) >= 2 and words[-2] not in PRIMITIVES and not NULLNESS.search(param):
            yield words[-1]


def main(root):
    missing = []
    for path in sorted(glob.glob(root + '/**/*.java', recursive=True)):
        src = strip_comments(open(path, encoding='utf-8').read())
        for m in METHOD.finditer(src):
            result, name, params = m.group(2).strip(), m.group(3), m.group(4)
            if result in ('class', 'interface', 'enum', '@interface'):
                continue
            line = src.count('\n', 0, m.start()) + 1
            # The annotations stand on the lines before the member, after the last statement.
            before = re.split(r'[;{}]', src[:m.start()])[-1]
            if result not in PRIMITIVES and not NULLNESS.search(before):
                missing.append('%s:%d: the result of %s' % (path, line, name))
            for p in unannotated_parameters(params):
                missing.append('%s:%d: parameter %s of %s' % (path, line, p, name))
        for m in CONSTRUCTOR.finditer(src):
            line = src.count('\n', 0, m.start()) + 1
            for p in unannotated_parameters(m.group(2)):
                missing.append('%s:%d: parameter %s of the constructor %s' % (path, line, p, m.group(1)))
    for m in missing:
        print(m)
    if missing:
        print('check-nullability: %d without @NotNull or @Nullable' % len(missing), file=sys.stderr)
        return 1
    print('check-nullability: every public member annotated')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
