#!/usr/bin/env python3
"""Points a linked module's export, import, resource and import-address directories at the
tables that gauge_module.ld framed with __gauge_<table>_start and __gauge_<table>_end symbols.

The linker fills these directories only from sections of their own names (.edata, .idata,
.rsrc); gauge_module.ld places the tables inside the module's three sections instead, so after
the link this reads the symbols' addresses from the link map and writes each table's address
and size into the PE header, or zeros for a table the module does not have.

    set_data_directories.py MODULE MAP
"""
import re
import struct
import sys

DIRECTORIES = {'exports': 0, 'imports': 1, 'resources': 2, 'import_addresses': 12}
# A symbol assignment line of the map: "        0x000000006c5c3000        __gauge_exports_start = ."
ASSIGNMENT = re.compile(r'^\s+0x([0-9a-f]+)\s+__gauge_(\w+)_(start|end) = \.')


def symbols_in_map(map_path):
    found = {}
    with open(map_path) as lines:
        for line in lines:
            match = ASSIGNMENT.match(line)
            if match:
                found[(match.group(2), match.group(3))] = int(match.group(1), 16)
    return found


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
            struct.pack_into('<II', data, optional + 96 + 8 * index, rva, end - start)
        module.seek(0)
        module.write(data)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
