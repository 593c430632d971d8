#pragma once
// Little-endian writes into a buffer the caller sized, for the files the fuzz seeds and the
// readers' tests craft: the bench's own (bench/file/byte_writer.h), which also writes a module
// with its resources rebuilt, under the name those files are written in.
#include "bench/file/byte_writer.h"

namespace crafted {

using bench::write_u16;
using bench::write_u32;
using bench::write_u64;

}  // namespace crafted
