#pragma once
// A drawn picture as a video's encoders take it, made on the threads that encode the frames
// rather than in ffmpeg's one thread that reads them.
#include <cstdint>
#include <vector>

#include "bench/draw/png_output.h"

namespace bench::cli {

// The pixels as 8-bit YUV 4:2:0 planes (BT.601, limited range, as ffmpeg converts RGB by
// default), each chroma sample from the mean colour of its 2x2 pixels, the sides rounded up to
// even with black. Written into `out`, whose buffer a caller may reuse.
void video_frame(const PixelRows& pixels, std::vector<uint8_t>& out);

}  // namespace bench::cli
