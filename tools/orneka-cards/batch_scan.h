// The scan command's reading: each picture read into a card, the pictures
// side by side on the machine's processors (one recogniser per thread),
// the cards and their reports kept in the order the pictures were given.
#pragma once

#include <string>
#include <vector>

#include "exchange/store.h"

struct ScannedCard {
    StoreCard card;
    std::string report;  // the lines for standard error
    bool read = false;   // false: the picture gave no card (said in report)
};

std::vector<ScannedCard> batch_scan(const std::vector<std::string>& pictures);

// The recogniser's OpenMP threads fight the pictures' own threads: the
// program starts itself again once with OpenMP held to one thread (the
// limit is read only when the library is loaded). Returns when it is so.
void batch_scan_prepare(char** argv);
