// Many equal keys: the shortcuts that reach one record's entry must leave the
// same files and the same positions as searching and stepping over the equal
// keys. Two tables get the same long random sequence of appends, updates,
// removals, gotos, skips, ordinal moves and order changes, one with the
// shortcuts and one
// without; positions are compared after every change, the files and the
// index checker's verdict after every batch.
#include <fstream>
#include <iterator>
#include <random>

#include "engine/locate.h"
#include "engine/engine.h"
#include "tests/engine/nav_fixture.h"

using namespace nav_test;

namespace {

// Each test empties this list, installs note_error as the engine's handler and expects the list to
// be empty at the end. An error raised by either table therefore fails the test, even when both
// tables behave alike.
std::vector<uint16_t> errors;
void note_error(uint16_t code) { errors.push_back(code); }

// The two arrays run in parallel: entry k gives the file and the key field of one index. Creating
// and reopening both follow this sequence, so order k + 1 means the same index before and after a
// reopen.
const char* const INDEX_NAMES[] = {"NAME.NDX", "TEL.NDX", "CO.NDX", "ADR.NDX"};
const char* const INDEX_FIELDS[] = {"NAME", "TEL", "CO", "ADR"};

// One table with its four indexes in a scratch directory of its own, so two copies never share a
// file. The flag is fixed at construction and takes effect only inside run().
struct Copy {
    ScratchDir dir;
    Table* t = nullptr;
    bool shortcuts;

    explicit Copy(bool with_shortcuts) : shortcuts(with_shortcuts) {
        FieldSpec specs[] = {field("NAME", 'C', 31), field("TEL", 'C', 16), field("CO", 'C', 41),
                             field("ADR", 'C', 41)};
        t = tbl_create(dir.file("T.DBF").c_str(), specs, 4);
        for (int k = 0; k < 4; ++k) tbl_create_index(t, dir.file(INDEX_NAMES[k]).c_str(), INDEX_FIELDS[k], 0);
    }
    template <typename Op>
    void run(Op op) {
        // The switch is global to the engine, not part of a table, so it is set just before the
        // operation and put back to true afterwards. An operation called outside run() would
        // ignore this copy's setting.
        locate_shortcuts = shortcuts;
        op(t);
        locate_shortcuts = true;
    }
    // Closes the table and opens it again: nothing of its pages is remembered.
    void reopen() {
        // The table pointer changes here, so callers must read t again after a reopen.
        tbl_close(t);
        t = tbl_open(dir.file("T.DBF").c_str());
        for (const char* name : INDEX_NAMES) tbl_open_index(t, dir.file(name).c_str());
    }
};

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Texts with many equals: half the telephone numbers empty, half the
// companies one name, names from a short list.
std::vector<std::string> random_card(std::mt19937& rng) {
    // Gives 0 to n - 1 straight from the generator. The standard fixes the output of mt19937 but
    // not that of its distributions, so a seed repeats the same cards on every platform.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::string name = "NAME" + std::to_string(pick(40));
    std::string tel = pick(2) ? "" : "03-" + std::to_string(pick(30));
    std::string co = pick(2) ? "ONE COMPANY" : "COMPANY " + std::to_string(pick(200));
    std::string adr = "ADDRESS " + std::to_string(rng() % 100000);
    return {name, tel, co, adr};
}

TEST(NavEqualKeys, ShortcutsLeaveTheSameFilesAndPositions) {
    errors.clear();
    db_set_error_handler(note_error);
    Copy fast(true), slow(false);
    std::mt19937 rng(1994);
    constexpr int BATCHES = 8, BATCH = 500;
    for (int batch = 0; batch < BATCHES; ++batch) {
        for (int step = 0; step < BATCH; ++step) {
            // One table's count serves for both, because the assertions below end the test at the
            // first disagreement.
            int32_t count = tbl_reccount(fast.t);
            unsigned what = rng() % 100;
            // Record numbers run from 1 to count. The 0 for an empty table never reaches tbl_goto,
            // since an empty table takes the append branch.
            int32_t r = count > 0 ? int32_t(rng() % unsigned(count)) + 1 : 0;
            int32_t n = int32_t(rng() % 7) - 3;
            int order = int(rng() % 5);
            std::vector<std::string> card = random_card(rng);
            bool keep_name = rng() % 2;
            // Covers 0 to count + 2, so that ordinals before the first and past the last entry are
            // tried too; with 10 records k is 0 to 12.
            int32_t k = int32_t(rng() % unsigned(count + 3));
            // Operations without a result leave both slots at 0, which compare equal.
            int32_t answer[2] = {0, 0};
            auto op = [&](Table* t) {
                int32_t& result = answer[t == fast.t ? 0 : 1];
                // Of 100 steps about 40 append, 18 update and 14 remove, so the table keeps
                // growing; the other 28 only move, ask for the ordinal or change the order.
                if (what < 40 || count == 0) {
                    tbl_append(t, record_of(t, card).data());
                    result = tbl_position(t);
                } else if (what < 58) {
                    tbl_goto(t, r);
                    // Leaves the NAME key unchanged while the other keys may move. The card is
                    // shared by both runs, but the slow table still holds the old record when its
                    // turn comes, so it reads the same name.
                    if (keep_name) card[0] = field_text(t, r, 1);
                    tbl_update(t, record_of(t, card).data());
                } else if (what < 72) {
                    tbl_goto(t, r);
                    tbl_remove(t);
                } else if (what < 78) {
                    tbl_goto(t, r);
                } else if (what < 84) {
                    tbl_skip(t, n);
                } else if (what < 90) {
                    tbl_go_position(t, k);
                } else if (what < 96) {
                    result = tbl_position(t);
                } else {
                    tbl_set_order(t, order);
                }
            };
            fast.run(op);
            slow.run(op);
            ASSERT_EQ(position_of(fast.t), position_of(slow.t)) << "batch " << batch << " step " << step;
            ASSERT_EQ(answer[0], answer[1]) << "batch " << batch << " step " << step;
            // The index paths agree too: the next step lands on the same record.
            fast.run([](Table* t) { tbl_skip(t, 1); });
            slow.run([](Table* t) { tbl_skip(t, 1); });
            ASSERT_EQ(position_of(fast.t), position_of(slow.t)) << "batch " << batch << " step " << step;
        }
        // Appended records can be held in memory until a flush, so the files are comparable only
        // after both tables are flushed.
        tbl_flush(fast.t);
        tbl_flush(slow.t);
        ASSERT_EQ(bytes_of(fast.dir.file("T.DBF")), bytes_of(slow.dir.file("T.DBF")));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(INDEX_NAMES[k]);
            ASSERT_EQ(bytes_of(fast.dir.file(INDEX_NAMES[k])), bytes_of(slow.dir.file(INDEX_NAMES[k])))
                << "batch " << batch;
            // Equal bytes alone would also pass if both tables went wrong in the same way, so each
            // index is checked against its table as well.
            IndexCheck check =
                tbl_check_index_file(fast.dir.file(INDEX_NAMES[k]).c_str(), fast.dir.file("T.DBF").c_str());
            EXPECT_EQ(check.status, INDEX_CHECK_SOUND) << (check.problems.empty() ? "" : check.problems[0]);
        }
    }
    // Guards against a run that stays too small to mean much: 4,000 steps with a net gain of about
    // 26 records per 100 give roughly 1,040.
    EXPECT_GT(tbl_reccount(fast.t), 1000);
    EXPECT_TRUE(errors.empty());
    tbl_close_all();
    db_set_error_handler(nullptr);
}

