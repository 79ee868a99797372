// The application state shared by the card screens, printing and dialling:
// the open card table with its four list orders, the card handed between
// screens and the engine, the extraction conditions, the visible-card count
// and the place of the next cascaded window; the program's title, version
// and exit statuses.
//
// A leaf module: it uses the engine's handles and the card record only, so
// every screen can include it without reaching the start-up code.
#pragma once

#include <array>
#include <cstdint>

#include "cards/card_record.h"
#include "engine/engine.h"

constexpr const char* ORNEKA_TITLE = "ORNEKA";
constexpr const char* ORNEKA_VERSION = "02.03";

// Exit statuses of the whole program.
enum : int {
    EXIT_NORMAL = 0,  // also when the toolkit refuses to start
    EXIT_FATAL = 1,
    EXIT_DECLINED = 255,  // no card file and the user declined to create one
};

// The four list orders; order_index holds the index number of each.
enum SortOrder : int { ORDER_NAME = 0, ORDER_TELEPHONE = 1, ORDER_COMPANY = 2, ORDER_ADDRESS = 3 };
constexpr int SORT_ORDERS = CARD_INDEXES;  // one order for each card index

// Set by app_set_defaults at every start-up unless noted.
extern Table* card_table;                              // set by open_card_file
extern std::array<uint16_t, SORT_ORDERS> order_index;  // set by open_card_file
extern uint16_t current_order;                         // index controlling the list; survives the DOS shell
extern CardRecord card_buffer;                         // the card passed between screens and engine
extern CardRecord conditions;                          // the extraction conditions
extern uint16_t extraction_active;                     // 1 while the extraction filter is attached
extern int32_t card_count;                             // visible cards, kept by the list screen
extern int16_t cascade_x;                              // offset of the next cascaded window
extern int16_t cascade_y;
