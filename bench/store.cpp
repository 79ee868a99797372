// The card store's matching at the sizes of a large card file: the first
// matching of N records (every one a new entry), one with nothing changed,
// and one after 100 edits and removals the program's way (the last record
// moved into the hole). Prints milliseconds, best of three.
// Usage: bench_store WORK_DIR [N ...]   (default N: 50000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "exchange/store.h"

namespace {

std::vector<CardRecord> make_cards(int n) {
    std::vector<CardRecord> cards(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        CardRecord& c = cards[size_t(i)];
        record_clear(c);
        card_field_set(c, CF_NAME, ("name " + std::to_string(i)).c_str());
        card_field_set(c, CF_COMPANY1, ("company " + std::to_string(i % 500)).c_str());
        card_field_set(c, CF_TEL_MAIN, ("03-" + std::to_string(1000 + i % 9000) + "-" + std::to_string(i)).c_str());
        card_field_set(c, CF_ADDRESS1, ("address " + std::to_string(i * 7)).c_str());
    }
    return cards;
}

// 50 cards edited, 50 removed by moving the last record into the hole.
std::vector<CardRecord> changed(std::vector<CardRecord> cards) {
    for (size_t i = 0; i < 50; i++) card_field_set(cards[i * 97], CF_POSITION, "edited");
    for (size_t i = 0; i < 50; i++) {
        cards[i * 89 + 3] = cards.back();
        cards.pop_back();
    }
    return cards;
}

void fail(const std::string& why) {
    std::fprintf(stderr, "store: %s\n", why.c_str());
    std::exit(1);
}

// One matching of `records` on the store as it stands; milliseconds.
double match_once(const std::string& folder, const std::vector<CardRecord>& records) {
    Store store;
    std::string note, why;
    StoreMatch m;
    const double start = now_ms();
    if (!store_open(store, folder, &note, &why) || !store_match(store, records, &m, &why)) fail(why);
    store_close(store);
    return now_ms() - start;
}

// Best of three of the matching of `now` on a new store, or on one that
// last saw `base` (when given).
double match_ms(const std::string& folder, const std::vector<CardRecord>* base, const std::vector<CardRecord>& now) {
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        std::remove((folder + "/" + STORE_FILE).c_str());
        if (base) match_once(folder, *base);
        best = std::min(best, match_once(folder, now));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_store WORK_DIR [N ...]\n");
        return 2;
    }
    std::vector<int> sizes;
    for (int i = 2; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes.push_back(50000);
    for (int n : sizes) {
        const std::vector<CardRecord> cards = make_cards(n);
        const std::vector<CardRecord> edited = changed(cards);
        std::printf("store_first_match %d: %.1f ms\n", n, match_ms(argv[1], nullptr, cards));
        std::printf("store_match_unchanged %d: %.1f ms\n", n, match_ms(argv[1], &cards, cards));
        std::printf("store_match_100_changes %d: %.1f ms\n", n, match_ms(argv[1], &cards, edited));
    }
    return 0;
}
