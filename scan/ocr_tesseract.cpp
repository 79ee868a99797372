// The picture prepared with Leptonica and read with Tesseract (see ocr.h):
// the only file of the program that calls either library. Uses the
// recogniser's Japanese models (jpn, jpn_vert) and its orientation model
// (osd) from the system's tessdata folder.
#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scan/ocr.h"

struct ScanEngine {
    tesseract::TessBaseAPI horizontal, vertical, orientation, latin;
};

namespace {

// A Leptonica picture freed when it goes out of scope.
struct PixDestroy {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixHandle = std::unique_ptr<Pix, PixDestroy>;
struct BoxaDestroy {
    void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};

// The long side of the card as read: a 91 mm card at about 300 dpi, where
// the small print of a card is 20 to 30 pixels high.
constexpr int CARD_LONG_SIDE = 1100;
// A line read below this is read again from the other preparation.
constexpr int SURE_LINE = 80;
// The largest picture read: 80 million pixels.
constexpr long MAX_PIXELS = 80L * 1000 * 1000;
// Bytes of text read with confidence below which a picture may lie turned.
constexpr size_t WELL_READ = 120;
// Lines this high are read again alone at the good height.
constexpr int LARGE_LINE = 48, SMALL_LINE = 20, GOOD_HEIGHT = 34;

int width_of(const Pix* pix) { return int(pixGetWidth(pix)); }
int height_of(const Pix* pix) { return int(pixGetHeight(pix)); }

// The card's box in the grey picture: the largest bright region, when the
// picture shows a background around it; the whole picture otherwise.
bool card_box(Pix* grey, int* x, int* y, int* w, int* h) {
    const int width = width_of(grey), height = height_of(grey);
    const float reduce = 400.0f / float(std::max(width, height));
    PixHandle small(pixScale(grey, reduce, reduce));
    PixHandle binary;
    {
        Pix* ignored = nullptr;
        Pix* bin = nullptr;
        if (pixOtsuAdaptiveThreshold(small.get(), 2000, 2000, 0, 0, 0.0f, &ignored, &bin) != 0) return false;
        pixDestroy(&ignored);
        binary.reset(bin);
    }
    PixHandle bright(pixInvert(nullptr, binary.get()));  // the card's paper as foreground
    std::unique_ptr<Boxa, BoxaDestroy> boxes(pixConnCompBB(bright.get(), 8));
    if (!boxes) return false;
    l_int32 best = -1, best_area = 0;
    for (l_int32 k = 0; k < boxaGetCount(boxes.get()); ++k) {
        l_int32 bx, by, bw, bh;
        boxaGetBoxGeometry(boxes.get(), k, &bx, &by, &bw, &bh);
        if (bw * bh > best_area) best = k, best_area = bw * bh;
    }
    const int sw = width_of(small.get()), sh = height_of(small.get());
    if (best < 0 || best_area < sw * sh / 5) return false;
    l_int32 bx, by, bw, bh;
    boxaGetBoxGeometry(boxes.get(), best, &bx, &by, &bw, &bh);
    if (bw * bh > sw * sh * 9 / 10) return false;  // the card fills the picture: a scan
    *x = int(float(bx) / reduce), *y = int(float(by) / reduce);
    *w = std::min(width - *x, int(float(bw) / reduce) + 1), *h = std::min(height - *y, int(float(bh) / reduce) + 1);
    return true;
}

PixHandle cut_card(Pix* grey, bool* cut) {
    int x, y, w, h;
    if (!card_box(grey, &x, &y, &w, &h)) return PixHandle(pixClone(grey));
    *cut = true;
    Box* box = boxCreate(x, y, w, h);
    PixHandle card(pixClipRectangle(grey, box, nullptr));
    boxDestroy(&box);
    return card ? std::move(card) : PixHandle(pixClone(grey));
}

// Straightened by the skew of its text lines, within a few degrees.
PixHandle straighten(Pix* grey, float* skew) {
    PixHandle binary(pixThresholdToBinary(grey, 140));
    l_float32 angle = 0, confidence = 0;
    if (!binary || pixFindSkew(binary.get(), &angle, &confidence) != 0 || confidence < 3.0f ||
        std::fabs(angle) < 0.2f)
        return PixHandle(pixClone(grey));
    *skew = angle;
    return PixHandle(pixRotate(grey, float(angle * M_PI / 180.0), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE,
                               width_of(grey), height_of(grey)));
}

PixHandle to_scale(Pix* grey) {
    const float factor = float(CARD_LONG_SIDE) / float(std::max(width_of(grey), height_of(grey)));
    if (std::fabs(factor - 1.0f) < 0.05f) return PixHandle(pixClone(grey));
    return PixHandle(pixScale(grey, factor, factor));
}

ScanLine line_of(tesseract::ResultIterator& it, bool vertical) {
    ScanLine line;
    line.vertical = vertical;
    it.BoundingBox(tesseract::RIL_TEXTLINE, &line.x, &line.y, &line.w, &line.h);
    line.w -= line.x, line.h -= line.y;
    line.confidence = int(it.Confidence(tesseract::RIL_TEXTLINE));
    std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (text) line.text = text.get();
    return line;
}

struct Word {
    std::string text;
    int x, y, w, h;
};

// A column's text from its words top to bottom, a space only where the gap
// is wide (jpn_vert puts a word break between most characters).
std::string column_text(const ScanLine& column, const std::vector<Word>& all) {
    std::vector<const Word*> in;
    for (const Word& word : all) {
        const int cx = word.x + word.w / 2, cy = word.y + word.h / 2;
        if (cx >= column.x && cx < column.x + column.w && cy >= column.y && cy < column.y + column.h)
            in.push_back(&word);
    }
    std::sort(in.begin(), in.end(), [](const Word* a, const Word* b) { return a->y < b->y; });
    std::string text;
    int last_end = -1;
    for (const Word* word : in) {
        if (last_end >= 0 && (word->y - last_end) * 10 > column.w * 6) text += ' ';
        text += word->text;
        last_end = word->y + word->h;
    }
    return text;
}

std::vector<Word> words_of(tesseract::TessBaseAPI& api) {
    std::vector<Word> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        Word word{text ? text.get() : "", 0, 0, 0, 0};
        it->BoundingBox(tesseract::RIL_WORD, &word.x, &word.y, &word.w, &word.h);
        word.w -= word.x, word.h -= word.y;
        if (!word.text.empty()) words.push_back(word);
    } while (it->Next(tesseract::RIL_WORD));
    return words;
}

// The lines of a page (or of one line's picture: one_line).
std::vector<ScanLine> read_lines(tesseract::TessBaseAPI& api, Pix* pix, bool vertical, bool one_line = false) {
    api.SetImage(pix);
    api.SetSourceResolution(300);
    std::vector<ScanLine> lines;
    if (api.Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    const long area = long(width_of(pix)) * height_of(pix);
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        ScanLine line = line_of(*it, vertical);
        // A "line" as large as the picture is its background read as text.
        if (!one_line && long(line.w) * line.h * 3 > area) continue;
        line.text = scan_normalise(line.text);
        if (!line.text.empty()) lines.push_back(line);
    } while (it->Next(tesseract::RIL_TEXTLINE));
    if (vertical) {
        const std::vector<Word> words = words_of(api);
        for (ScanLine& line : lines) line.text = scan_normalise(column_text(line, words));
        std::erase_if(lines, [](const ScanLine& l) { return l.text.empty(); });
    }
    api.Clear();
    return lines;
}

int overlap(const ScanLine& a, const ScanLine& b) {
    const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}
bool same_line(const ScanLine& a, const ScanLine& b) {
    return overlap(a, b) * 2 > std::max(a.w * a.h, b.w * b.h);
}

std::string without_spaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// A piece of a line read already: inside its box, its text in the line's.
bool piece_of(const ScanLine& piece, const std::vector<ScanLine>& lines) {
    const std::string text = without_spaces(piece.text);
    return std::any_of(lines.begin(), lines.end(), [&](const ScanLine& l) {
        return overlap(l, piece) * 2 > piece.w * piece.h && without_spaces(l.text).find(text) != std::string::npos;
    });
}

// The second reading's lines where they are surer than the first's, and
// those the first did not find.
void keep_surer(std::vector<ScanLine>& lines, const std::vector<ScanLine>& again) {
    for (const ScanLine& other : again) {
        auto match = std::find_if(lines.begin(), lines.end(), [&](const ScanLine& l) { return same_line(l, other); });
        if (match == lines.end()) {
            if (other.confidence >= 60 && !piece_of(other, lines)) lines.push_back(other);
        } else if (other.confidence > match->confidence) {
            *match = other;
        }
    }
}

bool unsure(const std::vector<ScanLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const ScanLine& l) { return l.confidence < SURE_LINE; });
}

