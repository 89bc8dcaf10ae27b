#!/usr/bin/env python3
"""Makes the ICC fixtures: two small RGB display profiles (sRGB and Display P3
primaries, sRGB tone curves) and JPEGs that carry them in APP2 chunks, one of
them cut into three chunks stored out of order, one with a chunk missing.
The JPEG is tests/data/reliability/small.jpg."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SRGB = [0.4360747, 0.2225045, 0.0139322, 0.3850649, 0.7168786, 0.0971045,
        0.1430804, 0.0606169, 0.7141733]
P3 = [0.5151215, 0.2411957, -0.0010509, 0.2919769, 0.6922455, 0.0418854,
      0.1571566, 0.0665740, 0.7843109]


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def profile(colorants, description):
    curve = b"curv" + b"\0" * 4 + struct.pack(">I", 1024)
    for i in range(1024):
        x = i / 1023
        y = x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
        curve += struct.pack(">H", int(round(y * 65535)))
    text = description.encode("ascii") + b"\0"
    desc = b"desc" + b"\0" * 4 + struct.pack(">I", len(text)) + text + b"\0" * 79
    desc += b"\0" * (-len(desc) % 4)
    xyz = [b"XYZ " + b"\0" * 4 + b"".join(s15(v) for v in colorants[3 * c:3 * c + 3])
           for c in range(3)]
    tags = [("desc", desc), ("rXYZ", xyz[0]), ("gXYZ", xyz[1]), ("bXYZ", xyz[2]),
            ("rTRC", curve), ("gTRC", curve), ("bTRC", curve)]
    table = struct.pack(">I", len(tags))
    data = b""
    at = 128 + 4 + 12 * len(tags)
    placed = {}
    for sig, body in tags:
        if body not in placed:
            placed[body] = at + len(data)
            data += body
        table += sig.encode("ascii") + struct.pack(">II", placed[body], len(body))
    size = 128 + len(table) + len(data)
    header = struct.pack(">I", size) + b"none" + struct.pack(">I", 0x02100000) + b"mntr"
    header += b"RGB XYZ " + b"\0" * 12 + b"acsp" + b"\0" * (128 - 40)
    return header + table + data


def segment(seq, count, body):
    payload = b"ICC_PROFILE\0" + bytes([seq, count]) + body
    return b"\xff\xe2" + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, segs):
    return jpeg[:2] + b"".join(segs) + jpeg[2:]


def main():
    with open(os.path.join(HERE, "..", "reliability", "small.jpg"), "rb") as f:
        jpeg = f.read()
    srgb = profile(SRGB, "KaTest sRGB")
    p3 = profile(P3, "KaTest Display P3")
    third = len(p3) // 3
    parts = [p3[:third], p3[third:2 * third], p3[2 * third:]]
    files = {
        "srgb.icc": srgb,
        "p3.icc": p3,
        "srgb_1chunk.jpg": with_segments(jpeg, [segment(1, 1, srgb)]),
        "p3_3chunks_shuffled.jpg": with_segments(
            jpeg, [segment(3, 3, parts[2]), segment(1, 3, parts[0]), segment(2, 3, parts[1])]),
        "p3_chunk_missing.jpg": with_segments(
            jpeg, [segment(1, 3, parts[0]), segment(3, 3, parts[2])]),
    }
    for name, body in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(body)


main()
