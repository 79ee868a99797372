// PNG decoding for the window icon (see png_read.h): the chunks walked with
// every length checked against the file, the IDAT stream inflated by zlib
// into a buffer of exactly the image's size, the five row filters undone.
#include "toolkit/png_read.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Checked before the row buffer is sized, so a header alone can ask for at most 1024 * (1024 * 4 +
// 1) = 4,195,328 bytes.
constexpr int MAX_SIDE = 1024;
constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Big-endian, as PNG stores its numbers: 00 00 01 00 gives 256. Each byte is widened first, since
// shifting a promoted int by 24 could reach the sign bit.
uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Picks whichever of left, up and up-left lies nearest a + b - c; ties go to a, then b, and that
// order must stay. With a = 10, b = 20, c = 15 the estimate is 15, so c wins.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes the filter of every row in place; `rows` holds each row after its
// filter byte. False for an unknown filter.
bool unfilter(std::vector<uint8_t>& rows, size_t height, size_t stride, size_t bpp) {
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = &rows[y * (stride + 1)];
        uint8_t filter = row[0];
        uint8_t* cur = row + 1;
        // The row above is already restored, which is why rows run top to bottom. Row 0 has none
        // and counts as zeros.
        const uint8_t* up = y > 0 ? cur - (stride + 1) : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            // The same channel one pixel to the left, already restored; 0 for the first pixel.
            int a = i >= bpp ? cur[i - bpp] : 0;
            int b = up != nullptr ? up[i] : 0;
            int c = up != nullptr && i >= bpp ? up[i - bpp] : 0;
            switch (filter) {
            case 0: break;
            case 1: cur[i] = uint8_t(cur[i] + a); break;
            case 2: cur[i] = uint8_t(cur[i] + b); break;
            // The sum is an int, so 200 + 100 halves to 150 before anything wraps to a byte.
            case 3: cur[i] = uint8_t(cur[i] + (a + b) / 2); break;
            case 4: cur[i] = uint8_t(cur[i] + paeth(a, b, c)); break;
            default: return false;
            }
        }
    }
    return true;
}

}  // namespace

bool png_decode_rgba(std::span<const uint8_t> file, RgbaImage* out) {
    if (file.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, file.begin())) return false;
    size_t at = 8;
    uint32_t width = 0, height = 0;
    size_t bpp = 0;
    std::vector<uint8_t> stream;
    bool ended = false;
    // Twelve bytes are the length, type and CRC around a chunk's data. The length check below
    // keeps `at` within the file, so this subtraction cannot wrap.
    while (!ended && file.size() - at >= 12) {
        uint32_t length = get_u32(&file[at]);
        if (length > file.size() - at - 12) return false;
        const uint8_t* type = &file[at + 4];
        const uint8_t* data = &file[at + 8];
        if (std::equal(type, type + 4, "IHDR")) {
            if (length != 13) return false;
            width = get_u32(data);
            height = get_u32(data + 4);
            bool rgb = data[9] == 2, rgba = data[9] == 6;
            if (data[8] != 8 || !(rgb || rgba) || data[10] != 0 || data[11] != 0 || data[12] != 0) return false;
            bpp = rgba ? 4 : 3;
        } else if (std::equal(type, type + 4, "IDAT")) {
            // One zlib stream may be split across several IDAT chunks at any byte, so they are
            // joined before inflating.
            stream.insert(stream.end(), data, data + length);
        } else if (std::equal(type, type + 4, "IEND")) {
            ended = true;
        }
        at += 12 + length;
    }
    // A bpp of 0 means no IHDR was seen.
    if (!ended || bpp == 0 || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return false;
    size_t stride = width * bpp;
    std::vector<uint8_t> rows(height * (stride + 1));
    uLongf size = static_cast<uLongf>(rows.size());
    // A stream that inflates to more than the buffer fails in zlib; one that gives less is caught
    // by the size comparison.
    if (uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
        size != rows.size())
        return false;
    if (!unfilter(rows, height, stride, bpp)) return false;
    // `out` is first written here, so a failed decode leaves it as it was.
    out->width = int(width);
    out->height = int(height);
    out->rgba.resize(size_t(width) * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = &rows[y * (stride + 1) + 1];
        for (size_t x = 0; x < width; ++x) {
            uint8_t* pixel = &out->rgba[(y * width + x) * 4];
            for (size_t c = 0; c < 3; ++c) pixel[c] = row[x * bpp + c];
            pixel[3] = bpp == 4 ? row[x * bpp + 3] : 0xFF;
        }
    }
    return true;
}

bool png_read_rgba(const char* path, RgbaImage* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return png_decode_rgba(file, out);
}
