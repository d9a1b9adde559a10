#!/usr/bin/env python3
"""cmake/png_to_bitmap.py against PNGs written here pixel by pixel: every colour type and filter,
transparency by tRNS, bit depths below and above 8, and the files it must refuse with a message.
Run as: png_to_bitmap_test.py PATH/TO/png_to_bitmap.py ASSETS_DIR"""
import os
import runpy
import struct
import subprocess
import sys
import tempfile
import types
import zlib

script, assets = sys.argv[1], sys.argv[2]
# The script's functions, loaded without running its command line.
p2b = types.SimpleNamespace(**runpy.run_path(script, run_name="png_to_bitmap"))

failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filtered(rows, bpp):
    """Each row with the filter (row index mod 5) applied, as an encoder would."""
    out, prev = bytearray(), bytearray(len(rows[0]))
    for y, row in enumerate(rows):
        kind = y % 5
        line = bytearray()
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
            pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][kind]
            line.append((v - pred) & 0xFF)
        out += bytes([kind]) + line
        prev = bytearray(row)
    return bytes(out)


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    channels = p2b.CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (p2b.SIGNATURE + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(filtered(rows, bpp))) + chunk(b"IEND", b""))


W, H = 5, 6
# The reference picture, straight RGBA: a gradient with transparent, half and opaque pixels.
ref = [[(x * 50, y * 40, (x * y * 13) % 256, [0, 128, 255][(x + y) % 3]) for x in range(W)]
       for y in range(H)]


def flat(pixels):
    return bytes(v for row in pixels for px in row for v in px)


cases = []
cases.append(("RGBA 8 bit", png(W, H, 8, 6, [bytes(v for px in r for v in px) for r in ref]), ref))
cases.append(("RGBA 16 bit", png(W, H, 16, 6, [bytes(b for px in r for v in px for b in (v, 0x5A))
                                                for r in ref]), ref))
opaque = [[(r, g, b, 255) for r, g, b, _ in row] for row in ref]
keyed = [[(7, 7, 7, 0) if (x, y) == (1, 1) else px for x, px in enumerate(row)]
         for y, row in enumerate(opaque)]
keyed_rows = [bytes(v for px in r for v in px[:3]) for r in keyed]
cases.append(("RGB with a transparent colour", png(W, H, 8, 2, keyed_rows,
                                                   chunk(b"tRNS", struct.pack(">3H", 7, 7, 7))), keyed))
grey = [[(v, v, v, a) for (v, _, _, a) in row] for row in ref]
cases.append(("grey and alpha", png(W, H, 8, 4, [bytes(v for px in r for v in (px[0], px[3]))
                                                 for r in grey]), grey))
# Grey at 4 bits: values 0..15 stand for 0..255 in steps of 17; two pixels a byte.
g4 = [[(x + y) % 16 for x in range(W)] for y in range(H)]
g4_rows = [bytes((r[i] << 4) | (r[i + 1] if i + 1 < W else 0) for i in range(0, W, 2)) for r in g4]
cases.append(("grey at 4 bits", png(W, H, 4, 0, g4_rows),
              [[(v * 17, v * 17, v * 17, 255) for v in r] for r in g4]))
palette = [(200, 10, 10), (10, 200, 10), (10, 10, 200)]
idx = [[(x + 2 * y) % 3 for x in range(W)] for y in range(H)]
cases.append(("palette with alpha", png(W, H, 8, 3, [bytes(r) for r in idx],
                                        chunk(b"PLTE", bytes(v for c in palette for v in c)) +
                                        chunk(b"tRNS", bytes([0, 128]))),
              [[palette[i] + ([0, 128, 255][i],) for i in r] for r in idx]))

for name, data, want in cases:
    try:
        w, h, rgba = p2b.decode(data)
        check(name + " size", (w, h), (W, H))
        check(name + " pixels", rgba, flat(want))
    except p2b.PngError as e:
        failures.append("%s: refused (%s)" % (name, e))

# Premultiplied BGRA: colour times alpha, rounded; transparent pixels black.
out = p2b.premultiplied_bgra(2, 1, bytes([255, 128, 10, 255, 200, 100, 50, 128]))
check("premultiplied", out, b"CVBM" + struct.pack("<II", 2, 1) +
      bytes([10, 128, 255, 255, 25, 50, 100, 128]))

# The runs the build links in give back the same pixels; a long flat stretch becomes few bytes.
flat_then_mixed = b"CVBM" + struct.pack("<II", 300, 1) + bytes(4 * 290) + bytes(range(40))
packed = p2b.runs(flat_then_mixed)
check("runs magic", packed[:12], b"CVBR" + flat_then_mixed[4:12])
unpacked, at = bytearray(), 12
while at < len(packed):
    n = packed[at]
    if n < 128:
        unpacked += packed[at + 1:at + 1 + 4 * (n + 1)]
        at += 1 + 4 * (n + 1)
    else:
        unpacked += packed[at + 1:at + 5] * (n - 126)
        at += 5
check("runs unpacked", bytes(unpacked), flat_then_mixed[12:])
check("runs size", len(packed) < 100, True)

# Files it refuses, each with its reason on stderr and exit code 1 (the build stops there).
good = cases[0][1]
bad_crc = bytearray(good)
bad_crc[29] ^= 0xFF  # the IHDR chunk's CRC
refused = [
    ("no PNG", b"GIF89a", "not a PNG"),
    ("wrong CRC", bytes(bad_crc), "wrong CRC"),
    ("interlaced", png(W, H, 8, 6, [bytes(4 * W)] * H, interlace=1), "interlac"),
    ("cut short", good[:-40], ""),
    ("palette without PLTE", png(W, H, 8, 3, [bytes(W)] * H), "PLTE"),
]
with tempfile.TemporaryDirectory() as tmp:
    for name, data, reason in refused:
        src, dst = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.bin")
        with open(src, "wb") as f:
            f.write(data)
        r = subprocess.run([sys.executable, script, src, dst], capture_output=True, text=True)
        check(name + " exit code", r.returncode, 1)
        if reason not in r.stderr or "Traceback" in r.stderr:
            failures.append("%s: message %r lacks %r" % (name, r.stderr, reason))
    # The shipped images convert, and what comes out is premultiplied.
    for image in ("header_logo.png", "help_logo.png"):
        dst = os.path.join(tmp, image + ".bin")
        r = subprocess.run([sys.executable, script, os.path.join(assets, image), dst],
                           capture_output=True, text=True)
        check(image + " exit code", (r.returncode, r.stderr), (0, ""))
        if r.returncode == 0:
            data = open(dst, "rb").read()
            w, h = struct.unpack("<II", data[4:12])
            check(image + " length", len(data), 12 + 4 * w * h)
            px = data[12:]
            over = sum(1 for i in range(0, len(px), 4) if max(px[i:i + 3]) > px[i + 3])
            check(image + " colours above alpha", over, 0)

for f in failures:
    print("FAIL", f)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
