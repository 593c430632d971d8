#pragma once
// Reading a PE32 module (a 32-bit Windows DLL) from its bytes: headers, sections, exports,
// imports, base relocations and the resource tree. Every offset and size taken from the file is
// checked against the bytes there before use; sections are indexed once, by address.
#include "bench/file/byte_reader.h"
#include "bench/file/module_file.h"

namespace bench {

// Throws BenchError naming the fault; the caller adds the file's name.
ModuleFile read_pe_file(Bytes file);

}  // namespace bench
