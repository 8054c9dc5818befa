#!/usr/bin/env python3
"""Checks the `exports` record of a 64-bit Windows module from the DLL file itself.

Reads the PE headers, the export directory and the section data (not through a loader), and
checks the record's 64 bytes: API version 95, zero padding, pointers to the source path and to
the module's class text, display name and version text (as the build states them: the project's
name, display name and version), type flags 16, and the two function pointers equal to the
addresses of the getPlugin and deleteMe exports. Exits 1 naming every field that is wrong.

Usage: check-export-record.py Tallowick.dll CLASS_TEXT DISPLAY_NAME VERSION_TEXT [SOURCE_PATH]
"""

import struct
import sys

RECORD_SIZE = 64
PE32_PLUS = 0x20B
MACHINE_AMD64 = 0x8664


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no DOS header (not a PE file)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe : pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        if machine != MACHINE_AMD64:
            raise ValueError("machine 0x%x, not x86-64" % machine)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != PE32_PLUS:
            raise ValueError("not a PE32+ (64-bit) image")
        self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        # Data directory 0 is the export table.
        self.export_rva, self.export_size = struct.unpack_from("<II", data, optional + 112)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            name = data[entry : entry + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((name, rva, max(vsize, raw_size), raw_size, raw_offset))

    def section_of(self, rva):
        for name, start, size, _, _ in self.sections:
            if start <= rva < start + size:
                return name
        return None

    def read(self, rva, size):
        """Bytes at an RVA, from the file's section data (zero beyond a section's raw data)."""
        for _, start, vsize, raw_size, raw_offset in self.sections:
            if start <= rva and rva + size <= start + vsize:
                offset = rva - start
                chunk = self.data[raw_offset + offset : raw_offset + min(offset + size, raw_size)]
                return chunk + b"\0" * (size - len(chunk))
        raise ValueError("RVA 0x%x (+%d) lies in no section" % (rva, size))

    def string(self, rva):
        text = b""
        while True:
            byte = self.read(rva + len(text), 1)
            if byte == b"\0":
                return text.decode("utf-8", "replace")
            text += byte
            if len(text) > 4096:
                raise ValueError("unterminated string at RVA 0x%x" % rva)

    def exports(self):
        """Name -> RVA of every exported name."""
        if self.export_rva == 0:
            return {}
        directory = self.read(self.export_rva, 40)
        _, _, _, _, _, base, functions, names, functions_rva, names_rva, ordinals_rva = (
            struct.unpack("<IIHHIIIIIII", directory)
        )
        result = {}
        for i in range(names):
            name_rva = struct.unpack("<I", self.read(names_rva + 4 * i, 4))[0]
            ordinal = struct.unpack("<H", self.read(ordinals_rva + 2 * i, 2))[0]
            if ordinal >= functions:
                raise ValueError("export ordinal %d out of range" % ordinal)
            result[self.string(name_rva)] = struct.unpack("<I", self.read(functions_rva + 4 * ordinal, 4))[0]
        return result


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    path, class_name, display_name, version_text = argv[1:5]
    expected_source = argv[5] if len(argv) == 6 else "plugin/Tallowick.cpp"
    with open(path, "rb") as f:
        image = Image(f.read())
    exports = image.exports()
    missing = [n for n in ("exports", "getPlugin", "deleteMe") if n not in exports]
    if missing:
        print("%s: no export named %s" % (path, ", ".join(missing)), file=sys.stderr)
        return 1
    record_rva = exports["exports"]
    errors = []
    if record_rva % 8 != 0:
        errors.append("record at RVA 0x%x is not 8-aligned" % record_rva)
    if image.section_of(record_rva) in (None, ".text"):
        errors.append("record at RVA 0x%x is not in a data section" % record_rva)
    raw = image.read(record_rva, RECORD_SIZE)
    (api, reserved0, source, class_text, display, version, flags, reserved1, get_fn,
     delete_fn) = struct.unpack("<iIQQQQIIQQ", raw)

    def expect(field, actual, wanted):
        if actual != wanted:
            errors.append("%s is %r, expected %r" % (field, actual, wanted))

    def text_at(field, address):
        if address < image.image_base:
            errors.append("%s: pointer 0x%x is below the image base" % (field, address))
            return None
        try:
            return image.string(address - image.image_base)
        except ValueError as error:
            errors.append("%s: pointer 0x%x: %s" % (field, address, error))
            return None

    expect("apiVersion", api, 95)
    expect("bytes 4..7 (padding)", reserved0, 0)
    expect("sourcePath", text_at("sourcePath", source), expected_source)
    expect("className", text_at("className", class_text), class_name)
    expect("displayName", text_at("displayName", display), display_name)
    expect("version", text_at("version", version), version_text)
    expect("typeFlags", flags, 16)
    expect("bytes 44..47 (padding)", reserved1, 0)
    expect("getPlugin pointer", hex(get_fn), hex(image.image_base + exports["getPlugin"]))
    expect("deleteMe pointer", hex(delete_fn), hex(image.image_base + exports["deleteMe"]))
    for name in ("getPlugin", "deleteMe"):
        if image.section_of(exports[name]) != ".text":
            errors.append("%s export at RVA 0x%x is not in .text" % (name, exports[name]))

    if errors:
        for error in errors:
            print("%s: exports record: %s" % (path, error), file=sys.stderr)
        return 1
    print("%s: exports record at RVA 0x%x: 64 bytes as expected" % (path, record_rva))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, ValueError, struct.error) as error:
        print("%s: %s" % (sys.argv[1] if len(sys.argv) > 1 else "check-export-record", error),
              file=sys.stderr)
        sys.exit(1)
