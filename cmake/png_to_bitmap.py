#!/usr/bin/env python3
"""Turns a PNG into the program's bitmap resource: premultiplied 32-bit BGRA, rows top to bottom.

The window draws its images with GDI's alpha blend, which takes premultiplied pixels; decoding
them here, at build time, keeps an image decoder (and GDI+) out of the program's start.

Output: "CVBM", width and height (32-bit little endian), then width * height * 4 bytes.
With --runs: "CVBR", width and height, then the pixels as runs, each a count byte N and
  N < 128: N + 1 pixels as they are (4 bytes each), or
  N >= 128: one pixel (4 bytes) standing for N - 126 equal pixels in a row.
A logo is mostly transparent or flat: the runs keep the program a tenth of the pixels' size,
and unpacking them at first paint costs less than reading the plain pixels from disk.
Usage: png_to_bitmap.py [--runs] INPUT.png OUTPUT.bin
Only the standard library: zlib inflates the image data.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel


class PngError(Exception):
    pass


def chunks(data):
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("chunk %r cut short" % kind)
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise PngError("chunk %r has a wrong CRC" % kind)
        yield kind, body
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp_bits):
    """The scanlines with their filters undone, as one bytearray per row."""
    stride = (width * bpp_bits + 7) // 8
    step = max(1, bpp_bits // 8)
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        if pos + 1 + stride > len(raw):
            raise PngError("image data cut short")
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], (prev[i - step] if i >= step else 0)
            if kind == 0:
                continue
            elif kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            else:
                raise PngError("unknown filter %d" % kind)
        rows.append(line)
        prev = line
    return rows


def samples(row, width, channels, depth):
    """The row's samples scaled to 0..255 (palette indices stay indices)."""
    if depth == 8:
        return list(row[:width * channels])
    if depth == 16:
        return [row[i] for i in range(0, width * channels * 2, 2)]  # the high byte
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    out = []
    for i in range(width * channels):
        byte = row[i // per_byte]
        out.append((byte >> (8 - depth * (i % per_byte + 1))) & mask)
    return out


def decode(data):
    """(width, height, RGBA bytes, straight alpha) of a non-interlaced PNG."""
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    header, palette, trns, idat = None, None, None, bytearray()
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise PngError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if colour not in CHANNELS:
        raise PngError("unknown colour type %d" % colour)
    if interlace != 0:
        raise PngError("interlaced PNGs are not supported: save it without interlacing")
    if colour == 3 and palette is None:
        raise PngError("palette image without PLTE")
    channels = CHANNELS[colour]
    rows = unfilter(zlib.decompress(bytes(idat)), width, height, channels * depth)
    grey_scale = 255 // ((1 << depth) - 1) if depth < 8 else 1
    key = None
    if trns is not None and colour in (0, 2):
        values = struct.unpack(">%dH" % (len(trns) // 2), trns)
        key = tuple(v >> 8 if depth == 16 else v * grey_scale for v in values)
    out = bytearray()
    for row in rows:
        s = samples(row, width, channels, depth)
        for x in range(width):
            px = s[x * channels:(x + 1) * channels]
            if colour == 0:
                r = g = b = px[0] * grey_scale
                a = 0 if key == (r,) else 255
            elif colour == 4:
                r = g = b = px[0]
                a = px[1]
            elif colour == 2:
                r, g, b = px
                a = 0 if key == (r, g, b) else 255
            elif colour == 6:
                r, g, b, a = px
            else:
                i = px[0]
                if 3 * i + 2 >= len(palette):
                    raise PngError("palette index %d out of range" % i)
                r, g, b = palette[3 * i:3 * i + 3]
                a = trns[i] if trns is not None and i < len(trns) else 255
            out += bytes((r, g, b, a))
    return width, height, bytes(out)


def premultiplied_bgra(width, height, rgba):
    out = bytearray(width * height * 4)
    for i in range(width * height):
        r, g, b, a = rgba[4 * i:4 * i + 4]
        # Rounded as GDI's own premultiplication, so that a full colour at full alpha stays 255.
        out[4 * i:4 * i + 4] = bytes(((b * a + 127) // 255, (g * a + 127) // 255,
                                      (r * a + 127) // 255, a))
    return b"CVBM" + struct.pack("<II", width, height) + bytes(out)


def runs(bitmap):
    """A "CVBM" bitmap as "CVBR" runs (the form described above)."""
    pixels = [bitmap[i:i + 4] for i in range(12, len(bitmap), 4)]
    out, literal = bytearray(b"CVBR" + bitmap[4:12]), []

    def flush():
        while literal:
            chunk = literal[:128]
            del literal[:128]
            out.append(len(chunk) - 1)
            out.extend(b"".join(chunk))

    i = 0
    while i < len(pixels):
        j = i
        while j < len(pixels) and j - i < 129 and pixels[j] == pixels[i]:
            j += 1
        if j - i >= 2:
            flush()
            out.append(126 + (j - i))
            out.extend(pixels[i])
            i = j
        else:
            literal.append(pixels[i])
            i += 1
    flush()
    return bytes(out)


def main(argv):
    packed = len(argv) == 4 and argv[1] == "--runs"
    if packed:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        sys.stderr.write("usage: png_to_bitmap.py [--runs] INPUT.png OUTPUT.bin\n")
        return 2
    try:
        with open(argv[1], "rb") as f:
            width, height, rgba = decode(f.read())
    except (OSError, PngError, zlib.error, struct.error) as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        bitmap = premultiplied_bgra(width, height, rgba)
        f.write(runs(bitmap) if packed else bitmap)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
