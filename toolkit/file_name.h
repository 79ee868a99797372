// File names typed on the screens, which are Shift-JIS as the input field
// gives them, in the character set the file system is read in: that of the
// user's locale, chosen as for standard output (UTF-8 in practice, and when
// the locale names no character set that holds Japanese); and names from
// the host back in Shift-JIS for the screens. A name all ASCII keeps its
// bytes.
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

// A name in the locale's character set (a file, a printer queue) as
// Shift-JIS to be shown; characters without a Shift-JIS form are left out.
std::string file_name_for_screen(const std::string& name);
std::string file_name_from_charset(const char* charset, const std::string& name);
