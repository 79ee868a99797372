// orneka-cards: the batch companion of orneka, working on the card file of
// the current directory (or -C DIR) with the same engine and the same field
// checks: export and import in the exchange format, CSV or vCard, a listing,
// a check of the table against its indexes, an index rebuild, and the cards
// that look like duplicates, and cards read off pictures of business cards.
//
// Exit statuses: 0 done, 1 refused or faulty input (nothing changed), 2 usage.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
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
#include "exchange/text_codec.h"
#include "exchange/vcard.h"
#include "tools/orneka-cards/batch_open.h"
#include "tools/orneka-cards/batch_scan.h"
#include "tools/orneka-cards/batch_store.h"

namespace {

enum : int { EXIT_DONE = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

enum class Format { exchange, csv, vcard };

struct Options {
    Format format = Format::exchange;
    bool format_given = false;
    bool import = false;  // scan --import
    int order = ORDER_NAME;
    std::vector<std::pair<int, std::string>> where;  // field, text in UTF-8
    bool truncate = false;
    std::vector<std::string> files;
};

const char* const USAGE =
    "usage: orneka-cards [-C DIR] COMMAND [OPTIONS] [ARGS]\n"
    "       orneka-cards --version | --help\n"
    "Works on the card file VOSK.DBF and its indexes in the current directory\n"
    "(or DIR). Commands:\n"
    "  export      write cards as exchange lines, CSV or vCard\n"
    "  import      append the cards of a file, all of them or none\n"
    "  list        show the cards as a table\n"
    "  check       check that the table and its four indexes agree\n"
    "  reindex     build the four indexes again from the table\n"
    "  duplicates  cards that share a name and a company, or a number\n"
    "  scan        read pictures of business cards into cards\n"
    "'orneka-cards COMMAND --help' describes a command.\n"
    "Exit status: 0 done, 1 refused or faulty input, 2 usage.\n";

const char* const FIELD_HELP =
    "FIELD is a field's Japanese name (as in the CSV header) or its key:\n"
    "company1 company2 short department position work name kana postcode address1\n"
    "address2 tel pager extension other personal fax date time place occasion\n"
    "remarks.\n";

struct Command {
    const char* name;
    const char* help;
    int (*run)(const Options& options);
    const char* flags;  // options it takes: f format, o order, w where, t truncate, i import
    int max_files;
};

// ---------------------------------------------------------------------------
// Helpers

int refuse(const std::string& text) {
    std::fprintf(stderr, "orneka-cards: %s\n", text.c_str());
    return EXIT_REFUSED;
}

// The end of a command whose result is what it writes: status 1 when
// standard output did not take all of it (a full disk, a closed pipe).
int output_done() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return EXIT_DONE;
    return refuse(std::string("standard output cannot be written: ") + std::strerror(errno));
}

// Narrows the table to the --where conditions, as extraction does.
bool apply_where(const Options& options) {
    if (options.where.empty()) return true;
    record_clear(conditions);
    for (const auto& [f, text] : options.where) {
        std::string sjis;
        if (!utf8_to_sjis(text, sjis)) return false;
        card_field_set(conditions, CardField(f), sjis.c_str());
    }
    tbl_set_peek_filter(card_table, extraction_filter);
    extraction_active = 1;
    return true;
}

// For the commands that only read (list, export, duplicates).
bool open_cards(const Options& options, std::string* why) {
    if (!batch_open_for_reading(why)) return false;
    tbl_set_order(card_table, order_index[size_t(options.order)]);
    if (!apply_where(options)) {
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
    tbl_go_position(card_table, 1);
    while (!tbl_eof(card_table)) {
        CardRecord card{};
        tbl_read(card_table, card_bytes(card), sizeof card.bytes);
        record_terminate(card);
        visit(card, tbl_recno(card_table));
        tbl_skip(card_table, 1);
    }
}

std::string read_all(std::FILE* file) {
    std::string text;
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) text.reserve(size_t(info.st_size));
    std::array<char, 1 << 16> chunk;
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) text.append(chunk.data(), n);
    return text;
}

std::string field_text(const CardRecord& card, int f) {
    return std::string(card_field(card, CardField(f)), card_field_size(card, CardField(f)));
}

// ---------------------------------------------------------------------------
// export

bool write_card(Format format, const CardRecord& card, std::string& out) {
    switch (format) {
    case Format::csv: return csv_write_card(card, out);
    case Format::vcard: return vcard_write_card(card, out);
    case Format::exchange: {
        std::array<char, EXCHANGE_LINE_ROOM> line;
        out.append(line.data(), exchange_format_line(card, line));
        return true;
    }
    }
    return true;
}