// Sparse reading cuts a line at its wider gaps: pieces side by side on one
// row are one line again.
void join_pieces(std::vector<ScanLine>& lines) {
    std::sort(lines.begin(), lines.end(), [](const ScanLine& a, const ScanLine& b) { return a.x < b.x; });
    for (size_t k = 0; k < lines.size(); ++k) {
        for (size_t j = k + 1; j < lines.size();) {
            ScanLine& a = lines[k];
            const ScanLine& b = lines[j];
            const int rows = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
            const int gap = b.x - (a.x + a.w);
            const int size = std::max(a.h, b.h);
            if (a.vertical || b.vertical || rows * 10 < std::min(a.h, b.h) * 6 || gap > size * 3 ||
                std::abs(a.h - b.h) * 2 > size) {
                ++j;
                continue;
            }
            const bool ascii = uint8_t(a.text.back()) < 0x80 || uint8_t(b.text.front()) < 0x80;
            a.text += gap * 10 > size * (ascii ? 3 : 5) ? " " + b.text : b.text;
            const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
            a.y = std::min(a.y, b.y);
            a.w = right - a.x, a.h = bottom - a.y;
            a.confidence = std::min(a.confidence, b.confidence);
            lines.erase(lines.begin() + long(j));
        }
    }
}

// The line's picture, a margin around it, at the good height (a column's:
// width).
PixHandle line_picture(Pix* pix, const ScanLine& line) {
    const int size = std::max(1, line.vertical ? line.w : line.h);
    const int margin = std::max(2, size / 6);
    const int x = std::max(0, line.x - margin), y = std::max(0, line.y - margin);
    Box* box = boxCreate(x, y, std::min(width_of(pix) - x, line.w + 2 * margin),
                         std::min(height_of(pix) - y, line.h + 2 * margin));
    PixHandle crop(pixClipRectangle(pix, box, nullptr));
    boxDestroy(&box);
    if (!crop) return nullptr;
    const float factor = float(GOOD_HEIGHT) / float(size);
    return PixHandle(pixScale(crop.get(), factor, factor));
}

