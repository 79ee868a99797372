// A small PNG writer for screen shots: true-colour RGBA images, and the
// screen itself as a 16-colour indexed image straight from the planes and
// the palette. Uses zlib.
#pragma once

#include <cstdint>
#include <vector>

// PNG file bytes of a width x height RGBA image (rows top first).
std::vector<uint8_t> png_encode_rgba(int width, int height, const uint8_t* rgba);
// PNG file bytes of the 640 x 400 screen as an indexed image (bit depth 4).
std::vector<uint8_t> png_encode_screen();
// Writes the screen to `path`; false when the file cannot be written.
bool png_write_screen(const char* path);
bool png_write_rgba(const char* path, int width, int height, const uint8_t* rgba);
