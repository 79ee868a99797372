// PNG encoding of screen shots: signature, IHDR, an optional PLTE, one zlib
// IDAT of filter-0 rows, IEND. Uses zlib for the stream and the chunk CRCs,
// and the display layer's planes and palette for the screen image.
#include "toolkit/png.h"

#include <zlib.h>
#include <cstdio>
#include <cstring>

#include "toolkit/display.h"

namespace {

// Appends v high byte first, as PNG wants its integers: 640 (0x280) becomes 00 00 02 80.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    // The length just written counts the data alone, while the CRC covers type and data but not
    // the length, so its start is marked here.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<uint32_t>(crc));
}

// colour_type 6 (RGBA, 8 bits) or 3 (indexed, depth bits); `rows` holds each
// row with its leading filter byte.
std::vector<uint8_t> encode(int width, int height, int depth, int colour_type,
                            const std::vector<uint8_t>& plte, const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_u32(ihdr, static_cast<uint32_t>(width));
    put_u32(ihdr, static_cast<uint32_t>(height));
    // After depth and colour type come compression, filter method and interlace, all 0: deflate,
    // the standard filters, no interlacing.
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour_type), 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    if (!plte.empty()) put_chunk(out, "PLTE", plte);
    // compress2 takes the buffer's capacity in packed_size and replaces it with the bytes used,
    // hence the worst-case allocation first and the shrink afterwards.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
        return {};
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
    // An empty vector is how encode reports a zlib failure; refusing it before fopen keeps an
    // existing file from being truncated.
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so the file is closed even after a short write, and an error
    // while flushing also counts as failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::vector<uint8_t> png_encode_rgba(int width, int height, const uint8_t* rgba) {
    size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> rows;
    rows.reserve((stride + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Filter byte 0 means the row is stored unfiltered; a 2-pixel row thus takes 1 + 8 = 9
        // bytes.
        rows.push_back(0);
        const uint8_t* row = rgba + stride * static_cast<size_t>(y);
        rows.insert(rows.end(), row, row + stride);
    }
    return encode(width, height, 8, 6, {}, rows);
}

std::vector<uint8_t> png_encode_screen() {
    std::vector<uint8_t> plte;
    // Entries go in colour order, so a pixel's colour number serves directly as its palette index.
    for (int c = 0; c < PALETTE_SIZE; ++c) {
        uint8_t r, g, b;
        palette_rgb(c, &r, &g, &b);
        plte.insert(plte.end(), {r, g, b});
    }
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<size_t>(SCREEN_W / 2 + 1) * SCREEN_H);
    for (int y = 0; y < SCREEN_H; ++y) {
        rows.push_back(0);
        // Two pixels share a byte, the left one in the high half: colours 5 and 12 give 0x5C. A
        // 640-pixel row is 320 bytes plus its filter byte.
        for (int x = 0; x < SCREEN_W; x += 2)
            rows.push_back(static_cast<uint8_t>(pixel_colour(x, y) << 4 | pixel_colour(x + 1, y)));
    }
    return encode(SCREEN_W, SCREEN_H, 4, 3, plte, rows);
}

bool png_write_screen(const char* path) { return write_file(path, png_encode_screen()); }

bool png_write_rgba(const char* path, int width, int height, const uint8_t* rgba) {
    return write_file(path, png_encode_rgba(width, height, rgba));
}