// Lines with numbers read again by the Latin model, which tells 0 from 9
// and 1 from 7 better than the Japanese one does at small sizes.
void read_digits_again(ScanEngine& engine, Pix* pix, std::vector<ScanLine>& lines, int* readings) {
    for (ScanLine& line : lines) {
        if (line.vertical || std::count_if(line.text.begin(), line.text.end(), [](char c) { return c >= '0' && c <= '9'; }) < 7)
            continue;
        PixHandle picture = line_picture(pix, line);
        if (!picture) continue;
        std::vector<ScanLine> again = read_lines(engine.latin, picture.get(), false, true);
        ++*readings;
        if (again.size() == 1) line.digits = again[0].text;
    }
}

// A line much larger (a name) or smaller (fine print) than the recogniser
// reads best is read again alone at the good height, and kept when that
// reading is surer.
void read_sized_again(ScanEngine& engine, Pix* pix, std::vector<ScanLine>& lines, int* readings) {
    for (ScanLine& line : lines) {
        if (line.vertical || (line.h < LARGE_LINE && line.h >= SMALL_LINE)) continue;
        PixHandle scaled = line_picture(pix, line);
        if (!scaled) continue;
        engine.horizontal.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        std::vector<ScanLine> again = read_lines(engine.horizontal, scaled.get(), false, true);
        engine.horizontal.SetPageSegMode(tesseract::PSM_AUTO);
        ++*readings;
        if (again.size() == 1 && again[0].confidence > line.confidence) {
            line.text = again[0].text;
            line.confidence = again[0].confidence;
        }
    }
}

