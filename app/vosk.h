// The program's spine: application state shared by the card screens, the
// start-up sequence (run at launch and again after the DOS shell), the main
// loop with its exit confirmation, the orderly shutdown with its banner, and
// the DOS shell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
constexpr int SORT_ORDERS = 4;

// ---------------------------------------------------------------------------
// Application state (set by set_defaults at every start-up unless noted)

extern Table* card_table;                              // set by open_card_file
extern std::array<uint16_t, SORT_ORDERS> order_index;  // set by open_card_file
extern uint16_t current_order;                         // index controlling the list; survives the DOS shell
extern CardRecord card_buffer;                         // the card passed between screens and engine
extern CardRecord conditions;                          // the extraction conditions
extern uint16_t extraction_active;                     // 1 while the extraction filter is attached
extern int32_t card_count;                             // visible cards, kept by the list screen
extern int16_t cascade_x;                              // offset of the next cascaded window
extern int16_t cascade_y;

// ---------------------------------------------------------------------------
// Start-up, main loop, shutdown

void set_defaults();
void screen_setup();
void draw_title_line();
// Returns 1 when the screen is up and the card file open; every failure ends
// the program (status 255 when creation was declined, 1 when fatal).
int app_startup();
// Closes every table, hands the screen back, writes the banner.
void app_shutdown();
// Shutdown, the user's command interpreter, start-up again.
void run_dos_shell();
// The program: start-up, main loop, shutdown; returns the exit status.
int app_main();

// ---------------------------------------------------------------------------
// The DOS shell on this host (shell_host.cpp)

// The user's interpreter: $SHELL when it is an absolute path to an
// executable, else /bin/sh.
std::string shell_interpreter_path();
// First absolute PATH entry holding an executable `name`; empty when none.
std::string shell_find_on_path(const char* name);
// Runs the interpreter as a waited-for child: on the terminal when standard
// input is one, else inside x-terminal-emulator, else not at all.
void shell_run_interpreter();
