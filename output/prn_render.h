// The printer stream rendered as PDF pages, for printers and viewers of
// today: the pages of prn_layout.h drawn with a Japanese outline font and
// scaled uniformly onto the paper chosen.
#pragma once

#include <cstdint>
#include <span>

enum PrnPaper : int { PRN_PAPER_A4 = 0, PRN_PAPER_LETTER = 1, PRN_PAPER_FORM = 2 };

// font_file: an outline font file with the Japanese characters; nullptr
// finds IPA Mincho through fontconfig or at its Debian path.
struct PrnRenderOptions {
    PrnPaper paper = PRN_PAPER_A4;
    const char* font_file = nullptr;
};

// Lays out a printer byte stream as PDF pages written to fd. Returns the
// number of pages, -1 when writing failed (or no usable font was found).
// A stream that fills no page writes nothing and returns 0.
int prn_render_pdf(std::span<const uint8_t> stream, int fd, const PrnRenderOptions& options);

// Options from RUFELI_PAPER (a4 default, letter, form) and RUFELI_PRN_FONT
// (font file override).
PrnRenderOptions prn_render_options_from_env();

// Paper size in points (1/72 inch) for a form of form_width x form_length
// layout units, and the uniform scale and offsets that put the form on it,
// centred.
struct PrnSheet {
    double width, height;
    double scale;  // points per layout unit
    double dx, dy;
};
PrnSheet prn_sheet(PrnPaper paper, int32_t form_width, int32_t form_length);
