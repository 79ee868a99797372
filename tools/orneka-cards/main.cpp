// orneka-cards: the batch companion of orneka, working on the card file of
// the current directory (or -C DIR) with the same engine and the same field
// checks: a new card file, export and import in the exchange format, CSV,
// vCard or a vdir (with the card store's UIDs and kept properties), a
// listing, a check of the table against its indexes, an index rebuild, the
// cards that look like duplicates, a two-way sync with a CardDAV server,
// and cards read off pictures of business cards.
//
// Exit statuses: 0 done, 1 refused or faulty input (nothing changed), 2 usage.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/app_state.h"
#include "cards/card_repair.h"
#include "cards/extraction_filter.h"
#include "engine/engine.h"
#include "exchange/card_fields.h"
#include "exchange/csv.h"
#include "exchange/exchange_format.h"
#include "exchange/exchange_strict.h"
#include "exchange/export_file.h"
#include "exchange/reading.h"
#include "exchange/side_by_side.h"
#include "exchange/text_codec.h"
#include "exchange/vcard.h"
#include "tools/orneka-cards/batch_durable.h"
#include "tools/orneka-cards/batch_input.h"
#include "tools/orneka-cards/batch_open.h"
#include "tools/orneka-cards/batch_scan.h"
#include "tools/orneka-cards/batch_store.h"
#include "tools/orneka-cards/batch_sync.h"
#include "tools/orneka-cards/batch_vdir.h"
#include "tools/orneka-cards/batch_where.h"

