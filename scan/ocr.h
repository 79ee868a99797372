// Reading a picture of a business card into lines: the picture prepared
// (turned upright by quarter turns, straightened, the card cut out of its
// background, scaled to the size the recogniser reads best, its contrast
// evened) and read once or more, the best reading kept per line. The
// recogniser's calls are in ocr_tesseract.cpp; this header names no library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scan/fields.h"

// A recogniser with its Japanese models loaded, for one thread at a time.
struct ScanEngine;
struct ScanEngineClose {
    void operator()(ScanEngine* engine) const;
};
using ScanEngineHandle = std::unique_ptr<ScanEngine, ScanEngineClose>;

// Null with the reason when the models cannot be loaded.
ScanEngineHandle scan_engine_open(std::string* why);

// What the picture gave.
struct ScanPage {
    std::vector<ScanLine> lines;  // in reading order
    int quarter_turns = 0;        // clockwise turns made to set it upright
    float skew = 0;               // degrees straightened
    bool cut = false;             // a card cut out of a larger background
    bool vertical = false;        // columns read top to bottom
    int readings = 0;             // passes of the recogniser
};

// False with the reason when the file is no picture that can be read.
bool scan_read_picture(ScanEngine& engine, const std::string& path, ScanPage* page, std::string* why);
