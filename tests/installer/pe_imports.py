#!/usr/bin/env python3
"""Prints the DLLs a Windows PE file imports, one a line: its import table
and its delay-load table (ONNX Runtime loads DirectML.dll that way).
Usage: pe_imports.py file.exe|file.dll"""
import struct
import sys


def read_imports(data: bytes) -> list[str]:
    if data[:2] != b"MZ":
        raise ValueError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    sections = []
    for i in range(sections_count):
        at = optional + optional_size + 40 * i
        vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        sections.append((vaddr, max(vsize, raw_size), raw_at))

    def offset(rva: int) -> int:
        for vaddr, size, raw_at in sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raw_at
        raise ValueError(f"address {rva:#x} lies in no section")

    def name_at(rva: int) -> str:
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    names = []
    # Directory 1: the import table, 20-byte entries, the name at +12.
    # Directory 13: the delay-load table, 32-byte entries, the name at +4.
    for index, entry_size, name_field in ((1, 20, 12), (13, 32, 4)):
        rva, size = struct.unpack_from("<II", data, directories + 8 * index)
        if rva == 0 or size == 0:
            continue
        at = offset(rva)
        while True:
            entry = data[at:at + entry_size]
            if len(entry) < entry_size or entry == bytes(entry_size):
                break
            names.append(name_at(struct.unpack_from("<I", entry, name_field)[0]))
            at += entry_size
    return names


def main() -> int:
    with open(sys.argv[1], "rb") as f:
        for name in read_imports(f.read()):
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
