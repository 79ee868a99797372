// The configuration file "rufeli.cfg": where it is, how its sections are
// found and how their lines are read.
//
// The file is optional and read only. Every reader opens it afresh, finds its
// section by the bracketed header, reads the lines that follow and closes it,
// so edits take effect at the next use. A section ends at a line starting
// with "[" (and, for the list and modem sections, at an empty line); lines
// starting with "#" are comments. Lines are Shift-JIS, LF or CR LF.
//
// Uses the C library's file reading and the environment variable RUFELI_CFG
// (the directory of the file) only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The sections and their headers: "[タック]", "[MODEM]", "[部署]", "[役職]",
// "[職種]", and the batch tool's "[CARDDAV]" (the program skips it).
enum ConfigSection : int {
    CFG_TACK = 1,
    CFG_MODEM = 2,
    CFG_DEPARTMENT = 3,
    CFG_POSITION = 4,
    CFG_OCCUPATION = 5,
    CFG_CARDDAV = 6,
};

constexpr size_t CONFIG_PATH_SIZE = 128;   // at most 127 bytes of path
constexpr size_t CONFIG_LINE_LIMIT = 255;  // bytes per line for the list and tack readers
constexpr size_t CONFIG_FIELD_WORK = 128;  // config_field looks at 127 bytes of a line
constexpr int CONFIG_LIST_SLOTS = 15;
constexpr size_t CONFIG_SLOT_SIZE = 21;

using ConfigSlots = std::array<std::array<char, CONFIG_SLOT_SIZE>, CONFIG_LIST_SLOTS>;

struct ConfigFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using ConfigFile = std::unique_ptr<std::FILE, ConfigFileCloser>;

// Builds the path of the file: RUFELI_CFG + "/" (unless it ends with one) +
// "rufeli.cfg", or "rufeli.cfg" when the variable is unset. False when the
// path would not fit CONFIG_PATH_SIZE - 1 bytes: there is no configuration.
bool config_path(char* path, size_t size);

// The file opened for reading, or null when there is none.
ConfigFile open_config();

// Reads one line of at most `limit` bytes into line (size > limit), keeping
// its newline; a CR just before the newline is dropped, so CR LF files read
// like LF files. A longer physical line comes back in several pieces. False
// at the end of the file.
bool config_read_line(std::FILE* f, char* line, size_t size, size_t limit);

// 1 when the header of `kind` was found (f then stands on the line after it);
// 0 at the end of the file or for an unknown kind.
int find_section(std::FILE* f, int kind);

// Entries of a list section (kinds 3-5) from an open file: up to 15, each cut
// to `width` bytes (at most 20) and NUL-terminated in slots zeroed by the
// caller. Returns their number.
int read_list_lines(std::FILE* f, int kind, ConfigSlots& slots, int width);

// The same from the configuration file, opened and closed here; 0 when there
// is no file or no such section.
int read_list_section(int kind, ConfigSlots& slots, int width);

// The entries of a section read by position (CFG_CARDDAV: the server's
// address, the user, the address book's name), up to the next section or an
// empty line, comments skipped, each at most CONFIG_LINE_LIMIT bytes; empty
// when there is no file or no such section.
std::vector<std::string> read_section_entries(int kind);

// Cuts the line at its newline (and a CR just before it): 1 when one was
// found, 0 when the line holds none.
int strip_newline(char* line);

// The n-th (1-based) field of line, fields being runs of bytes between
// separators (runs of separators count as one), copied NUL-terminated into
// dest and cut to dest_size - 1 bytes. Only the first 127 bytes of the line
// are looked at. 1 on success, 0 when n < 1 or the line has fewer fields.
int config_field(char* dest, size_t dest_size, const char* line, const char* separators, int n);