int run_export(const Options& options) {
    const std::string target = options.files.empty() ? "-" : options.files[0];
    if (target != "-" && is_card_file(target)) return refuse(target + ": is part of the card file");
    std::string why;
    if (!open_cards(options, &why)) return refuse(why);
    ExportFile made;
    std::FILE* out = target == "-" ? stdout : export_file_open(target.c_str(), false, &made);
    if (out == nullptr) {
        batch_close(&why);
        return refuse(target + ": " + std::strerror(errno));
    }
    std::string text;
    if (options.format == Format::csv) csv_write_header(text);
    long count = 0;
    bool written = true;
    each_card([&](const CardRecord& card, int32_t recno) {
        if (!write_card(options.format, card, text))
            std::fprintf(stderr,
                         "orneka-cards: card %ld (record %d): bytes that are no Shift-JIS character, written "
                         "as U+FFFD\n",
                         count + 1, recno),
                written = false;
        ++count;
        if (text.size() >= (1u << 16)) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) written = false;
            text.clear();
        }
    });
    bool failed = std::fwrite(text.data(), 1, text.size(), out) != text.size();
    failed = (out == stdout ? std::fflush(out) != 0 : std::fclose(out) != 0) || failed;
    const bool store_ok = batch_close(&why);
    if (failed) {
        if (target != "-") export_file_discard(target.c_str(), made);
        return refuse(target + ": cannot be written to the end; nothing exported");
    }
    if (!store_ok) return refuse(why);
    if (target != "-") std::printf("%ld cards exported to %s\n", count, target.c_str());
    return written ? EXIT_DONE : EXIT_REFUSED;
}

// ---------------------------------------------------------------------------
// import

int append_cards(std::vector<StoreCard>& cards, const std::string& source);

int run_import(const Options& options) {
    const std::string source = options.files[0];
    std::FILE* in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    std::error_code error;
    if (in == nullptr || std::filesystem::is_directory(source, error)) {
        if (in != nullptr) std::fclose(in);
        return refuse(source + ": cannot be read");
    }
    Report report{source, options.truncate};
    std::vector<StoreCard> cards;
    if (options.format == Format::exchange) {
        cards = read_exchange(in, report);
    } else {
        const std::string text = read_all(in);
        cards = options.format == Format::csv ? csv_read(text, report) : vcard_read(text, report);
    }
    const bool read_failed = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (read_failed) return refuse(source + ": read error; the card file is unchanged");
    if (report.errors > 0)
        return refuse(source + ": " + std::to_string(report.errors) +
                      (report.errors == 1 ? " refusal" : " refusals") + "; the card file is unchanged");
    return append_cards(cards, source);
}