namespace {

// Runs one command per process over the card table: main applies an optional directory change,
// finds the command in COMMANDS, has parse_options fill an Options, and returns the status of the
// command's function. Most commands work on the shared card_table, opened and closed through the
// store functions, while the check takes the lock itself and opens a handle of its own. Export,
// list and duplicates share each_card, which follows the order and filter set on the table, so
// both have to be in place before the walk. Import parses its whole input before it opens the
// table, so refused input never reaches it.
enum : int { EXIT_DONE = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

enum class Format { exchange, csv, vcard, vdir };

struct Options {
    Format format = Format::exchange;
    bool format_given = false;
    bool import = false;  // scan --import
    int order = ORDER_NAME;
    std::vector<std::pair<int, std::string>> where;  // field (or WHERE_ANY), text in UTF-8
    bool truncate = false;
    bool readings = true;  // a card without a reading gets one guessed
    bool strict = false;
    std::vector<std::string> files;
};

const char* const USAGE =
    "usage: orneka-cards [-C DIR] COMMAND [OPTIONS] [ARGS]\n"
    "       orneka-cards --version | --help\n"
    "Works on the card file VOSK.DBF and its indexes in the current directory\n"
    "(or DIR). Commands:\n"
    "  init        make an empty card file with its four indexes\n"
    "  export      write cards as exchange lines, CSV or vCard\n"
    "  import      append the cards of a file\n"
    "  list        show the cards as a table\n"
    "  check       check that the table and its four indexes agree\n"
    "  reindex     build the four indexes again from the table\n"
    "  duplicates  cards that share a name and a company, or a number\n"
    "  sync        sync the cards both ways with a CardDAV address book\n"
    "  scan        read pictures of business cards into cards\n"
    "'orneka-cards COMMAND --help' describes a command.\n"
    "Exit status: 0 done, 1 refused or faulty input, 2 usage.\n";

const char* const FIELD_HELP =
    "FIELD is a field's Japanese name (as in the CSV header) or its key:\n"
    "company1 company2 short department position work name kana postcode address1\n"
    "address2 tel pager extension other personal fax date time place occasion\n"
    "remarks; or any, for a TEXT in any field. On a number field the digits of\n"
    "TEXT match alone: tel=0901234 finds 090-1234-5678.\n";

struct Command {
    const char* name;
    const char* help;
    int (*run)(const Options& options);
    const char* flags;  // options it takes: f format, o order, w where, t truncate and strict, r --no-readings,
                        // i import
    int max_files;
};

// ---------------------------------------------------------------------------
// Helpers

int refuse(const std::string& text) {
    // Messages go to standard error, which keeps them out of an export written to standard output.
    // The status is returned so that a caller can refuse and leave in one statement.
    std::fprintf(stderr, "orneka-cards: %s\n", text.c_str());
    return EXIT_REFUSED;
}

// The end of a command whose result is what it writes: status 1 when
// standard output did not take all of it (a full disk, a closed pipe).
int output_done() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return EXIT_DONE;
    return refuse(std::string("standard output cannot be written: ") + std::strerror(errno));
}

// The card file opened for reading (list, duplicates) and the table
// narrowed to the --where conditions in the chosen order.
bool open_cards(const Options& options, std::string* why) {
    if (!batch_open_for_reading(why)) return false;
    tbl_set_order(card_table, order_index[size_t(options.order)]);
    if (!where_set(card_table, options.where)) {
        *why = "a --where text has a character without a Shift-JIS code";
        std::string ignored;
        batch_close(&ignored);
        return false;
    }
    return true;
}

// Calls visit for every card in the chosen order through the conditions.
template <typename Visit>
void each_card(Visit visit) {
    // Position 1 is the first card in the active order, which need not be record 1.
    tbl_go_position(card_table, 1);
    while (!tbl_eof(card_table)) {
        // A fresh zeroed record for each round, so nothing of the previous card can remain in it.
        // It lives only until visit returns; a visitor that needs text later must copy it.
        CardRecord card{};
        tbl_read(card_table, card_bytes(card), sizeof card.bytes);
        record_terminate(card);
        // The record number is taken before the skip, while the table still stands on this card.
        visit(card, tbl_recno(card_table));
        tbl_skip(card_table, 1);
    }
}

std::string field_text(const CardRecord& card, int f) {
    // The text stays in Shift-JIS; callers convert with to_utf8 when they print it.
    return std::string(card_field(card, CardField(f)), card_field_size(card, CardField(f)));
}

// ---------------------------------------------------------------------------
// export

bool write_card(Format format, const CardRecord& card, const VcardStored& stored, std::string& out) {
    switch (format) {
    case Format::csv: return csv_write_card(card, out);
    case Format::vcard:
    case Format::vdir: return vcard_write_card(card, out, stored);
    case Format::exchange: {
        std::array<char, EXCHANGE_LINE_ROOM> line;
        out.append(line.data(), exchange_format_line(card, line));
        return true;
    }
    }
    return true;
}

// What an export writes: the card file's records (record k at k - 1), the
// record numbers of the cards to write in the chosen order, and what the
// card store keeps of them.
struct ExportCards {
    BatchRecords records;
    std::vector<int32_t> chosen;
    StoreMatch match;  // uids empty when there is no store
    StoreKeptById kept;
};

bool vcard_format(Format format) { return format == Format::vcard || format == Format::vdir; }

// Reads the cards of an export once: walking the chosen order's index, the
// numbers of the cards in it; the records for the store's matching (read
// last, since they may be the engine's own memory, which the next engine
// call may take: the writing makes none), while the store is read beside;
// then the cards that meet the conditions. A vCard needs its card's UID,
// so for one a store that cannot be had refuses the export; the other
// formats go on without it.
bool export_cards(const Options& options, Store& store, ExportCards* cards, std::string* why) {
    std::vector<WhereCondition> where;
    if (!where_prepare(options.where, &where)) {
        *why = "a --where text has a character without a Shift-JIS code";
        return false;
    }
    if (!batch_open_for_reading(why)) return false;
    auto read_records = [&] {
        tbl_set_order(card_table, order_index[size_t(options.order)]);
        tbl_go_position(card_table, 1);
        while (!tbl_eof(card_table)) {
            cards->chosen.push_back(tbl_recno(card_table));
            tbl_skip(card_table, 1);
        }
        batch_records_hashed(&cards->records);
    };
    std::string ignored;
    const bool vcard = vcard_format(options.format);
    const bool matched = batch_store_match_beside(store, cards->records, read_records, &cards->match, why);
    if (batch_failed(why)) {
        batch_close(&ignored);
        return false;
    }
    if (!matched) {
        if (vcard) {
            *why = "the card store: " + *why + "; nothing exported";
            batch_close(&ignored);
            return false;
        }
        std::fprintf(stderr, "orneka-cards: the card store: %s (exported without it)\n", why->c_str());
    } else if (vcard && !store_kept_all(store, &cards->kept, why)) {
        *why = "the card store: " + *why + "; nothing exported";
        batch_close(&ignored);
        return false;
    }
    std::erase_if(cards->chosen, [&](int32_t recno) {
        return recno < 1 || size_t(recno) > cards->records.count ||
            (!where.empty() && !where_passes(where, cards->records.card(size_t(recno - 1))));
    });
    return true;
}

// The text of the chosen cards from `from` to `to`, and the ordinals of
// those with bytes that are no Shift-JIS character.
struct ExportPiece {
    size_t from = 0, to = 0;
    std::string text;
    std::vector<size_t> unclean;
};

void write_piece(Format format, const ExportCards& cards, ExportPiece& piece) {
    static const StoreKept nothing;
    constexpr size_t SAMPLE_CARDS = 64;
    for (size_t k = piece.from; k < piece.to; ++k) {
        // Room for the whole piece as its first cards measure it, so that
        // the text is not moved again and again as it grows.
        if (k == piece.from + SAMPLE_CARDS && piece.to - piece.from > 2 * SAMPLE_CARDS)
            piece.text.reserve(piece.text.size() / SAMPLE_CARDS * (piece.to - piece.from) / 8 * 9);
        const int32_t recno = cards.chosen[k];
        const std::string_view uid = cards.match.uids.empty() ? std::string_view() : cards.match.uids[size_t(recno - 1)];
        const auto found = uid.empty() ? cards.kept.end() : cards.kept.find(cards.match.ids[size_t(recno - 1)]);
        const StoreKept& extras = found == cards.kept.end() ? nothing : found->second;
        if (!write_card(format, cards.records.card(size_t(recno - 1)), {uid, extras.kept, extras.originals}, piece.text))
            piece.unclean.push_back(k);
    }
}

void report_unclean(const ExportCards& cards, size_t k) {
    std::fprintf(stderr,
                 "orneka-cards: card %zu (record %d): bytes that are no Shift-JIS character, written as U+FFFD\n",
                 k + 1, cards.chosen[k]);
}

// Each chosen card as a file of the vdir, a file of an earlier export that
// holds its text already left as it is, the cards side by side in pieces
// of the order; false with the reason at the first that cannot be written
// (the cards before it are written, and perhaps some after it). The names
// of the files written or kept in *names.
bool write_vdir(const std::string& dir, const ExportCards& cards, bool* clean, std::vector<std::string>* names,
                std::string* why) {
    constexpr size_t PIECE_CARDS_MIN = 256, PIECES_MAX = 8;
    const size_t count = cards.chosen.size();
    // Into a folder of an earlier export, most files are only read again,
    // side by side; a new folder's files are all made, which its folder
    // takes one at a time.
    const bool again = access((dir + "/" + VDIR_LIST).c_str(), F_OK) == 0;
    const size_t pieces =
        again ? std::max<size_t>(1, std::min({side_by_side_width(), PIECES_MAX, count / PIECE_CARDS_MIN})) : 1;
    struct Part {
        std::vector<size_t> unclean;
        size_t failed = SIZE_MAX;
        std::string why;
    };
    std::vector<Part> parts(pieces);
    names->assign(count, std::string());
    std::atomic<size_t> first_failed{SIZE_MAX};
    side_by_side(pieces, [&](size_t p) {
        ExportPiece piece;
        for (size_t k = count * p / pieces; k < count * (p + 1) / pieces && k < first_failed.load(); ++k) {
            piece.from = k;
            piece.to = k + 1;
            piece.text.clear();
            write_piece(Format::vdir, cards, piece);
            const std::string_view uid = cards.match.uids[size_t(cards.chosen[k] - 1)];
            (*names)[k] = vdir_file_name(uid);
            if ((again && vdir_holds(dir, (*names)[k], piece.text)) || vdir_write(dir, uid, piece.text, &parts[p].why))
                continue;
            parts[p].failed = k;
            for (size_t seen = first_failed.load(); k < seen && !first_failed.compare_exchange_weak(seen, k);) {
            }
            break;
        }
        parts[p].unclean = std::move(piece.unclean);
    });
    const size_t failed = first_failed.load();
    for (const Part& part : parts)
        for (size_t bad : part.unclean)
            if (bad < failed) report_unclean(cards, bad), *clean = false;
    for (const Part& part : parts)
        if (part.failed == failed && failed != SIZE_MAX) *why = part.why;
    return failed == SIZE_MAX;
}

// After an export into a folder that held an earlier one: the files of
// cards no longer in the card file removed, only those that are ours (a
// name the earlier export wrote, or a removed card's UID), never another
// file; then the list of what the folder holds of ours written. How many
// were removed in *removed; false with the reason.
bool tidy_vdir(const std::string& dir, Store& store, const ExportCards& cards, std::vector<std::string> written,
               size_t* removed, std::string* why) {
    std::vector<std::string> gone_uids;
    if (!store_removed_uids(store, &gone_uids, why)) return false;
    std::unordered_set<std::string> live, ours;
    for (const std::string& uid : cards.match.uids) live.insert(vdir_file_name(uid));
    for (const std::string& uid : gone_uids) ours.insert(vdir_file_name(uid));
    const std::vector<std::string> listed = vdir_listed(dir);
    ours.insert(listed.begin(), listed.end());
    for (const std::string& name : vdir_names(dir)) {
        if (live.count(name) || !ours.count(name)) continue;
        if (!vdir_remove(dir, name, why)) return false;
        ++*removed;
    }
    // Still ours: what this export wrote, and the earlier files of cards it
    // left out (--where) that are still in the card file.
    for (const std::string& name : listed)
        if (live.count(name)) written.push_back(name);
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    return vdir_list_write(dir, written, why);
}

// The chosen cards' texts, made side by side a slice of the order at a
// time and written to out in the order by this thread as they are done,
// each slice's room given back once written: only a few slices are held
// at once, and the writing goes on while the later ones are made. False
// when out does not take them all.
bool write_stream(Format format, const ExportCards& cards, std::FILE* out, bool* clean) {
    constexpr size_t SLICE_CARDS = 512, MAKERS_MAX = 8, AHEAD_PER_MAKER = 4;
    const size_t count = cards.chosen.size();
    const size_t slices = std::max<size_t>(1, (count + SLICE_CARDS - 1) / SLICE_CARDS);
    const size_t makers = std::min({side_by_side_width(), MAKERS_MAX, slices});
    const size_t ahead = makers * AHEAD_PER_MAKER;
    std::vector<ExportPiece> parts(slices);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[slices]);
    for (size_t s = 0; s < slices; ++s) {
        parts[s].from = std::min(count, s * SLICE_CARDS);
        parts[s].to = std::min(count, (s + 1) * SLICE_CARDS);
        done[s] = false;
    }
    if (format == Format::csv) csv_write_header(parts[0].text);
    std::atomic<size_t> next{0}, written{0};
    // Takes the next slice not taken yet and makes it; false when none is left.
    auto make_next = [&](bool wait_for_room) {
        const size_t s = next.fetch_add(1);
        if (s >= slices) return false;
        // Not too far ahead of the writing; the slice next to be written
        // is always within reach, so this never waits for itself.
        for (size_t w = written.load(); wait_for_room && s >= w + ahead; w = written.load()) written.wait(w);
        write_piece(format, cards, parts[s]);
        done[s].store(true);
        done[s].notify_all();
        return true;
    };
    bool all_written = true;
    side_by_side(makers, [&](size_t task) {
        if (task > 0) {
            while (make_next(true)) {
            }
            return;
        }
        for (size_t s = 0; s < slices; ++s) {
            // A slice no one has taken yet is made here (a maker that could
            // not be started leaves its share to this thread).
            while (!done[s].load()) {
                if (next.load() <= s && make_next(false)) continue;
                done[s].wait(false);
            }
            for (size_t bad : parts[s].unclean) report_unclean(cards, bad), *clean = false;
            const std::string& text = parts[s].text;
            all_written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && all_written;
            std::string().swap(parts[s].text);
            written.store(s + 1);
            written.notify_all();
        }
    });
    return all_written;
}

