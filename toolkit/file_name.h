// File names typed on the screens, which are Shift-JIS as the input field
// gives them, in the character set the file system is read in: that of the
// user's locale, chosen as for standard output (UTF-8 in practice, and when
// the locale names no character set that holds Japanese). A name all ASCII
// keeps its bytes.
//
// Uses the Shift-JIS conversions and the locale's character set of
// stdout_text.
#pragma once

#include <string>

// The name in the locale's character set; false when one of its
// characters has no form there (such a name can be neither created nor
// found) or it is not Shift-JIS.
bool file_name_from_screen(const char* sjis, std::string* name);
// The same for a named character set.
bool file_name_in_charset(const char* charset, const char* sjis, std::string* name);
