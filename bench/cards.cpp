// The card list on a file of 50,000 cards: the time to draw the first, a
// middle and the last page, to reorder keeping the highlighted card, and to
// draw pages while an extraction that matches one card in a hundred is on.
// Runs headless in a temporary directory; prints one line per measurement.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "cards/card_list.h"
#include "cards/card_record.h"
#include "cards/extraction_filter.h"
#include "engine/engine.h"
#include "toolkit/display.h"
#include "toolkit/drawing.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

#include "bench/timing.h"

namespace {

constexpr int32_t CARDS = 50000;
constexpr int REPEATS = 5;

// The :: is needed: an unqualified call would find this one-argument function first and never
// reach the timing helper that takes a repeat count.
double best_ms(const std::function<void()>& run) { return ::best_ms(REPEATS, run); }

void report(const char* what, double ms) { std::printf("%-44s %10.3f ms\n", what, ms); }

void fill_cards() {
    card_table = tbl_create("VOSK.DBF", card_schema.data(), CARD_FIELDS);
    for (int32_t i = 0; i < CARDS; ++i) {
        CardRecord card;
        record_clear(card);
        // 7919 shares no factor with 50,000, so k takes each value from 0 to 49,999 once: i = 1
        // gives 7919, i = 7 gives 55433 % 50000 = 5433. The largest product, 49,999 * 7919, is
        // about 396 million and fits in int32_t.
        const int32_t k = (i * 7919) % CARDS;  // keys in no particular order
        // Adding 100000 keeps the number at six digits, so text order is the same as the order of
        // k.
        const std::string kana = "か" + std::to_string(100000 + k);
        const std::string name = "名前" + std::to_string(k);
        const std::string phone = "03-" + std::to_string(1000000 + (k * 31) % CARDS);
        const std::string company = "株式会社" + std::to_string(k % 997);
        const std::string address = "東京都" + std::to_string(k % 113) + "区";
        card_field_set(card, CF_KANA, kana.c_str());
        card_field_set(card, CF_NAME, name.c_str());
        card_field_set(card, CF_TEL_MAIN, phone.c_str());
        card_field_set(card, CF_COMPANY1, company.c_str());
        card_field_set(card, CF_ADDRESS1, address.c_str());
        // Marks the 500 cards that the extraction in main() looks for by the same text.
        if (k % 100 == 0) card_field_set(card, CF_REMARKS, "抽出対象");
        tbl_append(card_table, card_bytes(card));
    }
    tbl_flush(card_table);
}

void attach_indexes() {
    // The two arrays run in parallel, and slot 0 must stay the name index because the code below
    // and main() take order_index[0] as name order.
    const char* files[4] = {"VOSK_NAM.NDX", "VOSK_TEL.NDX", "VOSK_CO.NDX", "VOSK_ADR.NDX"};
    const char* keys[4] = {"ふりがな", "電話代表", "会社名１", "住所１"};
    for (int s = 0; s < 4; ++s) order_index[s] = uint16_t(tbl_create_index(card_table, files[s], keys[s], 0));
    current_order = order_index[0];
    tbl_set_order(card_table, current_order);
}

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orneka-bench-cards-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The table and index names are relative, so the process has to be in its own directory before
    // fill_cards() creates them.
    std::filesystem::current_path(dir);
    // Overwrites any inherited value, and does so before toolkit_start().
    setenv("RUFELI_VIDEO", "headless", 1);
    unsetenv("RUFELI_SCRIPT");

    const double start = now_ms();
    fill_cards();
    attach_indexes();
    report("build: 50,000 cards, then 4 index builds", now_ms() - start);

    toolkit_start(8, 16, 4);
    Window* w = open_list_window();
    // Rounds up so that a partly filled page counts: with 19 rows, (50000 + 18) / 19 = 2632 pages,
    // the last holding 11 cards.
    const int32_t pages = (CARDS + LIST_PAGE_ROWS - 1) / LIST_PAGE_ROWS;
    report("page 1", best_ms([&] { list_draw_page(w, 1); }));
    report("middle page", best_ms([&] { list_draw_page(w, pages / 2); }));
    report("last page", best_ms([&] { list_draw_page(w, pages); }));
    report("tbl_go_position, last card", best_ms([&] { tbl_go_position(card_table, CARDS); }));

    // Reorder keeping a card of the middle page: position, change the order,
    // find the card's new ordinal, draw its page.
    report("reorder (name -> telephone) from middle", best_ms([&] {
               // Each repeat goes back to name order first, because order_step() in the previous
               // one moved current_order on.
               current_order = order_index[0];
               tbl_set_order(card_table, current_order);
               tbl_go_position(card_table, CARDS / 2);
               // The record number still identifies the card after the order changes, while its
               // ordinal does not; tbl_goto() finds the card again and tbl_position() then gives
               // the new ordinal.
               const int32_t r = tbl_recno(card_table);
               order_step(true);
               tbl_set_order(card_table, current_order);
               tbl_goto(card_table, r);
               const ListSpot spot = list_spot_of(tbl_position(card_table));
               list_draw_page(w, spot.page);
           }));
    // The last repeat left the telephone order set, so name order is restored before the
    // extraction is measured.
    current_order = order_index[0];
    tbl_set_order(card_table, current_order);

    // The condition has to be in place before extraction_set() puts the filter on the table.
    card_field_set(conditions, CF_REMARKS, "抽出対象");
    extraction_set(card_table);
    extraction_active = 1;
    int32_t matching = 0;
    // Besides being timed, the count is kept for the page total below: 500 matches make (500 + 18)
    // / 19 = 27 pages.
    report("extraction: tbl_count", best_ms([&] { matching = tbl_count(card_table); }));
    const int32_t filtered_pages = (matching + LIST_PAGE_ROWS - 1) / LIST_PAGE_ROWS;
    report("extraction: page 1 after a change (recount and rows)", best_ms([&] {
               // The recount is part of this measurement only; the two after it draw with the
               // count already made.
               list_recount();
               list_draw_page(w, 1);
           }));
    report("extraction: page 1 (rows, count kept)", best_ms([&] { list_draw_page(w, 1); }));
    report("extraction: last page (rows, count kept)", best_ms([&] { list_draw_page(w, filtered_pages); }));
    std::printf("extraction matches %d cards, %d pages\n", matching, filtered_pages);

    window_close(w);
    toolkit_stop();
    // The table is closed and the process steps out of the directory before the directory is
    // deleted.
    tbl_close_all();
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    return 0;
}
