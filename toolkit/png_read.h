// A small PNG reader for the program's own pictures (the window icon):
// 8-bit RGB or RGBA images, not interlaced, up to 1024 x 1024 pixels.
// Uses zlib.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel
};

// The image in `file` (PNG bytes); false for anything else, a kind of PNG
// this reader does not take, or a damaged one.
bool png_decode_rgba(std::span<const uint8_t> file, RgbaImage* out);
bool png_read_rgba(const char* path, RgbaImage* out);
