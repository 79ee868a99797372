// Tack labels: address labels two side by side per row of label stock, each
// with the postcode, two address lines, two company lines and the name with
// an honorific. The geometry and the honorific come from the "[タック]"
// section of the configuration file, read afresh for every label job.
//
// Like the address books, the labels walk the visible cards of the job's
// table, ask its cancel test between two cards and write to its sink. Uses
// the configuration reader, the engine, the card record and the printer
// layer.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_record.h"
#include "output/printer.h"

struct LabelSettings {
    int16_t top_lines = 5;       // blank lines before the first label row of a page
    int16_t left_col = 10;       // tab column of the left label
    int16_t right_col = 60;      // tab column of the right label
    int16_t lines_before = 1;    // line feeds before each label row
    int16_t lines_after = 3;     // line feeds after each label row
    int16_t honorific = 0;       // 0 "様", 1 "殿"
    int16_t pairs_per_page = 6;  // label rows per page, at least 1
};

// "様", "殿" and "" by LabelSettings::honorific.
extern const std::array<const char*, 3> honorifics;

// Fills settings from the configuration (defaults first). 1 when the
// settings are complete or the defaults were kept, 0 when the settings line
// ended before its ninth number (the numbers before that are kept).
int read_label_settings(LabelSettings& settings);

// The labels of every visible card of the job's table (job.type is 3).
void print_labels(const PrintJob& job);
// One label row: the left label and, unless alone, the right one.
void print_label_pair(const PrnSink& out, bool alone, const CardRecord& left, const CardRecord& right,
                      const LabelSettings& settings);
