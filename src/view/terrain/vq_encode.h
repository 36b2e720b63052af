// vq_encode.h -- a small encoder of vector-quantised pictures (view/vq_image.h), for the art
// tool and for tests: blocks of 4 x 1 pixels, every distinct block one codebook entry in order
// of first appearance (lossless), 8-bit indices up to 256 entries, else 16-bit.
#pragma once

#include <cstdint>
#include <string>

// The file bytes of a width x height picture (width a multiple of 4, both 1..32767, pixels 5-5-5
// top row first); empty when the size does not fit or the picture has more than 65536 distinct
// blocks.
std::string EncodeVQImage(const uint16_t* pixels, int32_t width, int32_t height);