int run_export(const Options& options) {
    const bool vdir = options.format == Format::vdir;
    const std::string target = options.files.empty() ? "-" : options.files[0];
    if (target != "-" && is_card_file(target)) return refuse(target + ": is part of the card file");
    std::string why;
    BatchStore held;
    ExportCards cards;
    if (!export_cards(options, held.store, &cards, &why)) return refuse(why);
    bool clean = true;
    if (vdir) {
        std::vector<std::string> written;
        size_t removed = 0;
        const bool folder = vdir_make(target, &why);
        const bool done = folder && write_vdir(target, cards, &clean, &written, &why);
        const bool tidy = done && tidy_vdir(target, held.store, cards, std::move(written), &removed, &why);
        std::string closing;
        const bool store_ok = batch_close(&closing);
        if (!folder) return refuse(why);
        if (!done) return refuse(why + "; the cards before it were written");
        if (!tidy) return refuse(why + "; every card was written");
        if (!store_ok) return refuse(closing);
        std::printf("%zu cards exported to %s\n", cards.chosen.size(), target.c_str());
        if (removed > 0) std::printf("%zu files of cards no longer in the card file removed\n", removed);
        return clean ? EXIT_DONE : EXIT_REFUSED;
    }
    ExportFile made;
    std::FILE* out = target == "-" ? stdout : export_file_open(target.c_str(), false, &made);
    if (out == nullptr) {
        why = target + ": " + std::strerror(errno);
        std::string ignored;
        batch_close(&ignored);
        return refuse(why);
    }
    bool failed = !write_stream(options.format, cards, out, &clean);
    failed = (out == stdout ? std::fflush(out) != 0 : std::fclose(out) != 0) || failed;
    failed = failed || (out != stdout && !export_file_commit(made));
    const bool store_ok = batch_close(&why);
    if (failed) {
        if (target != "-") export_file_discard(target.c_str(), made);
        return refuse(target + ": cannot be written to the end; nothing exported");
    }
    if (!store_ok) return refuse(why);
    if (target != "-") std::printf("%zu cards exported to %s\n", cards.chosen.size(), target.c_str());
    return clean ? EXIT_DONE : EXIT_REFUSED;
}

// ---------------------------------------------------------------------------
// init

int run_init(const Options&) {
    if (!card_table_missing()) return refuse(std::string(CARD_TABLE_FILE) + ": there is a card file here already");
    std::string why;
    if (!batch_lock(&why)) return refuse(why);
    db_set_error_handler([](uint16_t) {});
    card_table = tbl_create(CARD_TABLE_FILE, card_schema.data(), static_cast<int>(card_schema.size()));
    if (card_table == nullptr) {
        batch_unlock();
        return refuse(std::string(CARD_TABLE_FILE) + ": cannot be created: " + std::strerror(errno));
    }
    CardRepair repair;
    const bool attached = card_repair_attach(card_table, 1, repair);
    tbl_close_all();
    card_table = nullptr;
    batch_unlock();
    if (!attached) return refuse("the four indexes cannot be created");
    std::printf("%s and its four indexes made\n", CARD_TABLE_FILE);
    return EXIT_DONE;
}

