#!/usr/bin/env python3
"""The DLLs a Windows program imports, read from its file: those its import table names (loaded
before its first line runs) and those it delay-loads (loaded on the first call into them).

    pe_imports.py PROGRAM.exe                 one line per DLL: "import NAME" or "delay NAME",
                                              lower case, sorted
    pe_imports.py --floor PROGRAM.exe C_FILE LD_FILE DELAYIMP_DIR
                                              writes what makes a program import the same DLLs
                                              the same way: C_FILE refers to one function of
                                              each, LD_FILE (a linker script of INPUT lines)
                                              names the import library of each, the delay-load
                                              ones from DELAYIMP_DIR (lib<dll>_delay.a, as
                                              cmake/delay_import.cmake makes them)

GNU ld does not fill in the header's delay-import directory for mingw-w64's delay-load libraries,
so when that entry is empty the descriptors are found by their shape: 32 bytes whose attributes
are 1 (addresses relative to the image), whose name points to a string ending in ".dll" and whose
module handle, address table and name table lie inside the image, with no time stamp. A program
that names a DLL only as text cannot match all of that by chance.
"""
import struct
import sys


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a Windows program (no PE signature)")
        n_sections, opt_size = struct.unpack_from("<H12xH", d, pe + 6)
        opt = pe + 24
        magic = struct.unpack_from("<H", d, opt)[0]
        if magic != 0x20B:
            raise ValueError(f"{path}: not a 64-bit program")
        self.image_size = struct.unpack_from("<I", d, opt + 56)[0]
        n_dirs = struct.unpack_from("<I", d, opt + 108)[0]
        self.dirs = [struct.unpack_from("<II", d, opt + 112 + 8 * i) for i in range(min(n_dirs, 16))]
        self.sections = []
        sec = opt + opt_size
        for i in range(n_sections):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", d, sec + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), va, max(vsize, rsize), raw, rsize))

    def offset(self, rva):
        for _, va, size, raw, rsize in self.sections:
            if va <= rva < va + size:
                return raw + (rva - va) if rva - va < rsize else None
        return None

    def string(self, rva, limit=260):
        off = self.offset(rva)
        if off is None:
            return None
        end = self.data.find(b"\0", off, off + limit)
        return None if end < 0 else self.data[off:end].decode("latin-1")

    def first_name(self, name_table_rva):
        """The first function imported by name from a 64-bit name table (ordinals are skipped)."""
        off = self.offset(name_table_rva)
        while off is not None and off + 8 <= len(self.data):
            entry = struct.unpack_from("<Q", self.data, off)[0]
            if entry == 0:
                return None
            if not entry >> 63:
                name = self.string((entry & 0x7FFFFFFF) + 2)
                if name:
                    return name
            off += 8
        return None

    def imports(self):
        rva, size = self.dirs[1] if len(self.dirs) > 1 else (0, 0)
        out = []
        off = self.offset(rva) if rva else None
        while off is not None and off + 20 <= len(self.data):
            lookup, _, _, name_rva, iat = struct.unpack_from("<IIIII", self.data, off)
            if name_rva == 0:
                break
            out.append((self.string(name_rva), self.first_name(lookup or iat)))
            off += 20
        return out

    def _inside(self, rva):
        return 0 < rva < self.image_size

    def delay_imports(self):
        rva, size = self.dirs[13] if len(self.dirs) > 13 else (0, 0)
        found = {}
        if rva:
            off = self.offset(rva)
            while off is not None and off + 32 <= len(self.data):
                fields = struct.unpack_from("<8I", self.data, off)
                if fields[1] == 0:
                    break
                found[off] = (self.string(fields[1]), self.first_name(fields[4]))
                off += 32
            return list(found.values())
        for _, va, _, raw, rsize in self.sections:
            for off in range(raw, raw + rsize - 31, 4):
                if self.data[off:off + 4] != b"\1\0\0\0":
                    continue
                attrs, name, hmod, iat, names, bound, unload, stamp = struct.unpack_from("<8I", self.data, off)
                if stamp or not all(self._inside(x) for x in (name, hmod, iat, names)):
                    continue
                dll = self.string(name)
                if not dll or not dll.lower().endswith(".dll") or not dll.isprintable():
                    continue
                found[off] = (dll, self.first_name(names))
        return list(found.values())


def stem(dll):
    return dll.lower()[:-4] if dll.lower().endswith(".dll") else dll.lower()


def main(argv):
    if len(argv) == 2:
        img = Image(argv[1])
        lines = {f"import {dll.lower()}" for dll, _ in img.imports()}
        lines |= {f"delay {dll.lower()}" for dll, _ in img.delay_imports()}
        print("\n".join(sorted(lines)))
        return 0
    if len(argv) == 6 and argv[1] == "--floor":
        _, _, exe, c_file, ld_file, delayimp = argv
        img = Image(exe)
        refs, libs = [], []
        for kind, entries in (("import", img.imports()), ("delay", img.delay_imports())):
            for dll, function in sorted(entries, key=lambda e: e[0].lower()):
                if not function:
                    raise ValueError(f"{exe}: {dll} is imported by ordinal only; the floor cannot name it")
                refs.append((kind, dll.lower(), function))
                if kind == "import":
                    libs.append(f"-l{stem(dll)}")
                else:
                    libs.append(f'"{delayimp}/lib{stem(dll)}_delay.a"')
        with open(c_file, "w") as f:
            f.write(f"// Generated by bench/win32/pe_imports.py from {exe}: one function of each DLL the\n"
                    "// program imports, so that the floor's import table and delay-load descriptors name the\n"
                    "// same DLLs. Only the address slots are referred to; nothing is called.\n")
            # Through assembler names: an imported name need not be a C++ identifier.
            for i, (kind, dll, function) in enumerate(refs):
                f.write(f'extern "C" void* floor_import_{i} __asm__("__imp_{function}");  // {kind} {dll}\n')
            f.write("extern void* const volatile floor_imports[] = {\n")
            for i in range(len(refs)):
                f.write(f"    &floor_import_{i},\n")
            f.write("    nullptr};\n")
        with open(ld_file, "w") as f:
            f.write(f"/* Generated by bench/win32/pe_imports.py from {exe}. */\n")
            f.write(f"INPUT({' '.join(libs)})\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, ValueError, struct.error) as e:
        print(f"pe_imports.py: {e}", file=sys.stderr)
        sys.exit(1)
