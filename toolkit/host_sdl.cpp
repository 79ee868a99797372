// The SDL2 backend: a resizable window that starts at the largest whole
// scale of 640 x 400 that fits the desktop's usable area (RUFELI_SCALE
// overrides), the picture drawn at the window's pixel size (HiDPI included),
// as large as fits and centred on black: a whole-number scale stays sharp
// (nearest neighbour); between two whole numbers the next smaller whole
// scale is smoothed up to fit. F11 and Alt+Return switch full screen. The
// screen is redrawn only when the planes or the palette differ from what it
// showed last. Host keys become console bytes through the active key
// definitions, text from the input method arrives as CP932 bytes, the
// pointer is reported in screen pixels and is the host's own cursor. The
// window's close button is a close request (host.h); the window carries the
// desktop entry's name as its class and the installed icon.
//
// The only file that includes SDL. Uses the toolkit's display (planes,
// palette, RGBA conversion), the PNG reader for the icon and the
// backend-facing calls of host.h.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/png_read.h"
#include "toolkit/settings.h"

namespace {

// The desktop entry's name: docks tie the window to its launcher by it.
constexpr const char* APP_ID = "org.orneka.orneka";
constexpr int SCALE_MAX = 8;
// Room kept above the window for the frame the window manager puts around it.
constexpr int TITLE_BAR_ALLOWANCE = 40;

SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;  // the 640 x 400 picture
SDL_Texture* sharp;    // the picture at a whole scale, smoothed from there
int sharp_scale;
SDL_Rect picture{0, 0, SCREEN_W, SCREEN_H};  // where the picture goes, in renderer pixels

// What the window shows now, to skip redraws of an unchanged screen.
decltype(planes) shown_planes;
decltype(palette) shown_palette;
bool shown_valid;
uint32_t last_check_ms;
constexpr uint32_t CHECK_INTERVAL_MS = 15;

int pointer_x = 640, pointer_y = 400, left_down, right_down;

// RUFELI_SCALE when it is a whole number from 1 to 8; 0 when unset or bad
// (a bad value is reported, and the scale that fits is taken).
int scale_setting() {
    const char* text = settings_get(SETTING_SCALE);
    if (text == nullptr || *text == '\0') return 0;
    std::string_view s(text);
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && end == s.data() + s.size() && value >= 1 && value <= SCALE_MAX) return value;
    std::fprintf(stderr, "RUFELI_SCALE=%s: not a whole number from 1 to %d; the scale that fits the screen is used\n",
                 text, SCALE_MAX);
    return 0;
}

// The largest whole scale whose window, frame included, fits the usable
// area; at least 1.
int scale_that_fits(const SDL_Rect& usable) {
    return std::max(1, std::min(usable.w / SCREEN_W, (usable.h - TITLE_BAR_ALLOWANCE) / SCREEN_H));
}

SDL_Rect usable_area() {
    SDL_Rect usable{0, 0, SCREEN_W, SCREEN_H};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    return usable;
}

// The installed icon (share/icons beside bin/), or the one drawn into a
// build folder beside the program.
void set_window_icon() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    std::string folder(exe, size_t(n));
    folder.erase(folder.rfind('/') + 1);
    RgbaImage icon;
    if (!png_read_rgba((folder + "../share/icons/hicolor/48x48/apps/orneka.png").c_str(), &icon) &&
        !png_read_rgba((folder + "icons/48x48/orneka.png").c_str(), &icon))
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

void close_window() {
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    sharp = texture = nullptr;
    sharp_scale = 0;
    renderer = nullptr;
    window = nullptr;
}

// The class and app id the desktop sees, unless the user set them.
void name_the_window() {
    setenv("SDL_VIDEO_X11_WMCLASS", APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", APP_ID, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "ORNEKA");
    // The program takes SIGTERM, SIGHUP and SIGINT itself (host_signals.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool create_window() {
    SDL_Rect usable = usable_area();
    int scale = scale_setting();
    if (scale == 0) scale = scale_that_fits(usable);
    int w = SCREEN_W * scale, h = SCREEN_H * scale;
    int x = usable.w > w ? usable.x + (usable.w - w) / 2 : usable.x;
    int y = usable.h > h + TITLE_BAR_ALLOWANCE ? usable.y + (usable.h - h + TITLE_BAR_ALLOWANCE) / 2 : usable.y;
    window = SDL_CreateWindow("ORNEKA", x, y, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return false;
    SDL_SetWindowMinimumSize(window, SCREEN_W / 2, SCREEN_H / 2);
    set_window_icon();
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return false;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, SCREEN_W, SCREEN_H);
    if (texture == nullptr) return false;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return true;
}

int sdl_open(char* why, size_t why_size) {
    name_the_window();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(why, why_size, "cannot open the display: %s", SDL_GetError());
        return 0;
    }
    // With no display SDL falls back to drawing nowhere; that is no window
    // for a person, unless such a driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && settings_get(SETTING_SDL_VIDEODRIVER) == nullptr) {
        std::snprintf(why, why_size, "cannot open the display: no X11 or Wayland display");
        SDL_Quit();
        return 0;
    }
    if (!create_window()) {
        std::snprintf(why, why_size, "cannot open the window: %s", SDL_GetError());
        close_window();
        SDL_Quit();
        return 0;
    }
    SDL_StartTextInput();
    shown_valid = false;
    return 1;
}