// ---------------------------------------------------------------------------
// import

// The card file and its store as an import meets them: the store matched
// to the records, and with a large vCard input, its cards written to the
// store as pending entries as they are read (the cards before `written`;
// the write left open until the append).
struct ImportTarget {
    bool opened = false;
    BatchStore held;
    StoreMatch match;
    std::string note;  // what the store's opening met, said once the input is read
    StorePendingWrite pending;
    size_t written = 0;
    bool created = false;  // the store was made for this import
    bool stopped = false;  // no more cards written as they are read
    std::string why;       // why the store could not take them (not empty: refused)
};

bool wants_reading(const CardRecord& card) {
    return card_field_size(card, CF_KANA) == 0 && card_field_size(card, CF_NAME) > 0;
}

// The card file and its store opened before a vCard input is read, so that
// the store takes the cards while the rest are still being read: where the
// store can be written (or made), and the card file can be opened now
// (else the input is read first, and what stands in the way said after
// its reports, as for any import).
bool open_before_reading(ImportTarget& target, size_t input_bytes) {
    target.created = access(STORE_FILE, F_OK) != 0;
    if (access(".", W_OK) != 0 || (!target.created && access(STORE_FILE, W_OK) != 0)) return false;
    // A store made for a large input (thousands of cards) gets larger pages.
    constexpr size_t LARGE_INPUT_BYTES = size_t(4) << 20;
    constexpr int LARGE_STORE_PAGE_SIZE = 16384;
    if (input_bytes >= LARGE_INPUT_BYTES) target.held.store.new_page_size = LARGE_STORE_PAGE_SIZE;
    std::string why;
    if (!batch_open_table(&why)) return false;
    if (!batch_store_open(target.held.store, &target.match, &why, &target.note)) {
        batch_close(&why);
        return false;
    }
    if (!store_pending_begin(target.held.store, target.pending, &why)) {
        store_close(target.held.store);
        batch_close(&why);
        return false;
    }
    target.opened = true;
    return true;
}

// The cards of a vCard text, each piece written to the store as it is read,
// up to the first card that wants a reading guessed (the rest, and a text
// read again whole, are written before the append).
std::vector<StoreCard> vcard_read_into(std::string_view text, Report& report, bool readings,
                                       ImportTarget& target) {
    // Each piece's images made ready for the store by the thread that read
    // it, so that the one writing the store only writes.
    std::mutex packed_lock;
    std::map<size_t, StorePacked> packed;
    const VcardPrepare prepare = [&](size_t k, std::span<const StoreCard> piece) {
        StorePacked made = store_pack(piece);
        const std::lock_guard<std::mutex> hold(packed_lock);
        packed.emplace(k, std::move(made));
    };
    VcardTake take = [&](size_t k, std::span<StoreCard> piece) {
        StorePacked images;
        {
            const std::lock_guard<std::mutex> hold(packed_lock);
            const auto made = packed.find(k);
            if (made != packed.end()) {
                images = std::move(made->second);
                packed.erase(made);
            }
        }
        if (target.stopped) return;
        // Their images as the reader makes them are those a matching reads.
        size_t n = 0;
        while (n < piece.size() && !(readings && wants_reading(piece[n].card))) ++n;
        target.stopped = n < piece.size();
        if (!store_pending_add(target.pending, piece.first(n), images, &target.why)) {
            if (target.why.empty()) target.why = "the card store cannot be written";
            target.stopped = true;
        }
        target.written += n;
    };
    bool taken = true;
    std::vector<StoreCard> cards = vcard_read_taken(text, report, take, &taken, 0, &prepare);
    if (!taken && target.why.empty()) {  // what was written is not what was read
        store_pending_cancel(target.pending);
        target.written = 0;
        if (!store_pending_begin(target.held.store, target.pending, &target.why) && target.why.empty())
            target.why = "the card store cannot be written";
    }
    return cards;
}

// The cards of the input (a file, standard input or a vdir), origins the
// file of each card of a vdir; false with the reason when it cannot be read.
// A vCard input that can be has the card file and its store opened first
// (target->opened).
bool read_input(const Options& options, Report& report, std::vector<StoreCard>* cards,
                std::vector<std::string>* origins, ImportTarget* target, std::string* why) {
    const std::string& source = options.files[0];
    if (options.format == Format::vdir) return vdir_read(source, report, cards, origins, why);
    std::FILE* in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    std::error_code error;
    if (in == nullptr || std::filesystem::is_directory(source, error)) {
        if (in != nullptr) std::fclose(in);
        *why = source + ": cannot be read";
        return false;
    }
    if (options.format == Format::exchange) {
        *cards = read_exchange(in, report);
    } else {
        // Standard input is read as it comes, a file mapped.
        BatchInput input;
        const bool whole = batch_input_take(in, source, in != stdin, &input);
        const std::string_view text = input.text();
        if (options.format == Format::csv)
            *cards = csv_read(text, report);
        else if (whole && open_before_reading(*target, text.size()))
            *cards = vcard_read_into(text, report, options.readings, *target);
        else
            *cards = vcard_read(text, report);
    }
    const bool read_failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (read_failed) *why = source + ": read error; the card file is unchanged";
    return !read_failed;
}

// A card that comes without a reading gets one guessed from its name, said
// on standard error; without MeCab none is, said once. The originals that
// stand behind ふりがな take the reading as stored.
void guess_readings(std::vector<StoreCard>& cards, const std::vector<std::string>& origins,
                    const std::string& source) {
    std::map<std::string, int> ordinals;  // the card's place in its file
    for (size_t k = 0; k < cards.size(); ++k) {
        const std::string& from = origins.empty() ? source : origins[k];
        // One file: the ordinal is the place in it (no look-up for each card).
        const int ordinal = origins.empty() ? int(k + 1) : ++ordinals[from];
        CardRecord& card = cards[k].card;
        if (!wants_reading(card)) continue;
        std::string reading, why;
        const int outcome = reading_guess(card_field_text(card, CF_NAME), &reading, &why);
        if (outcome == READING_NO_MECAB) {
            std::fprintf(stderr, "orneka-cards: no readings guessed: %s\n", why.c_str());
            return;
        }
        const std::string name = to_utf8(card_field_text(card, CF_NAME));
        if (outcome != READING_MADE) {
            std::fprintf(stderr, "%s: card %d: %s: none could be guessed for \"%s\"\n", from.c_str(), ordinal,
                         field_name_utf8(CF_KANA).c_str(), name.c_str());
            continue;
        }
        card_field_set(card, CF_KANA, reading.c_str());
        for (StoreOriginal& o : cards[k].originals)
            if (o.fields & store_field_bit(CF_KANA)) o.stored = store_fields_image(card, o.fields);
        std::fprintf(stderr, "%s: card %d: %s: \"%s\" guessed from %s \"%s\"\n", from.c_str(), ordinal,
                     field_name_utf8(CF_KANA).c_str(), to_utf8(reading).c_str(), field_name_utf8(CF_NAME).c_str(),
                     name.c_str());
    }
}

