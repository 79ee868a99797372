// A save interrupted at each of its writes, truncates and syncs: adding,
// changing and removing a card, importing a few cards one by one or many
// in a batch (all or nothing, as the batch tool imports), the process
// killed there (all it wrote kept), the power cut there (what was synced
// kept, and with it every subset of the writes not yet synced, or a seeded
// sample of them when they are many), or the disk full from there on (the
// program then closes its tables as its error handler does). The next
// start, through the same opening the program uses, must find every earlier
// card intact, the card being saved either as it was or as it was to be,
// and all four indexes in agreement with the table.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "cards/card_repair.h"
// The raw file and the commit without the indexes: the engine's own layer.
#include "engine/table.h"
#include "engine/engine.h"
#include "tests/engine/io_crash.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int CARDS = 40;
constexpr int32_t TARGET = 7;  // the card changed or removed

std::vector<uint16_t> codes;
void collect(uint16_t code) { codes.push_back(code); }

CardRecord card(int i, const char* tag) {
    CardRecord c{};
    record_clear(c);
    std::string n = std::to_string(i);
    card_field_set(c, CF_NAME, ("名前" + n + tag).c_str());
    card_field_set(c, CF_KANA, ("かな" + std::to_string(i * 7 % CARDS) + tag).c_str());
    card_field_set(c, CF_TEL_MAIN, ("03-" + std::to_string(1000 + i * 13 % CARDS) + tag).c_str());
    card_field_set(c, CF_COMPANY1, ("会社" + std::to_string(i % 9) + tag).c_str());
    card_field_set(c, CF_ADDRESS1, ("住所" + std::to_string(i * 3 % 11) + tag).c_str());
    return c;
}

enum class Save { append, update, remove, import, batch };
constexpr int SAVES = 5;
enum class Fault { kill, power_cut, full_disk };

const char* name_of(Save s) {
    constexpr const char* names[SAVES] = {"append", "update", "remove", "import", "batch import"};
    return names[int(s)];
}
const char* name_of(Fault f) {
    return f == Fault::kill ? "kill" : f == Fault::power_cut ? "power cut" : "full disk";
}

constexpr int IMPORTED = 3;  // cards of an import one by one; a batch brings CARDS + 2

// The save as the card screens and the batch tool make it: the change, then
// the flush.
void save(Table* t, Save kind) {
    CardRecord c = card(20, "新");
    if (kind == Save::append) {
        tbl_append(t, card_bytes(c));
    } else if (kind == Save::import || kind == Save::batch) {
        // As the batch tool imports: all or nothing, a failure anywhere
        // cuts the table back and builds the indexes again.
        const int32_t count = tbl_reccount(t);
        codes.clear();
        if (kind == Save::import) {
            for (int i = 0; i < IMPORTED && codes.empty(); ++i) tbl_append(t, card_bytes(card(i, "入")));
        } else {
            std::vector<CardRecord> cards;
            for (int i = 0; i < CARDS + 2; ++i) cards.push_back(card(i, "束"));
            tbl_append_batch(t, card_bytes(cards.front()), int32_t(cards.size()));
        }
        if (codes.empty()) tbl_flush(t);
        if (!codes.empty()) {
            tbl_cut_back(t, count);
            tbl_reindex(t);
        }
        return;
    } else {
        tbl_set_order(t, 0);
        tbl_goto(t, TARGET);
        if (kind == Save::update)
            tbl_update(t, card_bytes(c));
        else
            tbl_remove(t);
    }
    tbl_flush(t);
}

// Every record of the card table, flag byte included.
std::vector<std::string> records() {
    std::vector<std::string> out;
    TableFile* f = dbf_open(CARD_TABLE_FILE);
    if (f == nullptr) return out;
    for (int32_t r = 1; r <= dbf_reccount(f); ++r) {
        dbf_read(f, r);
        out.emplace_back(reinterpret_cast<const char*>(f->record), dbf_record_len(f));
    }
    dbf_close(f);
    return out;
}

// Where the card table ends by its header: its counted records and the end mark.
uintmax_t counted_end() {
    TableFile* f = dbf_open(CARD_TABLE_FILE);
    if (f == nullptr) return 0;
    uintmax_t end = dbf_header_len(f) + uintmax_t(dbf_reccount(f)) * dbf_record_len(f) + 1;
    dbf_close(f);
    return end;
}

// The start of the program: the table and its four indexes, checked.
Table* start() {
    CardRepair repair;
    Table* t = tbl_open(CARD_TABLE_FILE);
    if (t != nullptr && !card_repair_attach(t, 0, repair)) return nullptr;
    return t;
}

