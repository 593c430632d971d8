#!/usr/bin/env python3
"""Points a linked module's export, import, resource and import-address directories at the
tables that gauge_module.ld framed with __gauge_<table>_start and __gauge_<table>_end symbols,
marks the resource section read-only and writes the PE checksum of the finished file.

The linker fills these directories only from sections of their own names (.edata, .idata,
.rsrc); gauge_module.ld places the export and import tables inside the module's code and data
sections instead, so after the link this reads the symbols' addresses from the link map and
writes each table's address and size into the PE header, or zeros for a table the module does
not have. The resource compiler's object marks its .rsrc section writable; nothing writes the
resources, so the section is made initialised, read-only data. The checksum is computed last,
over the file as it is written, so that it holds after every edit made here.

    set_data_directories.py MODULE MAP
"""
import array
import re
import struct
import sys

DIRECTORIES = {'exports': 0, 'imports': 1, 'resources': 2, 'import_addresses': 12}
# A symbol assignment line of the map: "        0x000000006c5c3000        __gauge_exports_start = ."
ASSIGNMENT = re.compile(r'^\s+0x([0-9a-f]+)\s+__gauge_(\w+)_(start|end) = \.')

IMAGE_SCN_MEM_WRITE = 0x80000000
# Offsets in the PE32 optional header.
CHECKSUM_FIELD, DIRECTORY_TABLE = 64, 96


def symbols_in_map(map_path):
    found = {}
    with open(map_path) as lines:
        for line in lines:
            match = ASSIGNMENT.match(line)
            if match:
                found[(match.group(2), match.group(3))] = int(match.group(1), 16)
    return found


def pe_checksum(data, checksum_offset):
    """The PE image checksum, as the Windows image-help routines compute it: the file's 16-bit
    little-endian words (an odd last byte as a word of its own) added with the carries folded
    back in, the header's 4-byte checksum field taken as zero, then the file's length added."""
    assert checksum_offset % 2 == 0, 'the checksum field stands on a word boundary'
    words = array.array('H')
    words.frombytes(bytes(data[:len(data) & ~1]))
    if sys.byteorder != 'little':
        words.byteswap()
    total = sum(words) - sum(words[checksum_offset // 2:checksum_offset // 2 + 2])
    if len(data) & 1:
        total += data[-1]
    # Folding the sum's high half into its low half until it fits 16 bits gives the same value
    # as folding each carry in as it arises.
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def section_headers(data, pe):
    """(offset of the header, name) of each section of the image."""
    count, optional_size = struct.unpack_from('<H', data, pe + 6)[0], struct.unpack_from('<H', data, pe + 20)[0]
    table = pe + 24 + optional_size
    return [(table + 40 * i, data[table + 40 * i:table + 40 * i + 8].rstrip(b'\0').decode('ascii', 'replace'))
            for i in range(count)]


def main(module_path, map_path):
    symbols = symbols_in_map(map_path)
    with open(module_path, 'r+b') as module:
        data = bytearray(module.read())
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0' or struct.unpack_from('<H', data, pe + 24)[0] != 0x10B:
            sys.exit(f'{module_path}: not a PE32 image')
        optional = pe + 24
        image_base = struct.unpack_from('<I', data, optional + 28)[0]
        for table, index in DIRECTORIES.items():
            if (table, 'start') not in symbols or (table, 'end') not in symbols:
                sys.exit(f'{map_path}: the link map frames no {table} table')
            start, end = symbols[(table, 'start')], symbols[(table, 'end')]
            if end < start:
                sys.exit(f'{map_path}: the {table} table ends before it starts')
            rva = start - image_base if end > start else 0
            struct.pack_into('<II', data, optional + DIRECTORY_TABLE + 8 * index, rva, end - start)
        resources = [at for at, name in section_headers(data, pe) if name == '.rsrc']
        if len(resources) != 1:
            sys.exit(f'{module_path}: {len(resources)} .rsrc sections, expected one')
        flags = struct.unpack_from('<I', data, resources[0] + 36)[0]
        struct.pack_into('<I', data, resources[0] + 36, flags & ~IMAGE_SCN_MEM_WRITE)
        struct.pack_into('<I', data, optional + CHECKSUM_FIELD, pe_checksum(data, optional + CHECKSUM_FIELD))
        module.seek(0)
        module.write(data)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