// The cards of a vdir whose UID the store has already (a folder imported
// again) are left out, said on standard error; so are repeats of a UID.
void skip_present(Store& store, std::vector<StoreCard>& cards, std::vector<std::string>& origins) {
    std::vector<std::string> seen;
    size_t kept = 0;
    for (size_t k = 0; k < cards.size(); ++k) {
        const std::string& uid = cards[k].uid;
        const bool present = !uid.empty() && (store_has_uid(store, uid) ||
                                              std::find(seen.begin(), seen.end(), uid) != seen.end());
        if (present) {
            std::fprintf(stderr, "%s: UID %s is a card here already: skipped\n", origins[k].c_str(), uid.c_str());
            continue;
        }
        if (!uid.empty()) seen.push_back(uid);
        if (kept != k) {
            cards[kept] = std::move(cards[k]);
            origins[kept] = std::move(origins[k]);
        }
        ++kept;
    }
    cards.resize(kept);
    origins.resize(kept);
}

int append_cards(std::vector<StoreCard>& cards, std::vector<std::string>& origins, bool vdir,
                 const std::string& source);
int append_opened(ImportTarget& target, std::vector<StoreCard>& cards, const std::string& source);

int run_import(const Options& options) {
    const std::string source = options.files[0];
    Report report{source, options.truncate};
    report.strict = options.strict;
    std::vector<StoreCard> cards;
    std::vector<std::string> origins;
    ImportTarget target;
    std::string why;
    const bool read = read_input(options, report, &cards, &origins, &target, &why);
    if (!read || report.errors > 0) {
        if (target.opened) {  // nothing of this import kept, nor a store made for it
            store_pending_cancel(target.pending);
            store_close(target.held.store);
            if (target.created) unlink(STORE_FILE);
            std::string ignored;
            batch_close(&ignored);
        }
        if (!read) return refuse(why);
        return refuse(source + ": " + std::to_string(report.errors) +
                      (report.errors == 1 ? " refusal" : " refusals") + "; the card file is unchanged");
    }
    if (options.readings && options.format != Format::exchange) guess_readings(cards, origins, source);
    if (target.opened) return append_opened(target, cards, source);
    if (!target.note.empty()) std::fprintf(stderr, "orneka-cards: %s\n", target.note.c_str());
    return append_cards(cards, origins, options.format == Format::vdir, source);
}

// Each card's image made what a matching reads (each field's text alone),
// side by side for a large import.
void clean_cards(std::span<StoreCard> cards) {
    constexpr size_t PER_TASK_MIN = 4096, TASKS_MAX = 8;
    const size_t tasks = std::clamp(cards.size() / PER_TASK_MIN, size_t(1), std::min(TASKS_MAX, side_by_side_width()));
    side_by_side(tasks, [&](size_t t) {
        for (size_t k = cards.size() * t / tasks; k < cards.size() * (t + 1) / tasks; ++k)
            batch_record_clean(cards[k].card);
    });
}

// The cards' records, one after the other, as the table appends them.
// Copied side by side into room left unwritten before.
std::unique_ptr<CardRecord[]> records_of(const std::vector<StoreCard>& cards) {
    std::unique_ptr<CardRecord[]> records(new CardRecord[cards.size()]);
    constexpr size_t PER_TASK_MIN = 4096, TASKS_MAX = 4;
    const size_t tasks =
        std::clamp(cards.size() / PER_TASK_MIN, size_t(1), std::min(TASKS_MAX, side_by_side_width()));
    side_by_side(tasks, [&](size_t t) {
        for (size_t k = cards.size() * t / tasks; k < cards.size() * (t + 1) / tasks; ++k)
            records[k] = cards[k].card;
    });
    return records;
}

// The cards appended to the card table in one batch (the indexes detached).
void append_records(const std::vector<StoreCard>& cards) {
    const std::unique_ptr<CardRecord[]> records = records_of(cards);
    tbl_append_batch(card_table, card_bytes(records[0]), int32_t(cards.size()));
}

// Appends checked cards to the card file through the card store, all or
// none; origins the file of each card of a vdir.
//
// The store first takes the cards that bring something to keep as pending
// entries, so that the matching after the append (now, or at the next
// command should this one be cut short) finds them; the card file is not
// touched when the store cannot take them. Appended records count only once
// the flush writes the header that counts them (engine/change_mark.cpp), so
// a large import writes the store beside the append and the build of the
// indexes, and flushes only once the entries are committed.
// The entries of the other cards are written then too, in a transaction
// that ends only once every record reached the card file (what the next
// matching would do should it not end).
int append_cards(std::vector<StoreCard>& cards, std::vector<std::string>& origins, bool vdir,
                 const std::string& source) {
    std::string why;
    if (!batch_open_table(&why)) return refuse(why);
    ImportTarget target;
    target.opened = batch_store_open(target.held.store, &target.match, &why);
    if (!target.opened) {
        std::string ignored;
        batch_close(&ignored);
        return refuse("the card store: " + why + "; the card file is unchanged");
    }
    if (vdir) skip_present(target.held.store, cards, origins);
    return append_opened(target, cards, source);
}

