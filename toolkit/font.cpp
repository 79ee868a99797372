// Reading the screen fonts: X11 PCF files (gzip'd through zlib) parsed into
// fixed cells, the half-width set assembled from the font and our own glyphs,
// and the full-width glyphs looked up by JIS code. Uses zlib and the C++
// library only. Every read of the file data goes through PcfReader, which
// refuses anything outside the data.
#include "toolkit/font.h"
#include "toolkit/settings.h"

#include <zlib.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns font files into fixed cells and keeps them in the globals below. fonts_load picks the
// paths; each loader unpacks its file, has pcf_parse produce cells, and copies the wanted ones
// into a flat table indexed by code. Within pcf_parse one PcfReader carries position, byte order
// and error flag from table to table, so open_table must run before a table's fields are read.
// Metrics and bitmaps are collected first, then the encoding table drives the drawing of the
// cells. kanji_glyph serves lookups from the finished table.
AnkFont font_ank{};
KanjiFont font_kanji{};
// Goes up by one each time both fonts have been replaced; 0 means no load has succeeded yet.
int font_generation = 0;

namespace {

constexpr uint32_t PCF_MAGIC = 0x70636601;  // "\1fcp" read least significant byte first
constexpr uint32_t PCF_ACCELERATORS = 1u << 1;
constexpr uint32_t PCF_METRICS = 1u << 2;
constexpr uint32_t PCF_BITMAPS = 1u << 3;
constexpr uint32_t PCF_BDF_ENCODINGS = 1u << 5;
constexpr uint32_t PCF_BDF_ACCELERATORS = 1u << 8;
constexpr uint32_t PCF_BYTE_MSB = 1u << 2;
constexpr uint32_t PCF_BIT_MSB = 1u << 3;
constexpr uint32_t PCF_COMPRESSED_METRICS = 0x100;
// 16 MiB, counted on the unpacked data, so a small gzip file cannot grow without bound.
constexpr size_t FONT_FILE_LIMIT = 16u << 20;
constexpr uint32_t PCF_TABLE_LIMIT = 64;
constexpr uint32_t PCF_GLYPH_LIMIT = 65536;

// Bounds-checked reads from the font data; any read outside sets `bad`.
struct PcfReader {
    std::span<const uint8_t> data;
    size_t pos = 0;
    bool msb = false;
    // Sticky: no read clears it, so callers can make a run of reads and test once at the end.
    bool bad = false;