struct CardCrash : testing::Test {
    ScratchDir scratch;
    fs::path dir, was;
    std::vector<std::string> before, after[SAVES];

    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        was = fs::current_path();
        fs::create_directory(dir / "files");
        fs::current_path(dir / "files");
        db_set_error_handler(collect);
        Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
        ASSERT_NE(t, nullptr);
        for (int i = 1; i <= CARDS; ++i) {
            CardRecord c = card(i, "");
            tbl_append(t, card_bytes(c));
        }
        CardRepair repair;
        ASSERT_TRUE(card_repair_attach(t, 1, repair));
        tbl_close_all();
        fs::copy(dir / "files", dir / "pristine");
        before = records();
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
        fs::current_path(was);
    }

    // The card files as set up (the working directory itself stays).
    void restore() {
        tbl_close_all();
        for (const auto& entry : fs::directory_iterator(dir / "files")) fs::remove_all(entry.path());
        fs::copy(dir / "pristine", dir / "files");
    }

    // Writes, truncates and syncs of one save and the close after it (which
    // makes the indexes durable before it clears the mark), and the table
    // after them.
    int steps_of(Save kind) {
        restore();
        Table* t = start();
        EXPECT_NE(t, nullptr);
        int steps = 0;
        {
            IoCrash io;
            save(t, kind);
            tbl_close_all();
            steps = io.steps;
        }
        after[int(kind)] = records();
        return steps;
    }

    void interrupt(Save kind, Fault fault, int step) {
        restore();
        Table* t = start();
        ASSERT_NE(t, nullptr);
        PowerCut disk;
        {
            IoCrash io;
            (fault == Fault::full_disk ? io.full_at : io.crash_at) = step;
            save(t, kind);
            tbl_close_all();
            disk = io.disk();
        }
        std::string at =
            std::string(name_of(kind)) + ", " + name_of(fault) + " at step " + std::to_string(step);
        if (fault != Fault::power_cut) return verify(kind, at);
        // The writes not yet synced: none of them kept, each subset of them,
        // or a sample when they are many.
        const size_t later = disk.pending.size();
        std::vector<std::vector<bool>> kept;
        if (later <= SUBSETS_ALL_UP_TO) {
            for (uint32_t bits = 0; bits < (1u << later); ++bits) kept.push_back(subset(bits, later));
        } else {
            std::mt19937 random(uint32_t(step * 7 + int(kind)));
            kept.push_back(std::vector<bool>(later));
            kept.push_back(std::vector<bool>(later, true));
            while (kept.size() < SUBSETS_SAMPLED) {
                std::vector<bool> some(later);
                for (size_t k = 0; k < later; ++k) some[k] = random() % 2 != 0;
                kept.push_back(some);
            }
        }
        for (const std::vector<bool>& some : kept) {
            disk.apply(some);
            ++power_cut_states;
            std::string which;
            for (bool k : some) which += k ? '1' : '0';
            verify(kind, at + ", unsynced writes kept " + which);
            if (HasFailure()) return;
        }
    }

    static constexpr size_t SUBSETS_ALL_UP_TO = 6;
    static constexpr size_t SUBSETS_SAMPLED = 24;
    int power_cut_states = 0;

    static std::vector<bool> subset(uint32_t bits, size_t count) {
        std::vector<bool> out(count);
        for (size_t k = 0; k < count; ++k) out[k] = (bits >> k & 1) != 0;
        return out;
    }

    // The next start after the fault: the old table or the new one, nothing
    // after its counted records, every index in agreement.
    void verify(Save kind, const std::string& at) {
        codes.clear();
        Table* t = start();
        ASSERT_NE(t, nullptr) << at;
        tbl_close_all();
        EXPECT_EQ(codes, std::vector<uint16_t>{}) << at;
        std::vector<std::string> now = records();
        EXPECT_TRUE(now == before || now == after[int(kind)])
            << at << ": " << now.size() << " records, neither the old table nor the new one";
        // Nothing after the counted records and their end mark, for readers
        // that read up to the end of the file.
        EXPECT_EQ(fs::file_size(CARD_TABLE_FILE), counted_end()) << at;
        for (const CardIndex& ix : card_indexes) {
            IndexCheck check = tbl_check_index_file(ix.file, CARD_TABLE_FILE);
            EXPECT_EQ(check.status, INDEX_CHECK_SOUND)
                << at << ": " << ix.file << ": " << (check.problems.empty() ? "" : check.problems.front());
        }
    }
};

TEST_F(CardCrash, EveryStepOfASaveLeavesTheOldTableOrTheNewOne) {
    for (Save kind : {Save::append, Save::update, Save::remove, Save::import, Save::batch}) {
        int steps = steps_of(kind);
        ASSERT_GT(steps, 5) << name_of(kind);
        ASSERT_NE(after[int(kind)], before) << name_of(kind);
        for (Fault fault : {Fault::kill, Fault::power_cut, Fault::full_disk})
            for (int step = 1; step <= steps + 1; ++step) {  // the last: after the close
                interrupt(kind, fault, step);
                if (HasFailure()) return;
            }
    }
    RecordProperty("power_cut_states", power_cut_states);
    std::printf("power cut states tried: %d\n", power_cut_states);
}

TEST_F(CardCrash, AnIndexLeftHalfChangedIsRebuiltEvenWithTheRightCount) {
    // An update changes keys without changing their number: only the mark
    // of the unclean end shows that the indexes may be wrong.
    Table* t = start();
    ASSERT_NE(t, nullptr);
    {
        IoCrash io;
        io.crash_at = 1000;  // never reached: the save completes in memory ...
        CardRecord c = card(20, "新");
        tbl_set_order(t, 0);
        tbl_goto(t, TARGET);
        tbl_update(t, card_bytes(c));
        dbf_commit(tbl_file(t));  // ... the table is written, the indexes not
        io.crash_at = io.steps + 1;
        tbl_close_all();
    }
    t = start();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(tbl_unclean(t));
    tbl_close_all();
    for (const CardIndex& ix : card_indexes)
        EXPECT_EQ(tbl_check_index_file(ix.file, CARD_TABLE_FILE).status, INDEX_CHECK_SOUND) << ix.file;
    // The start that rebuilt them cleared the mark.
    t = start();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(tbl_unclean(t));
}

}  // namespace