// append_cards with the card file and its store open.
int append_opened(ImportTarget& target, std::vector<StoreCard>& cards, const std::string& source) {
    if (!target.note.empty()) std::fprintf(stderr, "orneka-cards: %s\n", target.note.c_str());
    Store& store = target.held.store;
    std::string why;
    auto store_failed = [&] {
        std::string ignored;
        batch_close(&ignored);
        return refuse("the card store: " + why + "; the card file is unchanged");
    };
    if (!target.why.empty()) {
        why = target.why;
        return store_failed();
    }
    // The cards not yet written to the store, and its pending entries committed.
    const std::span<StoreCard> rest = std::span<StoreCard>(cards).subspan(target.written);
    auto write_pending = [&](std::string* failed) {
        if (target.pending.store == nullptr) return store_add_pending(store, rest, failed);
        return store_pending_add(target.pending, rest, failed) && store_pending_end(target.pending, failed);
    };
    // The images appended are those the store takes, as a matching reads them.
    clean_cards(rest);
    const int32_t before = tbl_reccount(card_table);
    // A batch at least as large as the file is appended with the indexes
    // detached, and they are built once from the table afterwards: cheaper
    // than keeping four indexes in step card by card. The change mark set
    // before the append stays until the built indexes are flushed, so an
    // import cut short has its indexes built again at the next start.
    const bool bulk = !cards.empty() && cards.size() >= size_t(before);
    bool stored = true, settling = false, built = false;
    std::string store_why, unsettled, build_why;
    if (bulk) {
        side_by_side(2, [&](size_t task) {
            if (task == 0) {
                append_records(cards);
                // Built while the store commits, and the records synced
                // meanwhile: nothing of the table is written, so the
                // records do not count yet.
                side_by_side(2, [&](size_t part) {
                    if (part == 0)
                        built = !batch_failing() && batch_build_indexes(&build_why);
                    else
                        batch_sync_ahead(CARD_TABLE_FILE);
                });
                return;
            }
            stored = write_pending(&store_why);
            settling = stored && store_settle_begin(store, cards, &unsettled);
        });
    } else {
        stored = write_pending(&store_why);
    }
    if (!stored) {
        why = store_why;
        if (!bulk) return store_failed();
        // The records appended are not counted yet: taken back.
        if (batch_cut_back(before)) return refuse("the card store: " + why + "; nothing imported, the card file is as it was");
        return refuse("the card store: " + why + "; the import could not be taken back: VOSK.DBF may hold part of it");
    }
    if (!bulk && !batch_attach_indexes(&why)) return refuse(why);
    if (!bulk) {
        for (const StoreCard& card : cards) {
            tbl_append(card_table, card_bytes(card.card));
            if (batch_failing()) break;  // a full disk: nothing more is tried
        }
    }
    if (bulk && !built) why = build_why;
    bool done = !batch_failing() && (!bulk || built);
    if (done && !cards.empty()) {
        tbl_flush(card_table);
        done = !batch_failing();
    }
    if (done) {
        // The imported cards' entries made live: every record reached the
        // card file as the store has it. Should this fail, the next
        // command's matching does it.
        const bool settled = settling  ? store_settle_end(store, true, &unsettled)
                             : bulk    ? false  // store_settle_begin said why
                                       : store_settle_pending(store, cards, &unsettled);
        if (!settled)
            std::fprintf(stderr, "orneka-cards: the card store: %s (it is brought up to date next time)\n",
                         unsettled.c_str());
    } else if (settling) {
        store_settle_end(store, false, nullptr);
    }
    if (done && batch_close(&why)) {
        std::printf("%zu cards imported from %s\n", cards.size(), source.c_str());
        return EXIT_DONE;
    }
    // All or nothing: a write that failed anywhere takes back what the
    // import had added (its pending entries in the store are dropped by
    // the next matching, which finds no record for them).
    if (why.empty()) batch_failed(&why);
    if (batch_cut_back(before)) return refuse(why + "; nothing imported, the card file is as it was");
    return refuse(why + "; the import could not be taken back: VOSK.DBF may hold part of it");
}

// ---------------------------------------------------------------------------
// scan

// The card as export writes it; a vCard also carries what the card store
// would keep of it (the mail and web addresses, the recognised text, the
// picture's path).
void write_scanned(Format format, const StoreCard& card, std::string& out) {
    write_card(format, card.card, VcardStored{{}, card.kept, card.originals}, out);
}

int run_scan(const Options& options) {
    const Format format = options.format_given ? options.format : Format::csv;
    std::vector<ScannedCard> scanned = batch_scan(options.files);
    int failed = 0;
    for (const ScannedCard& s : scanned) {
        std::fputs(s.report.c_str(), stderr);
        failed += s.read ? 0 : 1;
    }
    std::vector<StoreCard> cards;
    std::vector<std::string> origins;
    for (size_t k = 0; k < scanned.size(); ++k) {
        if (!scanned[k].read) continue;
        cards.push_back(std::move(scanned[k].card));
        origins.push_back(options.files[k]);
    }
    // A card that prints no reading gets one guessed from its name.
    if (options.readings) guess_readings(cards, origins, "");
    if (options.import) {
        if (failed > 0)
            return refuse(std::to_string(failed) + (failed == 1 ? " picture gives" : " pictures give") +
                          " no card; the card file is unchanged");
        std::vector<std::string> no_origins;
        return append_cards(cards, no_origins, false,
                            options.files.size() == 1 ? options.files[0] : std::to_string(cards.size()) + " pictures");
    }
    std::string text;
    if (format == Format::csv) csv_write_header(text);
    for (const StoreCard& card : cards) write_scanned(format, card, text);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return refuse("the cards cannot be written to standard output");
    return failed > 0 ? EXIT_REFUSED : EXIT_DONE;
}

// ---------------------------------------------------------------------------
// list, check, reindex, duplicates

// A column of the listing: the field and its width in cells.
struct Column {
    int field;
    size_t width;
};
// With the 8 cells of the record number and two blanks before each column, a full row is 8 + 22 +
// 17 + 42 + 42 = 131 cells.
constexpr Column LIST_COLUMNS[] = {{CF_NAME, 20}, {CF_TEL_MAIN, 15}, {CF_COMPANY1, 40}, {CF_ADDRESS1, 40}};

