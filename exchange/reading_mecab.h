// MeCab, the morphological analyser, as the readings need it: a text cut
// into its words with each word's reading. The library is loaded at the
// first call (dlopen), so a machine without it still runs everything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MecabWord {
    std::string surface;  // UTF-8, as in the text
    std::string reading;  // katakana in UTF-8; empty when the dictionary has none
    bool family = false;  // a family name (姓)
    bool given = false;   // a given name (名)
};

// The words of a UTF-8 text; false with the reason when MeCab or its
// UTF-8 dictionary cannot be had (asked once; the same answer after).
bool mecab_words(std::string_view utf8, std::vector<MecabWord>* words, std::string* why);
