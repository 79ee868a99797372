// The text dump: the screen read back as 25 lines of 80 cells of UTF-8 text
// by recognising the glyphs in the planes, for tests and scripts.
//
// A cell (or a pair for a full-width character) whose pixels take exactly two
// colours and match a glyph of the fonts in either colour assignment is that
// character: ASCII as ASCII, half-width katakana as U+FF61-FF9F, full-width
// characters through CP932, our own graphic symbols and ruled pieces as the
// box-drawing characters they show. A cell of one colour is a space; anything
// else is U+00B7. A full-width character is written once.
#pragma once

#include <string>

// 25 lines, each ended with a newline.
std::string text_dump();
// One screen row (0-24), without its newline.
std::string text_dump_row(int row);
// Writes text_dump() to `path`; false when the file cannot be written.
bool text_dump_write(const char* path);
