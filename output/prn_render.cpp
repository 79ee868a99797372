// The paper side of the PDF renderer: paper sizes, the fit of the form on
// the sheet and the options read from the environment. The drawing itself
// is in prn_render_cairo.cpp.
#include "output/prn_render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "output/prn_layout.h"
#include "toolkit/settings.h"

namespace {

constexpr double POINTS_PER_INCH = 72.0;
constexpr double A4_WIDTH = 595.2756, A4_HEIGHT = 841.8898;  // 210 x 297 mm
constexpr double LETTER_WIDTH = 612.0, LETTER_HEIGHT = 792.0;

}  // namespace

PrnSheet prn_sheet(PrnPaper paper, int32_t form_width, int32_t form_length) {
    const double points = POINTS_PER_INCH / PRN_UNITS_PER_INCH;
    const double fw = std::max(form_width, 1) * points, fh = std::max(form_length, 1) * points;
    PrnSheet s{fw, fh, points, 0, 0};
    if (paper == PRN_PAPER_FORM) return s;
    s.width = paper == PRN_PAPER_LETTER ? LETTER_WIDTH : A4_WIDTH;
    s.height = paper == PRN_PAPER_LETTER ? LETTER_HEIGHT : A4_HEIGHT;
    const double fit = std::min(s.width / fw, s.height / fh);
    s.scale = points * fit;
    s.dx = (s.width - fw * fit) / 2;
    s.dy = (s.height - fh * fit) / 2;
    return s;
}

PrnRenderOptions prn_render_options_from_env() {
    PrnRenderOptions o;
    if (const char* paper = settings_get(SETTING_PAPER)) {
        if (std::strcmp(paper, "letter") == 0) o.paper = PRN_PAPER_LETTER;
        if (std::strcmp(paper, "form") == 0) o.paper = PRN_PAPER_FORM;
    }
    const char* font = settings_get(SETTING_PRN_FONT);
    if (font != nullptr && font[0] != '\0') o.font_file = font;
    return o;
}
