#!/usr/bin/env python3
"""Points a linked PE image's Load Configuration entry at its `_load_config_used` structure.

GNU ld of Debian 12 (binutils 2.40) links the structure (src/platform/win32/load_config.c) but
leaves the data directory entry empty, so the loader would never read DependentLoadFlags. The
structure's address comes from the link map, which has it also when the image is stripped; the
bytes found there must be the structure (its Size first, the flags at 0x4E), or nothing is
written and the build fails.

    set_load_config.py IMAGE MAP
"""
import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10
SYMBOL = "_load_config_used"


def fail(text):
    sys.stderr.write(f"set_load_config: {text}\n")
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: set_load_config.py IMAGE MAP")
    image_path, map_path = sys.argv[1:]
    with open(map_path, encoding="utf-8", errors="replace") as f:
        found = re.findall(r"^\s+0x([0-9a-fA-F]+)\s+" + SYMBOL + r"\s*$", f.read(), re.M)
    if len(found) != 1:
        fail(f"{SYMBOL} appears {len(found)} times in {map_path}")
    address = int(found[0], 16)

    with open(image_path, "r+b") as f:
        image = bytearray(f.read())
        (pe,) = struct.unpack_from("<I", image, 0x3C)
        if image[pe:pe + 4] != b"PE\0\0":
            fail(f"{image_path} is no PE image")
        optional = pe + 24
        (magic,) = struct.unpack_from("<H", image, optional)
        if magic != 0x20B:
            fail(f"{image_path} is no PE32+ image")
        (image_base,) = struct.unpack_from("<Q", image, optional + 24)
        (count,) = struct.unpack_from("<I", image, optional + 108)
        if count <= LOAD_CONFIG_ENTRY:
            fail(f"{image_path} has only {count} data directory entries")
        rva = address - image_base
        # The section holding the structure, to read it from the file.
        (sections,) = struct.unpack_from("<H", image, pe + 6)
        (optional_size,) = struct.unpack_from("<H", image, pe + 20)
        table = optional + optional_size
        offset = None
        for i in range(sections):
            entry = table + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", image, entry + 8)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                offset = rawptr + (rva - vaddr)
                break
        if offset is None or offset + 0x50 > len(image):
            fail(f"{SYMBOL} at 0x{address:x} lies in no section of {image_path}")
        (size,) = struct.unpack_from("<I", image, offset)
        (flags,) = struct.unpack_from("<H", image, offset + 0x4E)
        if size < 0x50 or flags == 0:
            fail(f"the bytes at {SYMBOL} are no load configuration (Size {size}, flags {flags})")
        directory = optional + 112 + 8 * LOAD_CONFIG_ENTRY
        struct.pack_into("<II", image, directory, rva, size)
        f.seek(0)
        f.write(image)


main()