// Appends are only 2 in 100 steps here and nothing is updated or removed, so most ordinal queries
// meet an index that has not changed since the previous one.
TEST(NavEqualKeys, OrdinalMovesOnAnUnchangedIndexAgreeWithWalking) {
    errors.clear();
    db_set_error_handler(note_error);
    Copy fast(true), slow(false);
    std::mt19937 rng(2026);
    for (int k = 0; k < 3000; ++k) {
        std::vector<std::string> card = random_card(rng);
        fast.run([&](Table* t) { tbl_append(t, record_of(t, card).data()); });
        slow.run([&](Table* t) { tbl_append(t, record_of(t, card).data()); });
    }
    for (int step = 0; step < 3000; ++step) {
        unsigned what = rng() % 100;
        int32_t count = tbl_reccount(fast.t);
        // May lie outside the entries for the ordinal move; the goto folds it back with k % count
        // + 1, so with 3,000 records 2999 becomes 3000 and 3000 becomes 1.
        int32_t k = int32_t(rng() % unsigned(count + 3));
        int32_t n = int32_t(rng() % 41) - 20;
        int order = int(rng() % 5);
        std::vector<std::string> card = random_card(rng);
        int32_t answer[2] = {0, 0};
        auto op = [&](Table* t) {
            int32_t& result = answer[t == fast.t ? 0 : 1];
            if (what < 40)
                tbl_go_position(t, k);
            else if (what < 70)
                result = tbl_position(t);
            else if (what < 85)
                tbl_skip(t, n);
            else if (what < 93)
                tbl_goto(t, k % count + 1);
            else if (what < 98)
                tbl_set_order(t, order);
            else
                tbl_append(t, record_of(t, card).data());
        };
        fast.run(op);
        slow.run(op);
        ASSERT_EQ(position_of(fast.t), position_of(slow.t)) << "step " << step;
        ASSERT_EQ(answer[0], answer[1]) << "step " << step;
        // Steps backwards, where the first test steps forwards, to show that the path into the
        // index is right on that side too.
        fast.run([](Table* t) { tbl_skip(t, -1); });
        slow.run([](Table* t) { tbl_skip(t, -1); });
        ASSERT_EQ(position_of(fast.t), position_of(slow.t)) << "step " << step;
    }
    EXPECT_TRUE(errors.empty());
    tbl_close_all();
    db_set_error_handler(nullptr);
}

