#!/usr/bin/env python3
"""Checks that the code of every shipped module runs on the original Pentium.

Usage: pentium_instructions.py OBJDUMP SHIPPED TWIN [SHIPPED TWIN ...]

The shipped modules are stripped, so the routine names come from a twin linked from the same
objects without stripping. The twin must stand at the shipped file's image base and its code
sections must hold the very bytes of the shipped file's, addresses included, so what is
disassembled is the shipped code at the addresses it has in the shipped file. Every
instruction that the Pentium (P5, x87 only) does not have fails the check, named with its
routine and address, and so does every signalling floating-point comparison.
"""
import re
import struct
import subprocess
import sys

IMAGE_SCN_CNT_CODE = 0x20
IMAGE_SCN_MEM_EXECUTE = 0x20000000

# Mnemonics (after prefixes) that came with the Pentium Pro or later: conditional moves, the
# comparisons that set EFLAGS, long NOPs, fast system calls, FXSAVE, fences and prefetches,
# MMX/3DNow! state switches, and the performance-counter read.
P6_AND_LATER = re.compile(
    r"^(cmov\w+|fcmov\w+|f(u)?comip?|nop[wl]|ud2|sysenter|sysexit|syscall|sysret|fxsave|fxrstor|"
    r"[lms]fence|prefetch\w*|clflush\w*|movnti|emms|femms|rdpmc|popcnt|lzcnt|tzcnt|movbe|crc32|"
    r"fisttp\w*|monitor|mwait|xgetbv|rdtscp)$")
# Comparisons that raise the invalid-operation exception for a quiet NaN: a host that unmasks it
# would take a fault inside a callback. The modules compare only with fucom and its kin.
SIGNALLING_COMPARE = re.compile(r"^(fcom|fcomp|fcompp|ficom[sl]?|ficomp[sl]?|ftst)$")
# Any operand in an MMX or SSE/AVX register is outside the Pentium's instruction set.
VECTOR_REGISTER = re.compile(r"%(mm\d|[xyz]mm\d+)")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(.*)$")
SYMBOL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
DATA_IN_CODE = re.compile(r"^_*[CD]TOR_LIST__$")
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr16", "cs", "ds", "es", "fs", "gs", "ss"}


def code_sections(path):
    """The PE file's image base and its executable sections, name -> (RVA, bytes)."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: not a PE file")
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    image_base = struct.unpack_from("<I", data, optional + 28)[0]
    table = optional + optional_size
    sections = {}
    for i in range(count):
        at = table + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode()
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
        flags = struct.unpack_from("<I", data, at + 36)[0]
        if flags & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE):
            body = data[raw_offset:raw_offset + min(raw_size, virtual_size)]
            sections[name] = (rva, body + b"\0" * (virtual_size - len(body)))
    return image_base, sections


def code_span(objdump, path):
    """The addresses of __gauge_code_start and __gauge_code_end in the linked file, or None."""
    nm = objdump[: -len("objdump")] + "nm" if objdump.endswith("objdump") else "nm"
    listing = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    bounds = {}
    for line in listing.splitlines():
        words = line.split()
        if len(words) == 3 and words[2].lstrip("_") in ("gauge_code_start", "gauge_code_end"):
            bounds[words[2].lstrip("_")] = int(words[0], 16)
    if len(bounds) != 2 or bounds["gauge_code_end"] <= bounds["gauge_code_start"]:
        return None
    return bounds["gauge_code_start"], bounds["gauge_code_end"]


def mnemonic_of(text):
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    return (words[0] if words else ""), " ".join(words[1:])


def check(objdump, shipped, twin):
    faults = []
    (shipped_base, shipped_code), (twin_base, twin_code) = code_sections(shipped), code_sections(twin)
    if shipped_base != twin_base:
        return [f"{twin} stands at image base 0x{twin_base:x}, {shipped} at 0x{shipped_base:x}"], 0
    if shipped_code != twin_code:
        differing = sorted(set(shipped_code) ^ set(twin_code)) or [
            n for n in shipped_code if shipped_code[n] != twin_code[n]]
        return [f"{twin} is not the code of {shipped}: code sections {differing} differ"], 0
    # The code section also holds the export table and read-only data; only the span the
    # linker script marks as code is disassembled.
    span = code_span(objdump, twin)
    if span is None:
        return [f"{twin}: the linker script's code bounds __gauge_code_start/__gauge_code_end are missing"], 0
    listing = subprocess.run([objdump, "-d", "-C", "-w", "--no-show-raw-insn",
                              f"--start-address=0x{span[0]:x}", f"--stop-address=0x{span[1]:x}", twin],
                             check=True, capture_output=True, text=True).stdout
    routine, count = "?", 0
    for line in listing.splitlines():
        if m := SYMBOL.match(line):
            routine = m.group(2)
            continue
        # The linker's constructor and destructor lists (a -1 word, then the 0 that ends each)
        # are data that it places in .text; the modules have no constructors.
        if not (m := INSTRUCTION.match(line)) or DATA_IN_CODE.match(routine):
            continue
        address, text = m.group(1), m.group(2).split("#")[0].strip()
        mnemonic, operands = mnemonic_of(text)
        count += 1
        if mnemonic == "(bad)":
            faults.append(f"{routine} at 0x{address}: bytes the disassembler cannot decode")
        elif P6_AND_LATER.match(mnemonic) or VECTOR_REGISTER.search(operands):
            faults.append(f"{routine} at 0x{address}: {text} is not a Pentium instruction")
        elif SIGNALLING_COMPARE.match(mnemonic):
            faults.append(f"{routine} at 0x{address}: {text} is a signalling comparison, which traps on a NaN")
    return faults, count


def main(argv):
    if len(argv) < 4 or len(argv) % 2:
        raise SystemExit(__doc__)
    objdump, failed = argv[1], False
    for shipped, twin in zip(argv[2::2], argv[3::2]):
        faults, count = check(objdump, shipped, twin)
        print(f"{shipped}: {count} instructions, {len(faults)} faults")
        for fault in faults:
            print(f"  {fault}")
        failed |= bool(faults) or count == 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