// The characters of the lines read with some confidence.
size_t well_read(const std::vector<ScanLine>& lines) {
    size_t chars = 0;
    for (const ScanLine& l : lines)
        if (l.confidence >= 60) chars += l.text.size();
    return chars;
}

// Horizontal lines first, top to bottom; then columns, right to left.
void reading_order(std::vector<ScanLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const ScanLine& a, const ScanLine& b) {
        if (a.vertical != b.vertical) return b.vertical;
        return a.vertical ? a.x + a.w > b.x + b.w : a.y < b.y;
    });
}

// A tall card is read as columns above its first horizontal lines of
// sure print, which are read as lines.
void read_columns(ScanEngine& engine, Pix* pix, std::vector<ScanLine>& lines, ScanPage* page) {
    const int height = height_of(pix);
    int top = height;
    for (const ScanLine& l : lines)
        if (l.confidence >= 70 && l.y > height * 2 / 5 && l.w > l.h * 4) top = std::min(top, l.y);
    if (top < height / 4) return;
    Box* box = boxCreate(0, 0, width_of(pix), top - 4);
    PixHandle upper(pixClipRectangle(pix, box, nullptr));
    boxDestroy(&box);
    if (!upper) return;
    std::vector<ScanLine> columns = read_lines(engine.vertical, upper.get(), true);
    for (ScanLine& column : columns) {
        if (column.w < LARGE_LINE) continue;
        PixHandle alone = line_picture(upper.get(), column);
        if (!alone) continue;
        std::vector<ScanLine> again = read_lines(engine.vertical, alone.get(), true, true);
        ++page->readings;
        if (again.size() == 1 && again[0].confidence > column.confidence) {
            column.text = again[0].text;
            column.confidence = again[0].confidence;
        }
    }
    ++page->readings;
    std::erase_if(columns, [](const ScanLine& l) { return l.confidence < 40 || l.h < l.w; });
    if (columns.empty()) return;
    page->vertical = true;
    std::erase_if(lines, [&](const ScanLine& l) { return l.y + l.h <= top; });
    lines.insert(lines.end(), columns.begin(), columns.end());
}

// Quarter turns from the orientation model, when it is sure.
PixHandle upright(ScanEngine& engine, Pix* grey, int* turns) {
    engine.orientation.SetImage(grey);
    engine.orientation.SetSourceResolution(300);
    int degrees = 0;
    float sure = 0, script_sure = 0;
    const char* script = nullptr;
    const bool found = engine.orientation.DetectOrientationScript(&degrees, &sure, &script, &script_sure);
    engine.orientation.Clear();
    if (!found || degrees == 0 || sure < 2.0f) return PixHandle(pixClone(grey));
    // The model gives the turn the picture has had; it is turned back.
    *turns = (4 - degrees / 90) % 4;
    return PixHandle(pixRotateOrth(grey, *turns));
}

}  // namespace

void ScanEngineClose::operator()(ScanEngine* engine) const { delete engine; }