void sdl_close() {
    SDL_StopTextInput();
    close_window();
    SDL_Quit();
}

void toggle_full_screen() {
    bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    shown_valid = false;
}

// Host keys: Page Up/Down are ROLL UP/DOWN, End is HELP, Shift+Home the
// start of a field, Shift+F1-F10 the shifted function keys (undefined in the
// toolkit's table, so they give nothing); Ctrl+letter gives the control code.
// F11 and Alt+Return belong to the window: full screen on and off.
void key_down(const SDL_Keysym& k) {
    if (k.sym == SDLK_F11 || (k.sym == SDLK_RETURN && (k.mod & KMOD_ALT) != 0)) {
        toggle_full_screen();
        return;
    }
    if ((k.mod & KMOD_CTRL) != 0 && k.sym >= SDLK_a && k.sym <= SDLK_z) {
        uint8_t code = uint8_t(k.sym - SDLK_a + 1);
        console_push_bytes(&code, 1);
        return;
    }
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) {
        int first = (k.mod & KMOD_SHIFT) != 0 ? HK_SHIFT_F1 : HK_F1;
        console_push_key(HostKey(first + (k.sym - SDLK_F1)));
        return;
    }
    switch (k.sym) {
    case SDLK_ESCAPE: console_push_key(HK_ESC); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: console_push_key(HK_RETURN); break;
    case SDLK_BACKSPACE: console_push_key(HK_BS); break;
    case SDLK_TAB: console_push_key(HK_TAB); break;
    case SDLK_INSERT: console_push_key(HK_INS); break;
    case SDLK_DELETE: console_push_key(HK_DEL); break;
    case SDLK_UP: console_push_key(HK_UP); break;
    case SDLK_DOWN: console_push_key(HK_DOWN); break;
    case SDLK_LEFT: console_push_key(HK_LEFT); break;
    case SDLK_RIGHT: console_push_key(HK_RIGHT); break;
    case SDLK_HOME: console_push_key((k.mod & KMOD_SHIFT) != 0 ? HK_SHIFT_HOME : HK_HOME); break;
    case SDLK_END: console_push_key(HK_HELP); break;
    case SDLK_PAGEUP: console_push_key(HK_ROLLUP); break;
    case SDLK_PAGEDOWN: console_push_key(HK_ROLLDOWN); break;
    default: break;
    }
}

// Renderer pixels per window point: above 1 on a HiDPI desktop.
void pixel_ratio(double* rx, double* ry) {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &pw, &ph);
    *rx = ww > 0 ? double(pw) / ww : 1.0;
    *ry = wh > 0 ? double(ph) / wh : 1.0;
}

