// The program's lines on standard output (the banner, the DOS-shell note,
// fatal ends, start-up refusals) in the character set of the user's locale.
// The texts are Shift-JIS; a terminal today reads UTF-8, and an old one may
// read EUC-JP or Shift-JIS itself. A locale whose character set cannot hold
// Japanese, or no usable locale at all, gets UTF-8. Text that is all ASCII
// keeps its bytes whatever the locale.
#pragma once

#include <string>

// The character set for `codeset` (a locale's name for it, as nl_langinfo
// reports): `codeset` itself when it holds Japanese, else "UTF-8".
std::string stdout_charset_for(const char* codeset);
// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), chosen
// once; the program's own locale is left as it is.
const std::string& stdout_charset();
// `sjis` in `charset`; ASCII text unchanged, characters without a form dropped.
std::string stdout_text(const char* sjis, const std::string& charset);
// Writes `sjis` (newlines included) in stdout_charset() and flushes.
void stdout_write(const char* sjis);
