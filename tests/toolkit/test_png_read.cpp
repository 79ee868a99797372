// The PNG reader of the window icon: what the writer makes reads back pixel
// for pixel, every row filter is undone, and damaged or unsupported files
// are refused instead of read past their end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "toolkit/png.h"
#include "toolkit/png_read.h"

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put_u32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A 3 x 2 RGB image whose two rows carry `filter` over the raw bytes given.
std::vector<uint8_t> rgb_png(uint8_t filter, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_u32(ihdr, 3);
    put_u32(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    std::vector<uint8_t> rows;
    for (size_t y = 0; y < 2; ++y) {
        rows.push_back(filter);
        rows.insert(rows.end(), raw.begin() + long(y * 9), raw.begin() + long(y * 9 + 9));
    }
    std::vector<uint8_t> z(compressBound(uLong(rows.size())));
    uLongf n = uLongf(z.size());
    compress(z.data(), &n, rows.data(), uLong(rows.size()));
    z.resize(n);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}

TEST(PngRead, WhatTheWriterMakesReadsBack) {
    std::vector<uint8_t> rgba(5 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
    RgbaImage image;
    ASSERT_TRUE(png_decode_rgba(png_encode_rgba(5, 4, rgba.data()), &image));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.rgba, rgba);
}

TEST(PngRead, EveryRowFilterIsUndone) {
    // Raw bytes and, per filter, the decoded second row's first pixel.
    const std::vector<uint8_t> raw = {10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1, 2, 2, 2};
    struct Case {
        uint8_t filter;
        std::vector<uint8_t> first_pixel_row1;
    };
    const Case cases[] = {
        {0, {7, 8, 9}},       // none
        {1, {7, 8, 9}},       // sub: nothing to the left of the first pixel
        {2, {17, 28, 39}},    // up
        {3, {12, 18, 24}},    // average of up (10 20 30 / 2) and left (0)
        {4, {17, 28, 39}},    // Paeth: up wins when left and upper-left are 0
    };
    for (const Case& c : cases) {
        RgbaImage image;
        ASSERT_TRUE(png_decode_rgba(rgb_png(c.filter, raw), &image)) << int(c.filter);
        std::vector<uint8_t> first(image.rgba.begin() + 12, image.rgba.begin() + 15);
        EXPECT_EQ(first, c.first_pixel_row1) << int(c.filter);
        EXPECT_EQ(image.rgba[15], 0xFF);  // RGB gets an opaque alpha
    }
}

TEST(PngRead, DamagedOrUnsupportedFilesAreRefused) {
    const std::vector<uint8_t> raw(18, 7);
    std::vector<uint8_t> good = rgb_png(0, raw);
    RgbaImage image;
    ASSERT_TRUE(png_decode_rgba(good, &image));
    std::vector<std::vector<uint8_t>> bad;
    for (size_t cut : {size_t(7), size_t(20), good.size() - 13, good.size() - 1})
        bad.emplace_back(good.begin(), good.begin() + long(cut));
    bad.push_back(rgb_png(5, raw));  // no such filter
    std::vector<uint8_t> interlaced = good;
    interlaced[8 + 8 + 12] = 1;  // IHDR's interlace byte (its CRC is not checked)
    bad.push_back(interlaced);
    std::vector<uint8_t> long_chunk = good;
    long_chunk[8 + 3] = 0xFF;  // IHDR's length past the end of the file
    bad.push_back(long_chunk);
    for (const auto& file : bad) EXPECT_FALSE(png_decode_rgba(file, &image)) << file.size();
}

}  // namespace