// Where the picture goes in an output of w x h pixels: as large as fits,
// the aspect kept, centred.
SDL_Rect picture_rect(int w, int h) {
    SDL_Rect r{0, 0, SCREEN_W, SCREEN_H};
    if (long(w) * SCREEN_H <= long(h) * SCREEN_W) {
        r.w = std::max(1, w);
        r.h = std::max(1, int(long(w) * SCREEN_H / SCREEN_W));
    } else {
        r.h = std::max(1, h);
        r.w = std::max(1, int(long(h) * SCREEN_W / SCREEN_H));
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// A window position (points) as a screen pixel, and back.
void window_to_screen(int x, int y, int* sx, int* sy) {
    double rx = 1, ry = 1;
    pixel_ratio(&rx, &ry);
    *sx = picture.w > 0 ? int((x * rx - picture.x) * SCREEN_W / picture.w) : x;
    *sy = picture.h > 0 ? int((y * ry - picture.y) * SCREEN_H / picture.h) : y;
}

void screen_to_window(int sx, int sy, int* x, int* y) {
    double rx = 1, ry = 1;
    pixel_ratio(&rx, &ry);
    *x = int((picture.x + (sx + 0.5) * picture.w / SCREEN_W) / rx);
    *y = int((picture.y + (sy + 0.5) * picture.h / SCREEN_H) / ry);
}

void report_pointer(int x, int y) {
    int sx = x, sy = y;
    window_to_screen(x, y, &sx, &sy);
    pointer_x = std::clamp(sx, 0, SCREEN_W - 1);
    pointer_y = std::clamp(sy, 0, SCREEN_H - 1);
    mouse_report(pointer_x, pointer_y, left_down, right_down);
}

void button(const SDL_MouseButtonEvent& b, int down) {
    if (b.button == SDL_BUTTON_LEFT) left_down = down;
    if (b.button == SDL_BUTTON_RIGHT) right_down = down;
    report_pointer(b.x, b.y);
}

// The picture's place for the window's size now, so that the pointer maps
// right before the next redraw.
void place_picture() {
    int w = SCREEN_W, h = SCREEN_H;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    picture = picture_rect(w, h);
}

void window_event(const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: shown_valid = false; break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        place_picture();
        shown_valid = false;
        break;
    default: break;
    }
}

// Takes the host events up to and including a button press: the rest wait
// for the next poll, so a quick click is seen down by one poll and never
// lost between two.
void sdl_pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_QUIT: host_close_request(); break;  // the close button of the only window
        case SDL_DROPFILE:
            host_drop_file(e.drop.file);
            SDL_free(e.drop.file);
            break;
        case SDL_KEYDOWN: key_down(e.key.keysym); break;
        case SDL_TEXTINPUT: console_push_utf8(e.text.text); break;
        case SDL_MOUSEMOTION: report_pointer(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN: button(e.button, 1); return;
        case SDL_MOUSEBUTTONUP: button(e.button, 0); break;
        case SDL_WINDOWEVENT: window_event(e.window); break;
        default: break;
        }
    }
}

void sdl_wait(int ms) { SDL_WaitEventTimeout(nullptr, ms); }

bool screen_changed() {
    if (shown_valid && shown_planes == planes && shown_palette == palette) return false;
    shown_planes = planes;
    shown_palette = palette;
    shown_valid = true;
    return true;
}

// The picture at `scale` times its size, from which it is smoothed to the
// size that fits; null when the renderer cannot draw into a texture.
SDL_Texture* sharp_texture(int scale) {
    if (sharp != nullptr && sharp_scale == scale) return sharp;
    if (sharp != nullptr) SDL_DestroyTexture(sharp);
    sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, SCREEN_W * scale,
                              SCREEN_H * scale);
    sharp_scale = sharp != nullptr ? scale : 0;
    if (sharp != nullptr) SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
    return sharp;
}

void draw_picture() {
    place_picture();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int whole = std::max(1, picture.w / SCREEN_W);
    SDL_Texture* smoothed = picture.w == SCREEN_W * whole ? nullptr : sharp_texture(whole);
    if (smoothed != nullptr && SDL_SetRenderTarget(renderer, smoothed) == 0) {
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, smoothed, nullptr, &picture);
    } else {
        SDL_RenderCopy(renderer, texture, nullptr, &picture);
    }
    SDL_RenderPresent(renderer);
}

// Looks at the screen at most once per interval; converts and shows it only
// when it changed.
void sdl_present() {
    if (renderer == nullptr) return;
    uint32_t now = SDL_GetTicks();
    if (shown_valid && now - last_check_ms < CHECK_INTERVAL_MS) return;
    last_check_ms = now;
    if (!screen_changed()) return;
    static std::array<uint8_t, SCREEN_W * SCREEN_H * 4> rgba;
    display_to_rgba(rgba.data());
    SDL_UpdateTexture(texture, nullptr, rgba.data(), SCREEN_W * 4);
    draw_picture();
}

// Parking the pointer off the screen leaves the user's pointer where it is.
void sdl_mouse_move(int x, int y) {
    if (window == nullptr || x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) return;
    int wx = x, wy = y;
    screen_to_window(x, y, &wx, &wy);
    SDL_WarpMouseInWindow(window, wx, wy);
}

void sdl_mouse_show(int shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void sdl_beep() {
    // No audio device is opened for a bell; the terminal bell is the host's.
    std::fputs("\a", stderr);
}

void sdl_clipboard_set(const char* utf8) {
    if (SDL_SetClipboardText(utf8) != 0) std::fprintf(stderr, "cannot copy to the clipboard: %s\n", SDL_GetError());
}

void sdl_notify_refusal(const char* utf8) { SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ORNEKA", utf8, nullptr); }

}  // namespace

HostBackend host_sdl = {
    "sdl",         sdl_open,       sdl_close,      sdl_pump, sdl_wait, sdl_present, sdl_mouse_move,
    sdl_mouse_show, sdl_beep, sdl_clipboard_set, sdl_notify_refusal,
};
