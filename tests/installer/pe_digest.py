#!/usr/bin/env python3
"""Prints the SHA-256 of a Windows PE file without what differs between two
builds of the same code, or between a file and its signed copy: the time
stamps of the file header and the export table, the checksum, the
Authenticode signature and the zero padding before it.
Usage: pe_digest.py file.exe|file.dll"""
import hashlib
import struct
import sys


def code_digest(data: bytes) -> str:
    data = bytearray(data)
    if data[:2] != b"MZ":
        raise ValueError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    struct.pack_into("<I", data, pe + 8, 0)  # file header: TimeDateStamp
    sections_count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    struct.pack_into("<I", data, optional + 64, 0)  # CheckSum
    directories = optional + (112 if magic == 0x20B else 96)
    # Directory 4, the certificate table: a file offset, not an address.
    cert_at, cert_size = struct.unpack_from("<II", data, directories + 8 * 4)
    struct.pack_into("<II", data, directories + 8 * 4, 0, 0)
    # Directory 0, the export table: its TimeDateStamp at +4.
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    if export_rva and export_size:
        for i in range(sections_count):
            at = optional + optional_size + 40 * i
            vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            if vaddr <= export_rva < vaddr + max(vsize, raw_size):
                struct.pack_into("<I", data, export_rva - vaddr + raw_at + 4, 0)
                break
        else:
            raise ValueError("the export table lies in no section")
    if cert_at and cert_size:
        del data[cert_at:]
    return hashlib.sha256(bytes(data).rstrip(b"\0")).hexdigest()


def main() -> int:
    with open(sys.argv[1], "rb") as f:
        print(code_digest(f.read()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
