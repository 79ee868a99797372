// The main menu: the first screen after start-up and the one every other
// screen returns to. It only returns the user's choice; the main loop acts.
#pragma once

#include "toolkit/widgets.h"

// Choices returned by main_menu().
enum : int {
    MENU_NOTHING = 0,  // the menu window could not be opened
    MENU_CARD_LIST = 1,
    MENU_EXCHANGE = 6,  // import and export
    MENU_DOS_SHELL = 9,
    MENU_END = 10,
};

// The main menu's function-key labels (also set by the start-up).
extern const LabelSet main_menu_labels;

int main_menu();
