// Draws the pages of a printer stream into a PDF with cairo: the ruled lines
// as strokes (one path per line weight), the text as glyphs of a Japanese
// outline font (one show_glyphs per page), the PDF written through a
// callback to the caller's file descriptor. The font is loaded once with
// FreeType and kept, with the glyph index of every character met, for the
// rest of the run. Host-facing: cairo, FreeType, fontconfig, iconv.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "output/prn_layout.h"
#include "output/prn_render.h"
#include "toolkit/sjis.h"

namespace {

// The font's em, a little under the full-width cell as on the printer,
// whose 24-dot characters leave a gap to the next; glyphs are centred in
// their cells.
constexpr double FONT_SIZE = 64;
constexpr double BASELINE_BELOW_CENTRE = 0.38 * FONT_SIZE;  // ideographs centre there
constexpr double LIGHT_LINE = 3.5;                          // 0.5 pt on the form
constexpr double HEAVY_LINE = 8.5;                          // 1.3 pt

constexpr const char* FONT_PATHS[] = {
    "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-mincho.ttf",
};

// --- font ---------------------------------------------------------------

// The font face in use and the glyph index of each character code (single
// byte, or lead << 8 | trail), -1 while not looked up.
struct FontState {
    std::string path;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairo_face = nullptr;
    std::vector<int32_t> glyphs;
    bool found = false;  // chosen by the search below, not named by the caller
};
FontState font;

bool has_japanese(FcPattern* match) {
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) != FcResultMatch) return false;
    return FcCharSetHasChar(chars, 0x3042) && FcCharSetHasChar(chars, 0x4F4F);  // あ 住
}

// A configuration of our own, destroyed after the look-up, so that nothing
// of fontconfig stays behind.
std::string fontconfig_mincho() {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>("IPAMincho:lang=ja"));
    if (config != nullptr && want != nullptr) {
        FcConfigSubstitute(config, want, FcMatchPattern);
        FcDefaultSubstitute(want);
        FcResult result;
        FcPattern* match = FcFontMatch(config, want, &result);
        FcChar8* file = nullptr;
        if (match != nullptr && has_japanese(match) &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        if (match != nullptr) FcPatternDestroy(match);
    }
    if (want != nullptr) FcPatternDestroy(want);
    if (config != nullptr) FcConfigDestroy(config);
    return path;
}

bool open_face(const std::string& path) {
    if (font.library == nullptr && FT_Init_FreeType(&font.library) != 0) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(font.library, path.c_str(), 0, &face) != 0) return false;
    cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(face, 0);
    static cairo_user_data_key_t key;
    if (cairo_font_face_set_user_data(cface, &key, face, [](void* f) {
            FT_Done_Face(static_cast<FT_Face>(f));
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cface);
        FT_Done_Face(face);
        return false;
    }
    if (font.cairo_face != nullptr) cairo_font_face_destroy(font.cairo_face);
    font.path = path;
    font.face = face;
    font.cairo_face = cface;
    font.glyphs.assign(0x10000, -1);
    return true;
}

// The font named, else IPA Mincho through fontconfig, else at its Debian
// paths; false when none opens.
bool load_font(const char* font_file) {
    if (font_file != nullptr) {
        if (font.cairo_face != nullptr && !font.found && font.path == font_file) return true;
        font.found = false;
        return open_face(font_file);
    }
    if (font.cairo_face != nullptr && font.found) return true;
    const std::string match = fontconfig_mincho();
    font.found = (!match.empty() && open_face(match));
    for (const char* path : FONT_PATHS) font.found = font.found || open_face(path);
    return font.found;
}

char32_t first_code_point(const std::string& utf8) {
    if (utf8.empty()) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    if (s[0] < 0x80) return s[0];
    const int n = s[0] >= 0xF0 ? 3 : s[0] >= 0xE0 ? 2 : 1;
    if (utf8.size() < size_t(n) + 1) return 0;
    char32_t c = s[0] & (0x3F >> n);
    for (int i = 1; i <= n; ++i) c = c << 6 | (s[i] & 0x3F);
    return c;
}