ScanEngineHandle scan_engine_open(std::string* why) {
    setMsgSeverity(L_SEVERITY_NONE);  // a file that is no picture is said by the caller
    ScanEngineHandle engine(new ScanEngine);
    const char* failed = nullptr;
    if (engine->horizontal.Init(nullptr, "jpn", tesseract::OEM_LSTM_ONLY) != 0)
        failed = "jpn";
    else if (engine->vertical.Init(nullptr, "jpn_vert", tesseract::OEM_LSTM_ONLY) != 0)
        failed = "jpn_vert";
    else if (engine->orientation.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
        failed = "osd";
    else if (engine->latin.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        failed = "eng";
    if (failed) {
        *why = std::string("the recogniser's ") + failed + " model cannot be loaded (tesseract-ocr-" +
            (std::string(failed) == "jpn_vert" ? "jpn-vert" : failed) + ")";
        return nullptr;
    }
    engine->horizontal.SetPageSegMode(tesseract::PSM_AUTO);
    engine->vertical.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
    engine->orientation.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    engine->latin.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (tesseract::TessBaseAPI* api : {&engine->horizontal, &engine->vertical, &engine->orientation, &engine->latin})
        api->SetVariable("debug_file", "/dev/null");
    return engine;
}

bool scan_read_picture(ScanEngine& engine, const std::string& path, ScanPage* page, std::string* why) {
    *page = {};
    // A picture is sized up before it is read: a phone's is some 12 million
    // pixels; one far larger is no photo of a card, and would take gigabytes.
    l_int32 format = 0, w = 0, h = 0, bits = 0, samples = 0, mapped = 0;
    if (pixReadHeader(path.c_str(), &format, &w, &h, &bits, &samples, &mapped) != 0) {
        *why = "not a picture that can be read (PNG, JPEG, TIFF)";
        return false;
    }
    if (long(w) * long(h) > MAX_PIXELS) {
        *why = "too large for a picture of a card (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
        return false;
    }
    PixHandle read(pixRead(path.c_str()));
    if (!read) {
        *why = "not a picture that can be read (PNG, JPEG, TIFF)";
        return false;
    }
    PixHandle grey(pixConvertTo8(read.get(), 0));
    if (!grey || width_of(grey.get()) < 64 || height_of(grey.get()) < 64) {
        *why = "too small to hold a card";
        return false;
    }
    PixHandle card = cut_card(grey.get(), &page->cut);
    PixHandle straight = straighten(card.get(), &page->skew);
    if (page->cut && page->skew != 0) straight = cut_card(straight.get(), &page->cut);
    PixHandle scaled = to_scale(straight.get());
    PixHandle turned = upright(engine, scaled.get(), &page->quarter_turns);
    PixHandle even(pixBackgroundNormSimple(turned.get(), nullptr, nullptr));
    if (!even) even.reset(pixClone(turned.get()));
    std::vector<ScanLine> lines = read_lines(engine.horizontal, even.get(), false);
    page->readings = 1;
    // Little read well: the orientation model may have been wrong; the
    // other three quarter turns are tried, the best reading kept.
    if (well_read(lines) < WELL_READ) {
        for (int more = 1; more < 4; ++more) {
            PixHandle other(pixRotateOrth(scaled.get(), (page->quarter_turns + more) % 4));
            PixHandle other_even(other ? pixBackgroundNormSimple(other.get(), nullptr, nullptr) : nullptr);
            if (!other_even) continue;
            std::vector<ScanLine> again = read_lines(engine.horizontal, other_even.get(), false);
            ++page->readings;
            if (well_read(again) <= well_read(lines)) continue;
            lines = std::move(again);
            turned = std::move(other);
            even = std::move(other_even);
            page->quarter_turns = (page->quarter_turns + more) % 4;
        }
    }
    Pix* prepared = even.get();
    // Read again as sparse text: a card's small lines beside its large ones
    // are found as lines of their own (a reading above a name is merged
    // into the name by the first reading), though longer lines come in pieces.
    engine.horizontal.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    std::vector<ScanLine> sparse = read_lines(engine.horizontal, prepared, false);
    engine.horizontal.SetPageSegMode(tesseract::PSM_AUTO);
    join_pieces(sparse);
    keep_surer(lines, sparse);
    ++page->readings;
    if (unsure(lines)) {
        PixHandle binary(pixOtsuThreshOnBackgroundNorm(turned.get(), nullptr, 10, 15, 100, 50, 255, 2, 2, 0.1f, nullptr));
        if (binary) {
            keep_surer(lines, read_lines(engine.horizontal, binary.get(), false));
            ++page->readings;
        }
    }
    read_sized_again(engine, prepared, lines, &page->readings);
    read_digits_again(engine, prepared, lines, &page->readings);
    if (height_of(prepared) > width_of(prepared)) read_columns(engine, prepared, lines, page);
    reading_order(lines);
    page->lines = std::move(lines);
    return true;
}
