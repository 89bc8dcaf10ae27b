#!/usr/bin/env python3
"""Writes the latest ./ka bench run into docs/benchmarks.md (between its two
markers) and draws docs/benchmarks.png: each ratio of the main table against
its goal, both ABIs side by side.

usage: report.py DOC PNG HEADER ABI:RAW:NATIVE ...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BEGIN, END = "<!-- bench:begin -->", "<!-- bench:end -->"


def rows(path, tag):
    out = []
    if not os.path.exists(path):
        return out
    for line in open(path, encoding="utf-8"):
        if line.startswith(tag + "|"):
            out.append([f.strip() for f in line.rstrip("\n").split("|")[1:]])
    return out


def notes(path):
    if not os.path.exists(path):
        return []
    return [l[5:].rstrip("\n") for l in open(path, encoding="utf-8") if l.startswith("NOTE ")]


def number(text):
    m = re.search(r"-?\d+(?:\.\d+)?", text.replace(",", ""))
    return float(m.group()) if m else None


def label(side):
    """What a side measured, without its figure: "decode, 4 threads: 27 ms" -> "decode, 4 threads"."""
    return side.split(":", 1)[0].strip()


def side_by_side(abis, tag, key_cols, cell, label_cols=()):
    """One row per key in first-seen order; a column of cells per ABI. The labels of label_cols
    join the key, so that rows of one operation and goal measured on other sides stay apart."""
    order, table = [], {}
    for abi, raw, _ in abis:
        for r in rows(raw, tag):
            key = tuple(r[i] for i in key_cols) + tuple(label(r[i]) for i in label_cols if i < len(r))
            if key not in table:
                order.append(key)
                table[key] = {}
            table[key][abi] = cell(r)
    return order, table


def main():
    doc, png, header = sys.argv[1:4]
    abis = [tuple(a.split(":", 2)) for a in sys.argv[4:]]
    names = [a[0] for a in abis]
    out = [header, ""]

    # Main table: operation and goal, then each ABI's ratio, times and verdict.
    def t1(r):
        op, bridge, against, ratio, goal, verdict = (r + [""] * 6)[:6]
        return f"{ratio}: {bridge} · {against} · {verdict}"
    def ratio_table(tag):
        order, table = side_by_side(abis, tag, (0, 4), t1, (1, 2))
        out.append("| Operation | Goal | " + " | ".join(names) + " |")
        out.append("|---|---|" + "---|" * len(names))
        for key in order:
            out.append(f"| {key[0]} | {key[1]} | " +
                       " | ".join(table[key].get(n, "—") for n in names) + " |")
        out.append("")
        return bool(order)

    ratio_table("T1")
    out.append("Each cell: ratio: the bridge's side · the other side · result. "
               "![Each ratio against its goal](benchmarks.png)")
    out.append("")
    if any(rows(raw, "P1") for _, raw, _ in abis):
        out.append("Parallel decode and encode, against single-threaded native libjpeg-turbo "
                   "(the thread counts are in each row; the notes below give the core count):")
        out.append("")
        ratio_table("P1")

    order, table = side_by_side(abis, "T2", (0,), lambda r: " · ".join(r[1:]))
    if order:
        out.append("Breakdowns, pinning copies and call costs (measured · against · difference):")
        out.append("")
        out.append("| What | " + " | ".join(names) + " |")
        out.append("|---|" + "---|" * len(names))
        for key in order:
            out.append(f"| {key[0]} | " + " | ".join(table[key].get(n, "—") for n in names) + " |")
        out.append("")

    for abi, raw, native in abis:
        n = notes(raw)
        has_native = os.path.exists(native) and os.path.getsize(native) > 0
        if not n and not has_native:
            continue
        out.append(f"### {abi}")
        out.append("")
        out.extend("- " + line for line in n)
        if n:
            out.append("")
        if has_native:
            out.append("The image library alone (Google Benchmark, `bench/native/*_bench.cpp`):")
            out.append("")
            out.append("```")
            out.extend(l.rstrip("\n") for l in open(native, encoding="utf-8")
                       if not re.search(r"/path:[0-9]", l))
            out.append("```")
            out.append("")

    tables = "\n".join(out).strip()
    text = open(doc, encoding="utf-8").read() if os.path.exists(doc) else "# Benchmarks\n"
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + BEGIN + "\n" + tables + "\n" + END + rest.split(END, 1)[1]
    else:
        text = text.rstrip() + "\n\n" + BEGIN + "\n" + tables + "\n" + END + "\n"
    with open(doc, "w", encoding="utf-8") as f:
        f.write(text)
    chart(abis, png)


def chart(abis, png):
    """Horizontal bars: each ABI's ratio; a black tick: the goal. Rows whose ratio and goal
    are plain numbers only (a reported cost has no goal to draw)."""
    if not shutil.which("gnuplot"):
        print("bench: gnuplot is missing; no chart drawn", file=sys.stderr)
        return
    ratios, goals, labels = {}, {}, []
    for abi, raw, _ in abis:
        for r in rows(raw, "T1") + rows(raw, "P1"):
            if len(r) < 5 or "×" in r[3] or "×" not in r[4]:
                continue
            op, ratio, goal = r[0], number(r[3]), number(r[4])
            threads = re.search(r"\d+ threads?", label(r[1]))
            if threads:
                op = f"{op}, {threads.group()}"  # one bar per thread count
            if ratio is None or goal is None:
                continue
            if op not in goals:
                labels.append(op)
                goals[op] = goal
            ratios[(op, abi)] = ratio
    if not labels:
        return
    # Cut long names in the middle: their ends say the thread count.
    short = [op if len(op) <= 60 else op[:44] + "…" + op[-15:] for op in labels]
    width = 0.8 / len(abis)
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "ratios.dat")
        with open(data, "w", encoding="utf-8") as f:
            for i, op in enumerate(labels):
                vals = [str(ratios.get((op, abi), "NaN")) for abi, _, _ in abis]
                f.write(f"{i} {goals[op]} " + " ".join(vals) + "\n")
        plots = []
        for k, (abi, _, _) in enumerate(abis):
            y = f"($1-0.4+{width * (k + 0.5)})"
            plots.append(f"'{data}' using {3 + k}:{y}:(0.01):{3 + k}:({y}-{width / 2})"
                         f":({y}+{width / 2}) with boxxyerror title '{abi}'")
        plots.append(f"'{data}' using 2:($1-0.45):(0):(0.9) with vectors nohead lw 3 "
                     "lc rgb 'black' title 'goal'")
        ytics = ", ".join(f'"{lab}" {i}' for i, lab in enumerate(short))
        script = f"""set terminal pngcairo noenhanced size 1200,{160 + 40 * len(labels)} font ',10'
set output '{png}'
set title "Each ratio against its goal (the other side's time over the bridge's)"
set style fill solid 0.6 border -1
set logscale x
set xrange [0.01:*]
set xlabel 'ratio, log scale'
set ytics ({ytics})
set yrange [{len(labels) - 0.5}:-0.5]
set grid xtics
set key outside top center horizontal
plot {", ".join(plots)}
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    main()
