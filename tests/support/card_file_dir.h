// A card file of one test's own: the card table "VOSK.DBF" and its four
// indexes made in a scratch folder that is the current folder meanwhile, and
// the program's card-file state set to it (name order, no filter, no
// extraction). Closing closes every table, puts the old current folder back
// and removes the folder with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_state.h"
#include "cards/card_record.h"
#include "engine/engine.h"
#include "tests/support/scratch_dir.h"

struct CardFileDir {
    ScratchDir scratch;
    std::filesystem::path old_dir;
    bool is_open = false;

    // Call through ASSERT_NO_FATAL_FAILURE: fails the test when the folder
    // or the card file cannot be made.
    void open() {
        ASSERT_FALSE(scratch.path.empty());
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(scratch.path);
        is_open = true;
        card_table = tbl_create("VOSK.DBF", card_schema.data(), CARD_FIELDS);
        ASSERT_NE(card_table, nullptr);
        for (size_t s = 0; s < card_indexes.size(); ++s)
            order_index[s] = uint16_t(tbl_create_index(card_table, card_indexes[s].file, card_indexes[s].key, 0));
        current_order = order_index[0];
        tbl_set_order(card_table, current_order);
        tbl_set_filter(card_table, nullptr);
        extraction_active = 0;
    }

    void close() {
        if (!is_open) return;
        is_open = false;
        tbl_close_all();
        card_table = nullptr;
        std::filesystem::current_path(old_dir);
        scratch.remove();
    }

    CardFileDir() = default;
    ~CardFileDir() { close(); }
    CardFileDir(const CardFileDir&) = delete;
    CardFileDir& operator=(const CardFileDir&) = delete;
};