// Ordinals while the index changes underneath: many splits while the cards
// come in, then runs of neighbours removed (which empties whole leaves and
// unlinks them) and keys moved by updates. After every change the ordinal
// of the current card and every ordinal move agree with walking.
TEST(NavEqualKeys, OrdinalsFollowSplitsAndEmptiedLeaves) {
    errors.clear();
    db_set_error_handler(note_error);
    Copy fast(true), slow(false);
    std::mt19937 rng(7);
    // Uses EXPECT because ASSERT needs a function returning void, and this lambda returns a bool.
    // HasFailure covers the whole test so far, so callers wrap the call in ASSERT_TRUE to stop at
    // the first difference.
    auto same = [&](const char* what, int step, auto op) {
        int32_t answer[2] = {0, 0};
        fast.run([&](Table* t) { answer[0] = op(t); });
        slow.run([&](Table* t) { answer[1] = op(t); });
        EXPECT_EQ(answer[0], answer[1]) << what << " " << step;
        EXPECT_EQ(position_of(fast.t), position_of(slow.t)) << what << " " << step;
        return !::testing::Test::HasFailure();
    };
    auto every_ordinal = [&](int step) {
        // Goes one past the last entry to compare the end position as well. The pass visits every
        // entry in both tables, so it runs only once per 100 steps.
        for (int32_t k = 1; k <= tbl_reccount(fast.t) + 1; ++k)
            if (!same("go to", step, [&](Table* t) {
                    tbl_go_position(t, k);
                    return tbl_position(t);
                }))
                return false;
        return true;
    };
    for (int step = 0; step < 1200; ++step) {
        std::vector<std::string> card = random_card(rng);
        // Draws from 100,000 names instead of 40, so NAME keys are mostly distinct while TEL and
        // CO keep their many equals.
        card[0] = "NAME" + std::to_string(rng() % 100000);
        ASSERT_TRUE(same("append", step, [&](Table* t) {
            tbl_append(t, record_of(t, card).data());
            return tbl_position(t);
        }));
        if (step % 100 == 0) { ASSERT_TRUE(every_ordinal(step)); }
    }
    for (int step = 0; step < 300; ++step) {
        int32_t count = tbl_reccount(fast.t);
        int32_t k = int32_t(rng() % unsigned(count)) + 1;
        int order = int(rng() % 4) + 1;
        // Removal stops once 300 records or fewer remain. The last run can start at 301 and take
        // 15, so at least 286 are left and the modulo above never sees zero; from then on every
        // step updates.
        bool update = rng() % 4 == 0 || count <= 300;
        std::vector<std::string> card = random_card(rng);
        ASSERT_TRUE(same("change", step, [&](Table* t) {
            // The order comes first because the ordinal k is counted in the current order. The
            // removals then take successive entries of that index, ending early if the run reaches
            // the end.
            tbl_set_order(t, order);
            tbl_go_position(t, k);
            if (update)
                tbl_update(t, record_of(t, card).data());
            else
                for (int run = 0; run < 15 && !tbl_eof(t); ++run) tbl_remove(t);
            return tbl_position(t);
        }));
        if (step % 100 == 0) { ASSERT_TRUE(every_ordinal(step)); }
    }
    // Negative step numbers in a failure message mark the passes made after the random changes.
    ASSERT_TRUE(every_ordinal(-1));
    for (int order = 1; order <= 4; ++order) {  // counted afresh from the files
        fast.reopen();
        slow.reopen();
        int32_t k = int32_t(rng() % unsigned(tbl_reccount(fast.t))) + 1;
        ASSERT_TRUE(same("reopened", order, [&](Table* t) {
            tbl_set_order(t, order);
            tbl_go_position(t, k);
            return tbl_position(t);
        }));
        ASSERT_TRUE(every_ordinal(-order));
    }
    EXPECT_TRUE(errors.empty());
    tbl_close_all();
    db_set_error_handler(nullptr);
}

}  // namespace
