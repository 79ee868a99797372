// The environment variables the program, its tools and the batch tool read,
// in one table: each with its name, what it means and its default in words.
// The program's own settings are those of the README's settings tables (a
// test holds the two together); the system's and libraries' variables the
// program looks at (PATH, SDL_VIDEODRIVER) are in the table too, marked as
// such, so that every look-up goes through here. Each reader still parses
// its value and applies its default itself.
//
// Uses only the C library's getenv and includes nothing of ours: it is a
// library of its own, without SDL, that every folder above the engine may use.
#pragma once

#include <array>
#include <cstddef>

enum Setting : int {
    SETTING_CFG,
    SETTING_VIDEO,
    SETTING_SCALE,
    SETTING_SCRIPT,
    SETTING_ANK_FONT,
    SETTING_KANJI_FONT,
    SETTING_SHELL,
    SETTING_COM,
    SETTING_RS232C,
    SETTING_DIAL,
    SETTING_TICK_US,
    SETTING_PRN,
    SETTING_PAPER,
    SETTING_PRN_FONT,
    SETTING_DOCUMENTS,
    SETTING_PATH,
    SETTING_SDL_VIDEODRIVER,
    SETTING_HOME,
    SETTING_COUNT
};

// Whose variable it is: the program's own (in the README's tables) or the
// system's, which the program only reads.
enum SettingOwner : int { SETTING_PROGRAM, SETTING_SYSTEM };

struct SettingInfo {
    Setting id;
    const char* name;
    SettingOwner owner;
    const char* meaning;
    const char* default_text;
};

inline constexpr std::array<SettingInfo, SETTING_COUNT> SETTINGS = {{
    {SETTING_CFG, "RUFELI_CFG", SETTING_PROGRAM, "folder of the configuration file rufeli.cfg", "the current directory"},
    {SETTING_VIDEO, "RUFELI_VIDEO", SETTING_PROGRAM, "sdl (a window) or headless (a script)", "sdl"},
    {SETTING_SCALE, "RUFELI_SCALE", SETTING_PROGRAM, "integer scale of the 640 x 400 window, 1-8",
     "the largest that fits the screen"},
    {SETTING_SCRIPT, "RUFELI_SCRIPT", SETTING_PROGRAM, "the headless input script", "none"},
    {SETTING_ANK_FONT, "RUFELI_ANK_FONT", SETTING_PROGRAM, "the 8 x 16 half-width PCF font",
     "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz"},
    {SETTING_KANJI_FONT, "RUFELI_KANJI_FONT", SETTING_PROGRAM, "the 16 x 16 full-width PCF font",
     "/usr/share/fonts/X11/misc/shnmk16.pcf.gz"},
    {SETTING_SHELL, "SHELL", SETTING_PROGRAM, "the DOS shell's command shell, when an absolute path", "/bin/sh"},
    {SETTING_COM, "RUFELI_COM", SETTING_PROGRAM, "the serial device of the modem", "/dev/ttyS0"},
    {SETTING_RS232C, "RS232C", SETTING_PROGRAM, "the modem's line settings, e.g. 9600,8,N,1,NONE,ON",
     "300,8,N,1,NONE,ON"},
    {SETTING_DIAL, "RUFELI_DIAL", SETTING_PROGRAM, "tel: hand the number to the desktop as a tel: link", "the modem"},
    {SETTING_TICK_US, "RUFELI_TICK_US", SETTING_PROGRAM, "microseconds per tick of the dialler's clock", "10000"},
    {SETTING_PRN, "RUFELI_PRN", SETTING_PROGRAM, "where printouts go: a file, |COMMAND, pdf:FILE or pdf:|COMMAND",
     "a PDF to the default CUPS queue, else a new PDF file"},
    {SETTING_PAPER, "RUFELI_PAPER", SETTING_PROGRAM, "the PDF's paper: a4, letter or form", "a4"},
    {SETTING_PRN_FONT, "RUFELI_PRN_FONT", SETTING_PROGRAM, "the PDF's outline font file with the Japanese characters",
     "IPA Mincho"},
    {SETTING_DOCUMENTS, "RUFELI_DOCUMENTS", SETTING_PROGRAM,
     "folder for printouts saved as PDF and for exchange files named without a folder", "the current directory"},
    {SETTING_PATH, "PATH", SETTING_SYSTEM, "folders searched for lp, lpstat, xdg-open and the DOS shell's commands",
     "/usr/bin:/bin"},
    {SETTING_SDL_VIDEODRIVER, "SDL_VIDEODRIVER", SETTING_SYSTEM,
     "SDL's display driver; when set, a window on a driver that shows nothing is taken as asked for", "unset"},
    {SETTING_HOME, "HOME", SETTING_SYSTEM, "the user's home folder, where the sync looks for ~/.netrc", "no .netrc"},
}};

constexpr bool settings_in_order() {
    for (size_t i = 0; i < SETTINGS.size(); ++i)
        if (SETTINGS[i].id != static_cast<int>(i)) return false;
    return true;
}
static_assert(settings_in_order(), "SETTINGS is indexed by Setting");

// The variable's value as the environment holds it; nullptr when unset.
const char* settings_get(Setting setting);