    // The position is compared first because open_table and skips can set it past the end, where
    // the subtraction would wrap to a huge value.
    bool has(size_t n) const { return pos <= data.size() && data.size() - pos >= n; }
    // Reads n bytes, at most 4, in the current byte order: 01 02 gives 0x0102 with msb set and
    // 0x0201 without. A failed read returns 0 and leaves the position where it was.
    uint32_t u(int n) {
        if (!has(static_cast<size_t>(n))) {
            bad = true;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = data[pos + static_cast<size_t>(i)];
            v |= msb ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos += static_cast<size_t>(n);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u(4)); }
    int16_t i16() { return static_cast<int16_t>(u(2)); }
    // Moves to a table and reads its format word (always least significant
    // byte first), which sets the byte order of the rest of the table.
    uint32_t open_table(size_t offset) {
        pos = offset;
        msb = false;
        uint32_t format = u(4);
        msb = (format & PCF_BYTE_MSB) != 0;
        return format;
    }
};

// One directory entry, its offset counted from the start of the data. The parsers take the format
// from the table's own first word, not from here.
struct TableEntry {
    uint32_t type, format, size, offset;
};

// Extents of the glyph's ink around its origin on the baseline: width is right - left, height is
// ascent + descent. A negative left reaches back before the origin.
struct Metric {
    int left, right, ascent, descent;
};

// The result points into the vector, so it holds only while the vector is neither resized nor
// destroyed.
const TableEntry* find_table(const std::vector<TableEntry>& tables, uint32_t type) {
    for (const auto& t : tables)
        if (t.type == type) return &t;
    return nullptr;
}

bool read_metrics(PcfReader& r, const TableEntry& t, std::vector<Metric>* out) {
    uint32_t format = r.open_table(t.offset);
    bool compressed = (format & PCF_COMPRESSED_METRICS) != 0;
    // The compressed form has a 16-bit count and five bytes per glyph, each biased by 0x80, so
    // 0x88 means 8 and 0x7E means -2. The limit is tested before the resize, so a bad count cannot
    // cause a large allocation.
    uint32_t count = compressed ? r.u(2) : r.u(4);
    if (r.bad || count > PCF_GLYPH_LIMIT) return false;
    out->resize(count);
    for (auto& m : *out) {
        if (compressed) {
            m.left = static_cast<int>(r.u(1)) - 0x80;
            m.right = static_cast<int>(r.u(1)) - 0x80;
            r.u(1);  // character width
            m.ascent = static_cast<int>(r.u(1)) - 0x80;
            m.descent = static_cast<int>(r.u(1)) - 0x80;
        } else {
            m.left = r.i16();
            m.right = r.i16();
            r.i16();
            m.ascent = r.i16();
            m.descent = r.i16();
            r.i16();  // attributes
        }
    }
    return !r.bad;
}

// Finds the baseline's distance from the top of the cell. The BDF accelerators are preferred over
// the plain ones; without either, or with an unusable value, the baseline falls at the cell's
// bottom edge.
int read_font_ascent(PcfReader& r, const std::vector<TableEntry>& tables, int cell_h) {
    const TableEntry* t = find_table(tables, PCF_BDF_ACCELERATORS);
    if (t == nullptr) t = find_table(tables, PCF_ACCELERATORS);
    if (t == nullptr) return cell_h;
    r.open_table(t->offset);
    r.pos += 8;  // eight flag bytes
    int ascent = r.i32();
    // An ascent no real font has would only push every glyph off its cell.
    constexpr int PCF_ASCENT_LIMIT = 1024;
    if (r.bad || ascent < -PCF_ASCENT_LIMIT || ascent > PCF_ASCENT_LIMIT) return cell_h;
    return ascent;
}

// Bitmap data normalised to bit 7 = leftmost pixel, rows padded as the font says.
struct Bitmaps {
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> data;
    int row_pad = 1;
};

bool read_bitmaps(PcfReader& r, const TableEntry& t, Bitmaps* out) {
    uint32_t format = r.open_table(t.offset);
    uint32_t count = r.u(4);
    if (r.bad || count > PCF_GLYPH_LIMIT) return false;
    out->offsets.resize(count);
    for (auto& o : out->offsets) o = r.u(4);
    uint32_t sizes[4];
    for (auto& s : sizes) s = r.u(4);
    // The file lists a data size for each of the four row paddings; the low two format bits choose
    // the one that applies, and the same bits give row_pad as 1, 2, 4 or 8 bytes.
    uint32_t size = sizes[format & 3];
    if (r.bad || !r.has(size)) return false;
    out->data.assign(r.data.begin() + static_cast<std::ptrdiff_t>(r.pos),
                     r.data.begin() + static_cast<std::ptrdiff_t>(r.pos + size));
    out->row_pad = 1 << (format & 3);
    size_t unit = size_t{1} << ((format >> 4) & 3);
    bool byte_msb = (format & PCF_BYTE_MSB) != 0, bit_msb = (format & PCF_BIT_MSB) != 0;
    // When byte and bit order disagree, the bytes within each scan unit are reversed: with a unit
    // of 4, A B C D becomes D C B A. This must use the unit size from the file, not the row
    // padding.
    if (byte_msb != bit_msb && unit > 1)
        for (size_t i = 0; i + unit <= out->data.size(); i += unit)
            std::reverse(out->data.begin() + static_cast<std::ptrdiff_t>(i),
                         out->data.begin() + static_cast<std::ptrdiff_t>(i + unit));
    // Mirrors each byte so the leftmost pixel lands in bit 7: 0x01 becomes 0x80.
    if (!bit_msb)
        for (auto& b : out->data) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>(v | ((b >> i) & 1) << (7 - i));
            b = v;
        }
    return true;
}