// Shift-JIS bytes are cells: a double-byte character takes two.
std::string padded(std::string text, size_t width) {
    // Only lengthens: a text wider than its column is kept whole and pushes the rest of its row to
    // the right. Padding has to come before the conversion to UTF-8, where bytes no longer equal
    // cells. A name of four kanji is 8 bytes here and gets 12 blanks to fill 20.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

int run_list(const Options& options) {
    std::string why;
    if (!open_cards(options, &why)) return refuse(why);
    std::string head = padded("  record", 8);
    for (const Column& c : LIST_COLUMNS) head += "  " + padded(card_field_name(CardField(c.field)), c.width);
    std::string out = to_utf8(head.substr(0, head.find_last_not_of(' ') + 1)) + "\n";
    long count = 0;
    each_card([&](const CardRecord& card, int32_t recno) {
        char number[16];
        std::snprintf(number, sizeof number, "%8d", recno);
        std::string row = number;
        for (const Column& c : LIST_COLUMNS) row += "  " + padded(field_text(card, c.field), c.width);
        out += to_utf8(row.substr(0, row.find_last_not_of(' ') + 1)) + "\n";
        ++count;
    });
    if (!batch_close(&why)) return refuse(why);
    std::fputs(out.c_str(), stdout);
    std::printf("%ld cards\n", count);
    return output_done();
}

int run_check(const Options&) {
    std::string why;
    if (!batch_lock_for_reading(&why)) return refuse(why);
    db_set_error_handler([](uint16_t) {});
    Table* table = tbl_open(CARD_TABLE_FILE);
    if (table == nullptr) {
        batch_unlock();
        return refuse(std::string(CARD_TABLE_FILE) + ": cannot be opened or read");
    }
    const int32_t records = tbl_reccount(table);
    tbl_close(table);
    for (const CardIndex& index : card_indexes) {
        IndexCheck result = tbl_check_index_file(index.file, CARD_TABLE_FILE);
        if (result.status != INDEX_CHECK_SOUND) {
            batch_unlock();
            const std::string first = result.problems.empty() ? "cannot be read" : result.problems.front();
            return refuse(std::string(index.file) + ": " + first);
        }
    }
    batch_unlock();
    std::printf("%s and its four indexes agree: %d records\n", CARD_TABLE_FILE, records);
    return output_done();
}

int run_reindex(const Options&) {
    std::string why;
    if (!batch_open(&why)) return refuse(why);
    tbl_reindex(card_table);
    if (batch_failed(&why) || !batch_close(&why)) return refuse(why);
    std::printf("four indexes built from %s\n", CARD_TABLE_FILE);
    return EXIT_DONE;
}

int run_duplicates(const Options&) {
    std::string why;
    if (!batch_open_for_reading(&why)) return refuse(why);
    tbl_set_order(card_table, 0);  // record order
    std::map<std::string, std::vector<int32_t>> by_name, by_number;
    std::map<int32_t, std::string> names;
    each_card([&](const CardRecord& card, int32_t recno) {
        names[recno] = field_text(card, CF_NAME);
        if (card_field_size(card, CF_NAME) > 0)
            by_name[field_text(card, CF_NAME) + '\0' + field_text(card, CF_COMPANY1)].push_back(recno);
        for (int f = CF_TEL_MAIN; f <= CF_FAX; ++f) {
            if (card_field_size(card, CardField(f)) == 0) continue;
            auto& cards = by_number[field_text(card, f)];
            if (cards.empty() || cards.back() != recno) cards.push_back(recno);
        }
    });
    if (!batch_close(&why)) return refuse(why);
    auto show = [&](const std::string& what, const std::vector<int32_t>& recnos) {
        std::string line = what + ":";
        for (int32_t r : recnos) {
            // Appended piece by piece: GCC 12's optimiser warns falsely on "text" + std::string&&.
            line += ' ';
            line += std::to_string(r);
            line += ' ';
            line += to_utf8(names[r]);
            line += ',';
        }
        line.pop_back();
        std::printf("%s\n", line.c_str());
    };
    int groups = 0;
    for (const auto& [key, recnos] : by_name) {
        if (recnos.size() < 2) continue;
        const size_t cut = key.find('\0');
        show("name and company " + to_utf8(key.substr(0, cut)) + " / " + to_utf8(key.substr(cut + 1)),
             recnos);
        ++groups;
    }
    for (const auto& [number, recnos] : by_number) {
        if (recnos.size() < 2) continue;
        show("number " + number, recnos);
        ++groups;
    }
    std::printf("%d groups\n", groups);
    return output_done();
}

// ---------------------------------------------------------------------------
// Command line

const Command COMMANDS[] = {
    {"init",
     "usage: orneka-cards init\n"
     "Makes an empty card file, VOSK.DBF with its four indexes, in the folder\n"
     "(as the program does at its first start); refused where there is one.\n",
     run_init, "", 0},
    {"export",
     "usage: orneka-cards export [--format exchange|csv|vcard|vdir] [--order name|tel|company|address]\n"
     "                           [--where FIELD=TEXT]... [FILE|-|DIR]\n"
     "Writes the cards (all, or those whose FIELD holds TEXT for every --where)\n"
     "in the order given (default name) to FILE or standard output:\n"
     "  exchange  the program's exchange file: Shift-JIS, one card per CR LF line\n"
     "  csv       UTF-8, RFC 4180, a header row of the field names\n"
     "  vcard     vCard 3.0 in UTF-8, each card with its UID and what the card\n"
     "            store keeps of it (the properties it came in with)\n"
     "  vdir      the same cards as files UID.vcf in the folder DIR (made when\n"
     "            missing), as khard and vdirsyncer keep an address book\n",
     run_export, "fow", 1},
    {"import",
     "usage: orneka-cards import [--format exchange|csv|vcard|vdir] [--truncate] [--strict]\n"
     "                           [--no-readings] FILE|-|DIR\n"
     "Reads the whole input, then appends its cards. Fields get the entry form's\n"
     "checks. Every card of a vCard or CSV comes in: a value that does not go\n"
     "into its field as it stands is mended (cut at a character boundary, a\n"
     "character without a Shift-JIS code written as its nearest, a telephone\n"
     "number written as the entry form writes it), kept whole in the card store\n"
     "and reported as FILE:LINE: FIELD: what was done; what has no field of its\n"
     "own (mail addresses, pictures, further numbers) is kept in the card store,\n"
     "and shown in the remarks where there is room. vCard 2.1, 3.0 and 4.0 are\n"
     "read, in UTF-8, UTF-16 or Shift-JIS. A vCard input that is no vCard\n"
     "stream, or has a card cut off without its END, is refused whole. In an\n"
     "exchange file a text longer than its field is refused, or with --truncate\n"
     "cut and reported; its empty lines are skipped. A refused input leaves the\n"
     "card file unchanged (exit status 1); with --strict every report refuses\n"
     "the input. A vdir is every *.vcf of the folder DIR in name order; a card\n"
     "whose UID is here already is skipped. A CSV or vCard card with a name and\n"
     "no reading gets one guessed with MeCab (in half-width katakana,\n"
     "reported); --no-readings leaves it empty.\n",
     run_import, "ftr", 1},
    {"list",
     "usage: orneka-cards list [--order name|tel|company|address] [--where FIELD=TEXT]...\n"
     "Shows record number, name, telephone, company and address of the cards in\n"
     "UTF-8.\n",
     run_list, "ow", 0},
    {"check",
     "usage: orneka-cards check\n"
     "Checks that VOSK.DBF can be read and that each of its four indexes is sound\n"
     "and holds every card once; exit status 1 with the first fault.\n",
     run_check, "", 0},
    {"reindex",
     "usage: orneka-cards reindex\n"
     "Builds the four indexes again from the cards of VOSK.DBF.\n",
     run_reindex, "", 0},
    {"duplicates",
     "usage: orneka-cards duplicates\n"
     "Lists the groups of cards that share a name and a company, or a telephone\n"
     "or fax number, by record number and name.\n",
     run_duplicates, "", 0},
    {"scan",
     "usage: orneka-cards scan [--format csv|vcard|exchange] [--import] [--no-readings] PICTURE...\n"
     "Reads each picture (PNG, JPEG or TIFF; one business card, scanned or\n"
     "photographed, upright or turned) into one card and writes the cards in\n"
     "the order given to standard output as export writes them (default csv;\n"
     "a vCard also carries the mail and web addresses). Standard error reports\n"
     "per picture every value found, how sure it is (0-100) and what was mended\n"
     "or guessed, and the numbers that fit no Japanese number, which are never\n"
     "stored. A card that prints no reading gets one guessed from its name\n"
     "(MeCab), unless --no-readings. --import appends the cards to the card\n"
     "file instead, all of them or none, with their mail and web addresses, the\n"
     "recognised text and the picture's path kept in the card store.\n",
     run_scan, "fir", 1 << 20},
};

int usage_error(const std::string& text, const char* help) {
    // The caller chooses the help that follows the message: the command's own, the field list, or
    // the general usage.
    std::fprintf(stderr, "orneka-cards: %s\n%s", text.c_str(), help);
    return EXIT_USAGE;
}

// Parses the command's options; returns -1 when they are good, else the exit
// status.
int parse_options(const Command& command, int argc, char** argv, int at, Options* options) {
    const std::string_view flags = command.flags;
    for (int i = at; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(command.help, stdout);
            if (flags.find('w') != std::string_view::npos) std::fputs(FIELD_HELP, stdout);
            return output_done();
        }
        if (arg == "--format" && flags.find('f') != std::string_view::npos) {
            const char* v = value();
            const std::string_view name = v ? v : "";
            options->format_given = true;
            if (name == "exchange")
                options->format = Format::exchange;
            else if (name == "csv")
                options->format = Format::csv;
            else if (name == "vcard")
                options->format = Format::vcard;
            else if (name == "vdir")
                options->format = Format::vdir;
            else
                return usage_error("--format takes exchange, csv, vcard or vdir", command.help);
        } else if (arg == "--order" && flags.find('o') != std::string_view::npos) {
            const char* v = value();
            const std::string_view name = v ? v : "";
            constexpr const char* orders[] = {"name", "tel", "company", "address"};
            options->order = -1;
            for (int k = 0; k < 4; ++k)
                if (name == orders[k]) options->order = k;
            if (options->order < 0)
                return usage_error("--order takes name, tel, company or address", command.help);
        } else if (arg == "--where" && flags.find('w') != std::string_view::npos) {
            const char* v = value();
            const std::string_view spec = v ? v : "";
            const size_t eq = spec.find('=');
            const std::string_view key = spec.substr(0, eq);
            const int named = eq == std::string_view::npos ? -1 : field_by_name(key);
            const int f = eq != std::string_view::npos && key == "any" ? WHERE_ANY : named < 0 ? -2 : named;
            if (f < WHERE_ANY) return usage_error("--where takes FIELD=TEXT with a card field or any", FIELD_HELP);
            options->where.emplace_back(f, std::string(spec.substr(eq + 1)));
        } else if (arg == "--truncate" && flags.find('t') != std::string_view::npos) {
            options->truncate = true;
        } else if (arg == "--import" && flags.find('i') != std::string_view::npos) {
            options->import = true;
        } else if (arg == "--no-readings" && flags.find('r') != std::string_view::npos) {
            options->readings = false;
        } else if (arg == "--strict" && flags.find('t') != std::string_view::npos) {
            options->strict = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + std::string(arg), command.help);
        } else {
            options->files.emplace_back(arg);
        }
    }
    if (int(options->files.size()) > command.max_files)
        return usage_error("too many arguments", command.help);
    if (std::string_view(command.name) == "import" && options->files.empty())
        return usage_error("import needs a FILE (or - for standard input)", command.help);
    if (std::string_view(command.name) == "scan" && (options->files.empty() || options->format == Format::vdir))
        return usage_error(options->files.empty() ? "scan needs a PICTURE" : "scan writes csv, vcard or exchange",
                           command.help);
    if (options->format == Format::vdir && (options->files.empty() || options->files[0] == "-"))
        return usage_error("--format vdir needs a folder", command.help);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before -C is followed: the program may start itself again.
    const int named = argc > 1 && std::string_view(argv[1]) == "-C" ? 3 : 1;
    if (named < argc && std::string_view(argv[named]) == "scan") batch_scan_prepare(argv);
    int at = 1;
    if (at < argc && std::string_view(argv[at]) == "-C") {
        if (at + 1 >= argc) return usage_error("-C needs a directory", USAGE);
        if (chdir(argv[at + 1]) != 0) return refuse(std::string(argv[at + 1]) + ": " + std::strerror(errno));
        at += 2;
    }
    if (at >= argc) return usage_error("no command", USAGE);
    const std::string_view name = argv[at];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(USAGE, stdout);
        return output_done();
    }
    if (name == "--version") {
        std::printf("orneka-cards (%s Version %s)\n", ORNEKA_TITLE, ORNEKA_VERSION);
        return output_done();
    }
    if (name == "sync") return batch_sync_main(argc, argv, at + 1);
    for (const Command& command : COMMANDS) {
        if (name != command.name) continue;
        Options options;
        const int status = parse_options(command, argc, argv, at + 1, &options);
        if (status >= 0) return status;
        return command.run(options);
    }
    return usage_error("unknown command " + std::string(name), USAGE);
}
