// The main menu on the headless screen: the choice for every key, button and
// click it knows, the bell for the others, and 0 when its window cannot be
// opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/main_menu.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/display.h"
#include "toolkit/host_headless.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

namespace fs = std::filesystem;

namespace {

struct Step {
    const char* input;  // script lines for one menu call
    int choice;
    int beeps;  // bells rung meanwhile
};

// Pixels of the menu's rows: window at y 70 with a 20-pixel title.
const std::vector<Step> steps = {
    {"key F1\n", MENU_CARD_LIST, 0},
    {"key F6\n", MENU_EXCHANGE, 0},
    {"key F9\n", MENU_DOS_SHELL, 0},
    {"key HOME\n", MENU_DOS_SHELL, 0},
    {"key F10\n", MENU_END, 0},
    {"key ESC\n", MENU_END, 0},
    {"click 20 200 right\n", MENU_END, 0},
    {"key F2\nkey F5\nkey F1\n", MENU_CARD_LIST, 0},  // keys without a label give nothing
    {"key RETURN\nkey DOWN\nkey F6\n", MENU_EXCHANGE, 2},
    {"click 220 111\nclick 300 127\nclick 300 111\n", MENU_CARD_LIST, 2},  // key name, row 2, item
    {"click 300 191\n", MENU_EXCHANGE, 0},
    {"click 300 239\n", MENU_DOS_SHELL, 0},
    {"click 391 255\n", MENU_END, 0},
    {"click 40 375\n", MENU_CARD_LIST, 0},  // the f1 label
};

void* no_memory(size_t) { return nullptr; }

}  // namespace

TEST(MainMenu, ChoicesByKeyButtonAndClick) {
    ScratchDir scratch;
    const fs::path& dir = scratch.path;
    {
        std::ofstream script(dir / "script");
        for (const Step& s : steps) script << s.input;
    }
    setenv("RUFELI_VIDEO", "headless", 1);
    setenv("RUFELI_SCRIPT", (dir / "script").c_str(), 1);
    toolkit_start(8, 16, 4);
    for (const Step& s : steps) {
        int beeps = headless_beep_count;
        EXPECT_EQ(main_menu(), s.choice) << s.input;
        EXPECT_EQ(headless_beep_count - beeps, s.beeps) << s.input;
        EXPECT_EQ(window_stack, nullptr) << "the menu window stays open after " << s.input;
    }
    auto saved = window_mem_alloc;
    window_mem_alloc = no_memory;
    EXPECT_EQ(main_menu(), MENU_NOTHING);
    window_mem_alloc = saved;
    toolkit_stop();
}