// Draws glyph `g` into a cell, clipping whatever falls outside it.
bool draw_cell(const Bitmaps& bm, const Metric& m, uint32_t g, int font_ascent, int cell_w, int cell_h,
               PcfCell* cell) {
    if (g >= bm.offsets.size()) return false;
    int w = m.right - m.left, h = m.ascent + m.descent;
    // An empty or oversized glyph counts as drawn and leaves the cell blank; a negative width or
    // height fails, which makes pcf_parse reject the font.
    if (w <= 0 || h <= 0 || w > 64 || h > 64) return w >= 0 && h >= 0;  // blank or absurd
    // Bytes per row, rounded up to the padding: w = 9 with row_pad 4 needs 2 bytes and takes (2 +
    // 3) / 4 * 4 = 4.
    size_t stride = static_cast<size_t>((w + 7) / 8 + bm.row_pad - 1) / static_cast<size_t>(bm.row_pad) *
        static_cast<size_t>(bm.row_pad);
    size_t start = bm.offsets[g];
    if (start > bm.data.size() || bm.data.size() - start < stride * static_cast<size_t>(h)) return false;
    int cell_bytes = cell_w / 8;
    for (int y = 0; y < h; ++y) {
        // Lines the glyph up on the common baseline: font ascent 14 and glyph ascent 12 put its
        // first row in cell row 2.
        int cy = font_ascent - m.ascent + y;
        if (cy < 0 || cy >= cell_h) continue;
        for (int x = 0; x < w; ++x) {
            int cx = m.left + x;
            if (cx < 0 || cx >= cell_w) continue;
            uint8_t byte = bm.data[start + stride * static_cast<size_t>(y) + static_cast<size_t>(x / 8)];
            if (byte & (0x80 >> (x % 8)))
                cell->rows[static_cast<size_t>(cy * cell_bytes + cx / 8)] |=
                    static_cast<uint8_t>(0x80 >> (cx % 8));
        }
    }
    return true;
}

// A setting that is present but empty counts as unset.
std::string env_or(Setting setting, const char* fallback) {
    const char* v = settings_get(setting);
    return v != nullptr && *v != '\0' ? v : fallback;
}

}  // namespace

bool font_read_file(const char* path, std::vector<uint8_t>* out) {
    gzFile f = gzopen(path, "rb");  // reads plain files as they are
    if (f == nullptr) return false;
    out->clear();
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) {
        out->insert(out->end(), buffer, buffer + n);
        if (out->size() > FONT_FILE_LIMIT) break;
    }
    // gzread gives 0 at the end and a negative value on error, and leaving through the size limit
    // keeps n positive, so only a complete read passes.
    bool ok = n == 0 && out->size() <= FONT_FILE_LIMIT;
    gzclose(f);
    return ok && !out->empty();
}

bool pcf_parse(std::span<const uint8_t> data, int cell_w, int cell_h, std::vector<PcfCell>* out) {
    PcfReader r{data};
    if (r.u(4) != PCF_MAGIC) return false;
    uint32_t count = r.u(4);
    if (r.bad || count > PCF_TABLE_LIMIT) return false;
    std::vector<TableEntry> tables(count);
    for (auto& t : tables) {
        t.type = r.u(4);
        t.format = r.u(4);
        t.size = r.u(4);
        t.offset = r.u(4);
        if (t.offset >= data.size()) r.bad = true;  // sizes may run past the end; reads are checked
    }
    if (r.bad) return false;
    const TableEntry* tm = find_table(tables, PCF_METRICS);
    const TableEntry* tb = find_table(tables, PCF_BITMAPS);
    const TableEntry* te = find_table(tables, PCF_BDF_ENCODINGS);
    if (tm == nullptr || tb == nullptr || te == nullptr) return false;
    std::vector<Metric> metrics;
    Bitmaps bitmaps;
    if (!read_metrics(r, *tm, &metrics) || !read_bitmaps(r, *tb, &bitmaps)) return false;
    int ascent = read_font_ascent(r, tables, cell_h);

    // Opened last, because the loop below reads its entries in sequence from the reader's
    // position; nothing in the loop may move the reader.
    r.open_table(te->offset);
    int min2 = r.i16(), max2 = r.i16(), min1 = r.i16(), max1 = r.i16();
    r.i16();  // default character
    if (r.bad || min2 < 0 || max2 > 255 || min1 < 0 || max1 > 255 || min2 > max2 || min1 > max1) return false;
    out->clear();
    for (int b1 = min1; b1 <= max1; ++b1)
        for (int b2 = min2; b2 <= max2; ++b2) {
            // The table has an entry for every code in the grid, so the index is read even when
            // the code is then skipped. 0xFFFF marks a code without a glyph.
            uint32_t g = r.u(2);
            if (r.bad) return false;
            if (g == 0xFFFF || g >= metrics.size()) continue;
            // The first byte is the high half: b1 = 0x30 and b2 = 0x21 make code 0x3021. A
            // single-byte font has b1 = 0.
            PcfCell cell{static_cast<uint16_t>(b1 << 8 | b2), {}};
            if (!draw_cell(bitmaps, metrics[g], g, ascent, cell_w, cell_h, &cell)) return false;
            out->push_back(cell);
        }
    return true;
}