char32_t unicode_of(const uint8_t* bytes, uint32_t n) {
    if (n == 1 && bytes[0] >= 0xA1 && bytes[0] <= 0xDF) return 0xFF61 + (bytes[0] - 0xA1);
    if (n == 1 && bytes[0] < 0x80) return bytes[0];
    return first_code_point(cp932_to_utf8(reinterpret_cast<const char*>(bytes), n));
}

// The glyph of one character; 0 (nothing drawn) when the font has none.
uint32_t glyph_of(const uint8_t* bytes, uint32_t n) {
    const uint32_t code = n == 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : bytes[0];
    int32_t& g = font.glyphs[code];
    if (g < 0) {
        const char32_t c = unicode_of(bytes, n);
        g = c == 0 ? 0 : static_cast<int32_t>(FT_Get_Char_Index(font.face, c));
    }
    return static_cast<uint32_t>(g);
}

// --- drawing ------------------------------------------------------------

void draw_strokes(cairo_t* cr, const PrnPage& page) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    for (PrnWeight weight : {PRN_LIGHT, PRN_HEAVY}) {
        for (bool dashed : {false, true}) {
            bool any = false;
            for (const PrnStroke& s : page.strokes) {
                if (s.weight != weight || s.dashed != dashed) continue;
                any = true;
                cairo_move_to(cr, s.x0, s.y0);
                cairo_line_to(cr, s.x1, s.y1);
            }
            if (!any) continue;
            const double dash[2] = {PRN_FULL_WIDTH / 4.0, PRN_FULL_WIDTH / 8.0};
            cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
            cairo_set_line_width(cr, weight == PRN_HEAVY ? HEAVY_LINE : LIGHT_LINE);
            cairo_stroke(cr);
        }
    }
}

void draw_texts(cairo_t* cr, const PrnPage& page, std::vector<cairo_glyph_t>& glyphs) {
    glyphs.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(page.text_bytes.data());
    for (const PrnText& t : page.texts) {
        double x = t.x;
        const double y = t.y + t.pitch / 2.0 + BASELINE_BELOW_CENTRE;
        for (uint32_t i = 0; i < t.length;) {
            const uint8_t* c = bytes + t.offset + i;
            const int32_t w = prn_char_width(c[0]);
            const uint32_t n = w == PRN_FULL_WIDTH ? 2 : 1;
            if (const uint32_t g = glyph_of(c, n))
                glyphs.push_back(
                    cairo_glyph_t{g, x + w * (PRN_FULL_WIDTH - FONT_SIZE) / (2 * PRN_FULL_WIDTH), y});
            x += w;
            i += n;
        }
    }
    if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

// --- output -------------------------------------------------------------

struct Sink {
    int fd;
    bool failed;
};

cairo_status_t write_all(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    while (length > 0 && !sink->failed) {
        const ssize_t n = ::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->failed = true;
            break;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return sink->failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

}  // namespace

int prn_render_pdf(std::span<const uint8_t> stream, int fd, const PrnRenderOptions& options) {
    const PrnLayout layout = prn_layout_read(stream);
    if (layout.pages.empty()) return 0;
    if (!load_font(options.font_file)) return -1;
    const PrnSheet sheet = prn_sheet(options.paper, prn_form_width(layout), PRN_FORM_LENGTH);
    Sink sink{fd, false};
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(write_all, &sink, sheet.width, sheet.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, font.cairo_face);
    cairo_set_font_size(cr, FONT_SIZE);
    std::vector<cairo_glyph_t> glyphs;
    for (const PrnPage& page : layout.pages) {
        cairo_save(cr);
        cairo_translate(cr, sheet.dx, sheet.dy);
        cairo_scale(cr, sheet.scale, sheet.scale);
        draw_strokes(cr, page);
        draw_texts(cr, page, glyphs);
        cairo_restore(cr);
        cairo_show_page(cr);
        if (sink.failed) break;
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && !sink.failed;
    cairo_surface_destroy(surface);
    return ok ? static_cast<int>(layout.pages.size()) : -1;
}
