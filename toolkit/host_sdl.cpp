// The SDL2 backend: a 640 x 400 window scaled by a whole factor (RUFELI_SCALE,
// default 2) with nearest-neighbour scaling, redrawn only when the planes or
// the palette differ from what it showed last. Host keys become console bytes
// through the active key definitions, text from the input method arrives as
// CP932 bytes, the pointer is reported in screen pixels and is the host's own
// cursor. Closing the window is an orderly end with status 0.
//
// The only file that includes SDL. Uses the toolkit's display (planes,
// palette, RGBA conversion) and the backend-facing calls of host.h.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/settings.h"

namespace {

SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;
int scale = 2;

// What the window shows now, to skip redraws of an unchanged screen.
decltype(planes) shown_planes;
decltype(palette) shown_palette;
bool shown_valid;
uint32_t last_check_ms;
constexpr uint32_t CHECK_INTERVAL_MS = 15;

int pointer_x = 640, pointer_y = 400, left_down, right_down;

int scale_setting() {
    const char* text = settings_get(SETTING_SCALE);
    if (text == nullptr || *text == '\0') return 2;
    int value = std::atoi(text);
    return value >= 1 && value <= 8 ? value : 2;
}

void close_window() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

int sdl_open(char* why, size_t why_size) {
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
    scale = scale_setting();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    window = SDL_CreateWindow("ORNEKA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_W * scale,
                              SCREEN_H * scale, 0);
    if (window != nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer != nullptr) {
        SDL_RenderSetLogicalSize(renderer, SCREEN_W, SCREEN_H);
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, SCREEN_W,
                                    SCREEN_H);
    }
    if (texture == nullptr) {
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

// Host keys: Page Up/Down are ROLL UP/DOWN, End is HELP, Shift+Home the
// start of a field, Shift+F1-F10 the shifted function keys (undefined in the
// toolkit's table, so they give nothing); Ctrl+letter gives the control code.
void key_down(const SDL_Keysym& k) {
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

void report_pointer(int x, int y) {
    pointer_x = std::clamp(x, 0, SCREEN_W - 1);
    pointer_y = std::clamp(y, 0, SCREEN_H - 1);
    mouse_report(pointer_x, pointer_y, left_down, right_down);
}

void button(const SDL_MouseButtonEvent& b, int down) {
    if (b.button == SDL_BUTTON_LEFT) left_down = down;
    if (b.button == SDL_BUTTON_RIGHT) right_down = down;
    report_pointer(b.x, b.y);
}

// Takes the host events up to and including a button press: the rest wait
// for the next poll, so a quick click is seen down by one poll and never
// lost between two.
void sdl_pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_QUIT: host_end(0);
        case SDL_KEYDOWN: key_down(e.key.keysym); break;
        case SDL_TEXTINPUT: console_push_utf8(e.text.text); break;
        case SDL_MOUSEMOTION: report_pointer(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN: button(e.button, 1); return;
        case SDL_MOUSEBUTTONUP: button(e.button, 0); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) shown_valid = false;
            break;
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
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

// Parking the pointer off the screen leaves the user's pointer where it is.
void sdl_mouse_move(int x, int y) {
    if (window == nullptr || x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) return;
    SDL_WarpMouseInWindow(window, x * scale, y * scale);
}

void sdl_mouse_show(int shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void sdl_beep() {
    // No audio device is opened for a bell; the terminal bell is the host's.
    std::fputs("\a", stderr);
}

}  // namespace

HostBackend host_sdl = {
    "sdl", sdl_open, sdl_close, sdl_pump, sdl_wait, sdl_present, sdl_mouse_move, sdl_mouse_show, sdl_beep,
};