bool font_load_ank(const char* path, AnkFont* out) {
    std::vector<uint8_t> data;
    std::vector<PcfCell> cells;
    if (!font_read_file(path, &data) || !pcf_parse(data, 8, 16, &cells)) return false;
    out->bytes.fill(0);
    for (const auto& c : cells) {
        bool roman = c.code >= 0x20 && c.code <= 0x7E, kana = c.code >= 0xA1 && c.code <= 0xDF;
        if (roman || kana) std::memcpy(&out->bytes[c.code * 16u], c.rows.data(), 16);
    }
    // Must follow the fill, which would wipe whatever it puts in the table.
    own_ank_glyphs(out);
    return true;
}

bool font_load_kanji(const char* path, KanjiFont* out) {
    std::vector<uint8_t> data;
    std::vector<PcfCell> cells;
    if (!font_read_file(path, &data) || !pcf_parse(data, 16, 16, &cells)) return false;
    out->bytes.assign(size_t{JIS_SIDE} * JIS_SIDE * KANJI_GLYPH_BYTES, 0);
    out->present.assign(size_t{JIS_SIDE} * JIS_SIDE, false);
    for (const auto& c : cells) {
        int row = c.code >> 8, cell = c.code & 0xFF;
        if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) continue;
        // Code 0x3021 gives row 0x30 - 0x21 = 15 and cell 0, hence index 15 * JIS_SIDE.
        size_t index = static_cast<size_t>((row - 0x21) * JIS_SIDE + (cell - 0x21));
        std::memcpy(&out->bytes[index * KANJI_GLYPH_BYTES], c.rows.data(), KANJI_GLYPH_BYTES);
        // Tells a glyph that is blank in the font from a code the font lacks.
        out->present[index] = true;
    }
    return true;
}

bool fonts_load(std::string* why) {
    std::string ank = env_or(SETTING_ANK_FONT, FONT_ANK_DEFAULT);
    std::string kanji = env_or(SETTING_KANJI_FONT, FONT_KANJI_DEFAULT);
    // A restart of the toolkit (after the DOS shell) finds the same files loaded.
    static std::string loaded_ank, loaded_kanji;
    // Compares the paths only; a file changed under the same path is not read again.
    if (font_generation > 0 && ank == loaded_ank && kanji == loaded_kanji) return true;
    // Both fonts are loaded into locals and moved to the globals only when both have succeeded, so
    // a failure leaves the earlier pair and the generation as they were.
    AnkFont a{};
    if (!font_load_ank(ank.c_str(), &a)) {
        *why =
            "Cannot read the half-width font " + ank + " (package xfonts-shinonome, or set RUFELI_ANK_FONT)";
        return false;
    }
    KanjiFont k;
    if (!font_load_kanji(kanji.c_str(), &k)) {
        *why = "Cannot read the full-width font " + kanji +
            " (package xfonts-shinonome, or set RUFELI_KANJI_FONT)";
        return false;
    }
    font_ank = a;
    font_kanji = std::move(k);
    loaded_ank = ank;
    loaded_kanji = kanji;
    ++font_generation;
    return true;
}

bool kanji_glyph(uint16_t jis, KanjiGlyph* out) {
    // Cleared first, so a false return still leaves a blank pattern to draw.
    out->fill(0);
    // Our own ruled glyphs take precedence over the font and need no font loaded.
    if (own_ruled_glyph(jis, out)) return true;
    int row = jis >> 8, cell = jis & 0xFF;
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return false;
    size_t index = static_cast<size_t>((row - 0x21) * JIS_SIDE + (cell - 0x21));
    // The size test also covers a call before any load, when the vector is empty.
    if (index >= font_kanji.present.size() || !font_kanji.present[index]) return false;
    std::memcpy(out->data(), &font_kanji.bytes[index * KANJI_GLYPH_BYTES], KANJI_GLYPH_BYTES);
    return true;
}
