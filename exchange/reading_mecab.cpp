// The host side of the readings: MeCab's C interface, loaded with dlopen
// at the first call and kept for the process. Prefers Debian's UTF-8
// ipadic; any other dictionary must say it is UTF-8.
#include "exchange/reading_mecab.h"

#include <dlfcn.h>
#include <mecab.h>
#include <unistd.h>

#include <cstring>

namespace {

// Cuts a UTF-8 text into words by walking the node list MeCab returns, copying each word's
// surface, reading and name kind. load() fills this struct once, for the static in mecab_words;
// after that a null tagger alone means failure, and why holds the reason handed to the caller.
// Nodes belong to the tagger and last only until its next parse, hence the copies.
struct Mecab {
    mecab_t* (*make)(const char*) = nullptr;
    const mecab_node_t* (*parse)(mecab_t*, const char*, size_t) = nullptr;
    const mecab_dictionary_info_t* (*dictionary)(mecab_t*) = nullptr;
    mecab_t* tagger = nullptr;
    std::string why;  // empty when it works
};

constexpr const char* UTF8_DICTIONARY = "/var/lib/mecab/dic/ipadic-utf8";

bool utf8_dictionary(const mecab_dictionary_info_t* info) {
    return info != nullptr && info->charset != nullptr &&
        (strcasecmp(info->charset, "utf-8") == 0 || strcasecmp(info->charset, "utf8") == 0);
}

Mecab load() {
    Mecab m;
    // Stays open on success, since the three pointers below lead into the library.
    void* library = dlopen("libmecab.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return m.why = "MeCab (libmecab2) is not installed", m;
    m.make = reinterpret_cast<mecab_t* (*)(const char*)>(dlsym(library, "mecab_new2"));
    m.parse = reinterpret_cast<const mecab_node_t* (*)(mecab_t*, const char*, size_t)>(
        dlsym(library, "mecab_sparse_tonode2"));
    m.dictionary = reinterpret_cast<const mecab_dictionary_info_t* (*)(mecab_t*)>(
        dlsym(library, "mecab_dictionary_info"));
    if (!m.make || !m.parse || !m.dictionary) return m.why = "libmecab.so.2 lacks the calls it should have", m;
    const std::string own = std::string("-d ") + UTF8_DICTIONARY;
    if (access(UTF8_DICTIONARY, R_OK) == 0) m.tagger = m.make(own.c_str());
    // Reached when the ipadic directory cannot be read or gave no tagger; the empty argument
    // leaves the choice of dictionary to MeCab's configuration.
    if (m.tagger == nullptr) m.tagger = m.make("");
    if (m.tagger == nullptr) return m.why = "MeCab has no dictionary (mecab-ipadic-utf8 is not installed)", m;
    if (!utf8_dictionary(m.dictionary(m.tagger))) {
        // A null tagger is what makes mecab_words fail; with another charset the UTF-8 literals
        // there would not match.
        m.tagger = nullptr;
        m.why = "MeCab's dictionary is not the UTF-8 one (mecab-ipadic-utf8 is not installed)";
    }
    return m;
}

// The k-th comma-separated item of a feature string.
std::string_view feature_item(std::string_view feature, int k) {
    // Each round drops one item and its comma: "a,b,c" with k = 2 leaves "c". Too few items give
    // an empty view.
    for (; k > 0; --k) {
        const size_t comma = feature.find(',');
        if (comma == std::string_view::npos) return {};
        feature.remove_prefix(comma + 1);
    }
    return feature.substr(0, feature.find(','));
}

}  // namespace

bool mecab_words(std::string_view utf8, std::vector<MecabWord>* words, std::string* why) {
    static Mecab mecab = load();
    words->clear();
    if (mecab.tagger == nullptr) return *why = mecab.why, false;
    for (const mecab_node_t* node = mecab.parse(mecab.tagger, utf8.data(), utf8.size()); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        MecabWord& word = words->emplace_back();
        // The surface is not NUL-terminated: it points into the parsed text, so the byte length
        // must bound it.
        word.surface.assign(node->surface, node->length);
        // ipadic: POS, POS 1-3, conjugation 2, base form, reading, pronunciation.
        const std::string_view feature = node->feature ? node->feature : "";
        // Items count from 0. A feature with fewer than eight leaves the reading empty, as "*"
        // does.
        const std::string_view reading = feature_item(feature, 7);
        if (!reading.empty() && reading != "*") word.reading.assign(reading);
        const bool person = feature_item(feature, 2) == "\xE4\xBA\xBA\xE5\x90\x8D";  // 人名
        word.family = person && feature_item(feature, 3) == "\xE5\xA7\x93";           // 姓
        word.given = person && feature_item(feature, 3) == "\xE5\x90\x8D";            // 名
    }
    return true;
}
