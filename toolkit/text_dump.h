// The text dump: the screen read back as 25 lines of 80 cells of UTF-8 text
// by recognising the glyphs in the planes, for tests and scripts.
//
// A cell (or a pair for a full-width character) whose pixels take exactly two
// colours and match a glyph of the fonts in either colour assignment is that
// character: ASCII as ASCII, half-width katakana as U+FF61-FF9F, full-width
// characters through CP932, our own graphic symbols and ruled pieces as the
// box-drawing characters they show. A cell of one colour is a space; anything
// else is U+00B7. A full-width character is written once. Frame lines are
// seen through: a straight line of one colour along a cell's edge (or the
// last point of one in its corner) leaves the cell reading as the glyph
// inside, or as a space when there is none; the font's bare overlines and
// low lines, which such a line makes, read so too.
#pragma once

#include <string>

// 25 lines, each ended with a newline.
std::string text_dump();
// One screen row (0-24), without its newline.
std::string text_dump_row(int row);
// Writes text_dump() to `path`; false when the file cannot be written.
bool text_dump_write(const char* path);