// Appends checked cards to the card file through the card store.
int append_cards(std::vector<StoreCard>& cards, const std::string& source) {
    std::string why;
    if (!batch_open_table(&why)) return refuse(why);
    // The store first takes the cards as pending entries, so that the
    // matching after the append (now, or at the next command should this
    // one be cut short) finds them; the card file is not touched when the
    // store cannot take them.
    BatchStore held;
    Store& store = held.store;
    StoreMatch match;
    if (!batch_store_open(store, &match, &why) || !store_add_pending(store, cards, &why)) {
        std::string ignored;
        batch_close(&ignored);
        return refuse("the card store: " + why + "; the card file is unchanged");
    }
    std::vector<CardRecord> records(cards.size());
    for (size_t k = 0; k < cards.size(); ++k) records[k] = cards[k].card;
    const int32_t before = tbl_reccount(card_table);
    // A batch at least as large as the file is appended with the indexes
    // detached, and they are built once from the table afterwards: cheaper
    // than keeping four indexes in step card by card. The change mark set
    // before the append stays until the built indexes are flushed, so an
    // import cut short has its indexes built again at the next start.
    const bool bulk = !records.empty() && records.size() >= size_t(before);
    if (!bulk && !batch_attach_indexes(false, &why)) return refuse(why);
    if (bulk) {
        tbl_append_batch(card_table, card_bytes(records.front()), int32_t(records.size()));
    } else {
        for (const CardRecord& card : records) {
            tbl_append(card_table, card_bytes(card));
            if (batch_failing()) break;  // a full disk: nothing more is tried
        }
    }
    bool done = !batch_failing() && (!bulk || batch_attach_indexes(true, &why));
    if (done && !records.empty()) {
        tbl_flush(card_table);
        done = !batch_failing();
    }
    if (done) {
        // The imported cards' entries made live; should this fail, the next
        // command's matching does it.
        std::string unmatched;
        if (!store_match(store, batch_records(), &match, &unmatched))
            std::fprintf(stderr, "orneka-cards: the card store: %s (it is brought up to date next time)\n",
                         unmatched.c_str());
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

// The card as export writes it; a vCard also carries the mail and web
// addresses read off the picture.
void write_scanned(Format format, const StoreCard& card, std::string& out) {
    const size_t start = out.size();
    write_card(format, card.card, out);
    if (format != Format::vcard) return;
    std::string extra;
    for (const std::string& line : card.kept)
        if (line.rfind("EMAIL:", 0) == 0 || line.rfind("URL:", 0) == 0) extra += line + "\r\n";
    const size_t end = out.rfind("END:VCARD");
    if (end != std::string::npos && end >= start) out.insert(end, extra);
}

int run_scan(const Options& options) {
    const Format format = options.format_given ? options.format : Format::csv;
    std::vector<ScannedCard> scanned = batch_scan(options.files);
    int failed = 0;
    for (const ScannedCard& s : scanned) {
        std::fputs(s.report.c_str(), stderr);
        failed += s.read ? 0 : 1;
    }
    if (options.import) {
        if (failed > 0)
            return refuse(std::to_string(failed) + (failed == 1 ? " picture gives" : " pictures give") +
                          " no card; the card file is unchanged");
        std::vector<StoreCard> cards;
        for (ScannedCard& s : scanned) cards.push_back(std::move(s.card));
        return append_cards(cards, options.files.size() == 1 ? options.files[0] : std::to_string(cards.size()) + " pictures");
    }
    std::string text;
    if (format == Format::csv) csv_write_header(text);
    for (const ScannedCard& s : scanned)
        if (s.read) write_scanned(format, s.card, text);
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
constexpr Column LIST_COLUMNS[] = {{CF_NAME, 20}, {CF_TEL_MAIN, 15}, {CF_COMPANY1, 40}, {CF_ADDRESS1, 40}};

// Shift-JIS bytes are cells: a double-byte character takes two.
std::string padded(std::string text, size_t width) {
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
    {"export",
     "usage: orneka-cards export [--format exchange|csv|vcard] [--order name|tel|company|address]\n"
     "                           [--where FIELD=TEXT]... [FILE|-]\n"
     "Writes the cards (all, or those whose FIELD holds TEXT for every --where)\n"
     "in the order given (default name) to FILE or standard output:\n"
     "  exchange  the program's exchange file: Shift-JIS, one card per CR LF line\n"
     "  csv       UTF-8, RFC 4180, a header row of the field names\n"
     "  vcard     vCard 3.0 in UTF-8\n",
     run_export, "fow", 1},
    {"import",
     "usage: orneka-cards import [--format exchange|csv|vcard] [--truncate] FILE|-\n"
     "Checks the whole input, then appends all of its cards or none: every\n"
     "refused line or field is reported with its line number and the card file\n"
     "is left unchanged (exit status 1). Fields get the entry form's checks; a\n"
     "text longer than its field is refused, or with --truncate cut at a\n"
     "character boundary and reported. vCard 2.1, 3.0 and 4.0 are read; empty\n"
     "lines of an exchange file are skipped.\n",
     run_import, "ft", 1},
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
     "usage: orneka-cards scan [--format csv|vcard|exchange] [--import] PICTURE...\n"
     "Reads each picture (PNG, JPEG or TIFF; one business card, scanned or\n"
     "photographed, upright or turned) into one card and writes the cards in\n"
     "the order given to standard output as export writes them (default csv;\n"
     "a vCard also carries the mail and web addresses). Standard error reports\n"
     "per picture every value found, how sure it is (0-100) and what was mended\n"
     "or guessed, and the numbers that fit no Japanese number, which are never\n"
     "stored. --import appends the cards to the card file instead, all of them\n"
     "or none, with their mail and web addresses, the recognised text and the\n"
     "picture's path kept in the card store.\n",
     run_scan, "fi", 1 << 20},
};

int usage_error(const std::string& text, const char* help) {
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
            return EXIT_DONE;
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
            else
                return usage_error("--format takes exchange, csv or vcard", command.help);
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
            const int f = eq == std::string_view::npos ? -1 : field_by_name(spec.substr(0, eq));
            if (f < 0) return usage_error("--where takes FIELD=TEXT with a card field", FIELD_HELP);
            options->where.emplace_back(f, std::string(spec.substr(eq + 1)));
        } else if (arg == "--truncate" && flags.find('t') != std::string_view::npos) {
            options->truncate = true;
        } else if (arg == "--import" && flags.find('i') != std::string_view::npos) {
            options->import = true;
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
    if (std::string_view(command.name) == "scan" && options->files.empty())
        return usage_error("scan needs a PICTURE", command.help);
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
        return EXIT_DONE;
    }
    if (name == "--version") {
        std::printf("orneka-cards (%s Version %s)\n", ORNEKA_TITLE, ORNEKA_VERSION);
        return EXIT_DONE;
    }
    for (const Command& command : COMMANDS) {
        if (name != command.name) continue;
        Options options;
        const int status = parse_options(command, argc, argv, at + 1, &options);
        if (status >= 0) return status;
        return command.run(options);
    }
    return usage_error("unknown command " + std::string(name), USAGE);
}
