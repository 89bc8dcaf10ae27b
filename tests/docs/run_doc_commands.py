#!/usr/bin/env python3
"""Runs the commands README.md and docs/*.md give: every line of their shell
blocks, and the inline `./ka ...` and `cmake --install ...` commands, each of
which must exit 0. The ones CI cannot run are listed below with the reason,
and printed; a new command that fits none of them is run, so a doc that
gains a command CI cannot run fails here until it is listed.

They run in a scratch folder holding the files the docs name (photo.jpg,
in.jpg, my.jpg, photos/), `build` (the ./ka build folder under test), `./ka`
(this tree's) and `DIR` (an install of the i686 build, the ABI of the JVM
that runs it in docs/desktop.md); a path under /tmp/ goes under the scratch
folder instead.
Arguments: the source tree, the ./ka build folder, a JPEG."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

CANNOT = [
    (r"^\./ka test\b", "it runs this test"),
    (r"^\./ka bench\b|bench/run\.sh", "benchmarks take minutes and measure, they test nothing; ./ka bench runs them"),
    (r"^\./ka fuzz\b", "fuzzing runs a minute per target; CTest replays the corpus (fuzz.*)"),
    (r"\$NDK|build/android|--component aar",
     "it needs the NDK; packaging.android-branch builds the branch with stand-ins"),
    (r"<(command|tool command)>", "a pattern: its forms are the tool's commands, run from docs/tool.md"),
]

src, build, jpeg = (pathlib.Path(a).resolve() for a in sys.argv[1:4])


def doc_commands():
    """(file, command) in doc order: shell block lines joined at backslashes,
    comments dropped; then inline commands."""
    found = []
    for doc in [src / "README.md"] + sorted((src / "docs").glob("*.md")):
        text = doc.read_text()
        for block in re.findall(r"^```(?:sh|bash|shell)\n(.*?)^```", text, re.S | re.M):
            for cmd in re.sub(r"\\\n\s*", " ", block).splitlines():
                cmd = re.sub(r"\s+#.*$", "", cmd).strip()
                if cmd and not cmd.startswith("#"):
                    found.append((doc.name, cmd))
        for cmd in re.findall(r"`((?:\./ka|cmake --install) [^`]*)`", text):
            found.append((doc.name, cmd))
    seen, unique = set(), []
    for name, cmd in found:
        if cmd not in seen:
            seen.add(cmd)
            unique.append((name, cmd))
    return unique


def main():
    work = pathlib.Path(tempfile.mkdtemp(prefix="ka-doc-commands-"))
    try:
        return run_all(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_all(work):
    for name in ("photo.jpg", "in.jpg", "my.jpg"):
        shutil.copy(jpeg, work / name)
    (work / "photos").mkdir()
    shutil.copy(jpeg, work / "photos" / "a.jpg")
    shutil.copy(jpeg, work / "photos" / "b.JPG")
    (work / "build").symlink_to(build)
    (work / "ka").write_text('#!/bin/sh\nexec "%s/ka" "$@"\n' % src)
    (work / "ka").chmod(0o755)
    env = dict(os.environ, KA_BUILD_DIR=str(build), KA_JOBS=os.environ.get("KA_JOBS", "4"))
    ka_ready = all((build / b / "build.ninja").exists() for b in ("i686", "x86_64", "x86_64-asan"))
    if ka_ready:
        subprocess.run(["cmake", "--install", str(build / "i686"), "--prefix", str(work / "DIR")],
                       check=True, stdout=subprocess.DEVNULL)

    failed, ran, skipped = [], [], []
    for name, cmd in doc_commands():
        reason = next((why for pattern, why in CANNOT if re.search(pattern, cmd)), None)
        if reason is None and not ka_ready:
            reason = "%s is not a ./ka build folder (i686, x86_64, x86_64-asan)" % build
        if reason:
            skipped.append((name, cmd, reason))
            continue
        # build/<abi>: each ABI, into a prefix of its own.
        cmd = cmd.replace(" /tmp/", " %s/tmp/" % work)
        forms = [cmd]
        if "<abi>" in cmd:
            forms = [cmd.replace("<abi>", abi).replace(" DIR", " DIR-" + abi) for abi in ("i686", "x86_64")]
        for form in forms:
            result = subprocess.run(form, shell=True, cwd=work, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, timeout=900)
            ran.append((name, form))
            if result.returncode != 0:
                failed.append((name, form, result.returncode, result.stdout))

    for name, cmd, reason in skipped:
        print("not run (%s): %s: %s" % (reason, name, cmd))
    for name, cmd in ran:
        print("ran: %s: %s" % (name, cmd))
    for name, cmd, code, out in failed:
        print("FAILED (exit %d): %s: %s\n%s" % (code, name, cmd, "\n".join(out.splitlines()[-20:])))
    if failed:
        print("A command CI cannot run goes into CANNOT of tests/docs/run_doc_commands.py, "
              "with the reason.")
    if not ran:
        print("no command ran")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
