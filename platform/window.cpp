#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace plat {

struct DeviceContext {
    Window* window;
};

struct Window {
    enum Kind { Host, Region, Virtual } kind;
    WindowProc proc;
    Window* owner;
    Window* host;    // regions: the host they sit in; hosts: themselves
    SDL_Window* sdl; // hosts only
    uint32_t sdl_id;
    Rect rect; // regions: in host client coordinates; virtual windows: on the desktop
    int client_width;
    int client_height;
    Rect content; // hosts: the area that shows the picture
    Window* surround;
    std::vector<Window*> regions;
    int shown;
    int full_screen;
    DeviceContext dc;
};

struct AcceleratorTable {
    std::vector<AcceleratorEntry> entries;
};

namespace {

// A queued item is a message, or a cursor move that the UI thread carries out when it takes
// it and that then becomes a MsgMouseMove.
struct Queued {
    Message message;
    uint64_t serial; // the order it was queued in, from 1
    int warp;
    Window* warp_host;
    int warp_x;
    int warp_y;
};

std::atomic<int> g_ready{0};
std::atomic<int> g_headless{0};
std::thread::id g_ui_thread;
uint32_t g_wake_event_type = 0;

// Windows live for the whole run; geometry is read from other threads under this mutex.
std::mutex g_state_mutex;
std::vector<std::unique_ptr<Window>> g_windows;
Window* g_active = nullptr;
// Set when one of our hosts lost the input focus and none of them has gained it since: another
// program's window has it, so no window of ours is active, whatever was last activated.
bool g_focus_elsewhere = false;
Window* g_focus_host = nullptr; // the host SDL last reported the focus in, while it holds it
Window* g_mouse_host = nullptr;
int g_mouse_x = 0; // host client coordinates
int g_mouse_y = 0;
uint32_t g_mouse_buttons = 0; // ButtonFlagLeft / ButtonFlagRight as last seen

std::mutex g_queue_mutex;
std::condition_variable g_queue_cv;
std::deque<Queued> g_queue;

// How many boxes are open on the UI thread (they nest). The UI thread alone touches it.
int g_modal_depth = 0;
ModalMessageHandler g_modal_handler = nullptr;

// The cursor is only shown, hidden and shaped on the UI thread.
int g_cursor_count = 0;
std::atomic<uint32_t> g_cursor_shape{CursorArrow};
SDL_Cursor* g_arrow_cursor = nullptr;
SDL_Cursor* g_wait_cursor = nullptr;
SDL_Cursor* g_hand_cursor = nullptr;

Window* host_of(Window* window) {
    if (!window)
        return nullptr;
    return window->kind == Window::Region ? window->host : window;
}

Window* find_host_by_sdl_id(uint32_t id) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    for (auto& w : g_windows)
        if (w->kind == Window::Host && w->sdl_id == id)
            return w.get();
    return nullptr;
}

Window* first_host() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    for (auto& w : g_windows)
        if (w->kind == Window::Host)
            return w.get();
    return nullptr;
}

bool point_inside(const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Which window gets mouse input at (x, y) of the host's client area, and where it is in that
// window's client coordinates. Caller holds g_state_mutex.
Window* route_locked(Window* host, int x, int y, int* cx, int* cy) {
    for (Window* region : host->regions) {
        if (region->shown && point_inside(region->rect, x, y)) {
            *cx = x - region->rect.left;
            *cy = y - region->rect.top;
            return region;
        }
    }
    if (host->surround && !point_inside(host->content, x, y)) {
        *cx = x;
        *cy = y;
        return host->surround;
    }
    *cx = x - host->content.left;
    *cy = y - host->content.top;
    return host;
}

// Host client coordinates of a point given in the window's client coordinates.
void to_host_locked(Window* window, int x, int y, int* hx, int* hy) {
    if (window->kind == Window::Region) {
        *hx = x + window->rect.left;
        *hy = y + window->rect.top;
    } else {
        *hx = x + window->content.left;
        *hy = y + window->content.top;
    }
}

uint64_t g_last_serial = 0;

// Caller holds g_queue_mutex.
void push_locked(Queued q, bool front) {
    q.serial = ++g_last_serial;
    if (front)
        g_queue.push_front(q);
    else
        g_queue.push_back(q);
}

void enqueue_locked(const Message& m, bool front) {
    Queued q{};
    q.message = m;
    push_locked(q, front);
}

void enqueue(Window* window, uint32_t message, uint64_t wparam, int64_t lparam,
             uint32_t modifiers = 0, uint32_t character = 0) {
    Message m{window, message, wparam, lparam, TimeMs(), modifiers, character};
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    enqueue_locked(m, false);
}

// One wake-up event in SDL's queue is enough however many messages were posted meanwhile.
std::atomic<int> g_wake_pending{0};

void wake_sdl_wait() {
    if (!g_ready.load() || g_wake_pending.exchange(1))
        return;
    SDL_Event e{};
    e.type = g_wake_event_type;
    if (SDL_PushEvent(&e) != 1)
        g_wake_pending = 0;
}

uint32_t key_from_sdl(SDL_Keycode k) {
    if (k >= 'a' && k <= 'z')
        return static_cast<uint32_t>(k - 'a' + 'A');
    if (k >= '0' && k <= '9')
        return static_cast<uint32_t>(k);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return KeyF1 + static_cast<uint32_t>(k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE:
        return KeyBackspace;
    case SDLK_TAB:
        return KeyTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KeyEnter;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return KeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return KeyCtrl;
    case SDLK_LALT:
    case SDLK_RALT:
        return KeyAlt;
    case SDLK_PAUSE:
        return KeyPause;
    case SDLK_ESCAPE:
        return KeyEscape;
    case SDLK_SPACE:
        return KeySpace;
    case SDLK_PAGEUP:
        return KeyPageUp;
    case SDLK_PAGEDOWN:
        return KeyPageDown;
    case SDLK_END:
        return KeyEnd;
    case SDLK_HOME:
        return KeyHome;
    case SDLK_LEFT:
        return KeyLeft;
    case SDLK_UP:
        return KeyUp;
    case SDLK_RIGHT:
        return KeyRight;
    case SDLK_DOWN:
        return KeyDown;
    case SDLK_INSERT:
        return KeyInsert;
    case SDLK_DELETE:
        return KeyDelete;
    case SDLK_SEMICOLON:
        return 0xBA;
    case SDLK_EQUALS:
        return 0xBB;
    case SDLK_COMMA:
        return 0xBC;
    case SDLK_MINUS:
        return 0xBD;
    case SDLK_PERIOD:
        return 0xBE;
    case SDLK_SLASH:
        return 0xBF;
    case SDLK_BACKQUOTE:
        return 0xC0;
    case SDLK_LEFTBRACKET:
        return 0xDB;
    case SDLK_BACKSLASH:
        return 0xDC;
    case SDLK_RIGHTBRACKET:
        return 0xDD;
    case SDLK_QUOTE:
        return 0xDE;
    default:
        return 0;
    }
}

SDL_Keycode sdl_from_key(uint32_t key) {
    if (key >= 'A' && key <= 'Z')
        return static_cast<SDL_Keycode>(key - 'A' + 'a');
    if (key >= '0' && key <= '9')
        return static_cast<SDL_Keycode>(key);
    if (key >= KeyF1 && key < KeyF1 + 12)
        return static_cast<SDL_Keycode>(SDLK_F1 + (key - KeyF1));
    static const SDL_Keycode candidates[] = {
        SDLK_BACKSPACE, SDLK_TAB,         SDLK_RETURN,    SDLK_LSHIFT,       SDLK_LCTRL,
        SDLK_LALT,      SDLK_PAUSE,       SDLK_ESCAPE,    SDLK_SPACE,        SDLK_PAGEUP,
        SDLK_PAGEDOWN,  SDLK_END,         SDLK_HOME,      SDLK_LEFT,         SDLK_UP,
        SDLK_RIGHT,     SDLK_DOWN,        SDLK_INSERT,    SDLK_DELETE,       SDLK_SEMICOLON,
        SDLK_EQUALS,    SDLK_COMMA,       SDLK_MINUS,     SDLK_PERIOD,       SDLK_SLASH,
        SDLK_BACKQUOTE, SDLK_LEFTBRACKET, SDLK_BACKSLASH, SDLK_RIGHTBRACKET, SDLK_QUOTE};
    for (SDL_Keycode k : candidates)
        if (key_from_sdl(k) == key)
            return k;
    return SDLK_UNKNOWN;
}

// Our modifier flags, the SDL masks they are read from, and the key injection writes.
struct ModifierMap {
    uint32_t flag;
    uint16_t read_mask;
    uint16_t write_bit;
};
constexpr ModifierMap kModifiers[] = {{ModShift, KMOD_SHIFT, KMOD_LSHIFT},
                                      {ModCtrl, KMOD_CTRL, KMOD_LCTRL},
                                      {ModAlt, KMOD_ALT, KMOD_LALT}};

uint32_t modifiers_from_sdl(uint16_t mod) {
    uint32_t m = 0;
    for (const ModifierMap& map : kModifiers)
        if (mod & map.read_mask)
            m |= map.flag;
    return m;
}

uint16_t sdl_from_modifiers(uint32_t m) {
    uint16_t mod = 0;
    for (const ModifierMap& map : kModifiers)
        if (m & map.flag)
            mod |= map.write_bit;
    return mod;
}

uint64_t mouse_flags(uint32_t buttons) {
    uint64_t flags = buttons;
    uint32_t m = modifiers_from_sdl(static_cast<uint16_t>(SDL_GetModState()));
    if (m & ModShift)
        flags |= ButtonFlagShift;
    if (m & ModCtrl)
        flags |= ButtonFlagControl;
    return flags;
}

// Queues the mouse message for a point of the host's client area.
void queue_mouse(Window* host, uint32_t message, int x, int y, uint32_t buttons, bool front) {
    Window* target;
    int cx, cy;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        g_mouse_host = host;
        g_mouse_x = x;
        g_mouse_y = y;
        g_mouse_buttons = buttons;
        target = route_locked(host, x, y, &cx, &cy);
    }
    Message m{target, message, mouse_flags(buttons), PackPoint(cx, cy), TimeMs(), 0, 0};
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    enqueue_locked(m, front);
}

void queue_to_host_and_regions(Window* host, uint32_t message) {
    std::vector<Window*> regions;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        regions = host->regions;
    }
    enqueue(host, message, 0, 0);
    for (Window* r : regions)
        enqueue(r, message, 0, 0);
}

uint32_t buttons_from_sdl_state(uint32_t state) {
    uint32_t b = 0;
    if (state & SDL_BUTTON_LMASK)
        b |= ButtonFlagLeft;
    if (state & SDL_BUTTON_RMASK)
        b |= ButtonFlagRight;
    return b;
}

// The host got the input focus: it becomes the active window unless the active window already
// lies inside it (one of its regions). True when that is news: the host did not hold the focus.
bool take_focus(Window* host) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    const bool held = g_focus_host == host && !g_focus_elsewhere;
    g_focus_host = host;
    g_focus_elsewhere = false;
    if (host_of(g_active) != host)
        g_active = host;
    return !held;
}

bool holds_focus(Window* host) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return g_focus_host == host && !g_focus_elsewhere;
}

bool window_manager_runs(SDL_Window* window);

// A press on a host that does not hold the focus activates it, as a click activates a window on
// the player's system: the host is raised and takes the focus, and its procedure hears that it
// is active before it hears of the press. A window manager does that itself (the focus is its
// business, and it may have reasons to refuse it); without one nobody would, and the window
// would stay inactive for good once another program's window took the focus and went. A box of
// the UI thread in front of the host keeps the keyboard: the press is not the host's.
void activate_on_press(Window* host) {
    if (g_headless.load() || holds_focus(host) || g_modal_depth > 0)
        return;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        if (!host->shown)
            return;
    }
    if (window_manager_runs(host->sdl))
        return;
    SDL_RaiseWindow(host->sdl);
    if (SDL_SetWindowInputFocus(host->sdl) != 0)
        return;
    if (take_focus(host))
        enqueue(host, MsgActivate, 1, 0);
}

// The host lost the input focus; true when it held it. A loss reported after another host of
// ours already gained the focus changes nothing.
bool lose_focus(Window* host) {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (g_focus_elsewhere)
        return false;
    if (g_focus_host ? g_focus_host != host : host_of(g_active) != host)
        return false;
    g_focus_host = nullptr;
    g_focus_elsewhere = true;
    return true;
}

// Turns one SDL event into messages at the end of the queue.
void translate_sdl_event(const SDL_Event& e) {
    if (e.type == g_wake_event_type) {
        g_wake_pending = 0;
        return;
    }
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Window* host = find_host_by_sdl_id(e.key.windowID);
        if (!host)
            host = first_host();
        uint32_t key = key_from_sdl(e.key.keysym.sym);
        if (!host || key == 0)
            return;
        uint32_t mods = modifiers_from_sdl(e.key.keysym.mod);
        bool down = e.type == SDL_KEYDOWN;
        // A modifier's own press counts as held, as the system's key state would say.
        if (down && key == KeyShift)
            mods |= ModShift;
        if (down && key == KeyCtrl)
            mods |= ModCtrl;
        if (down && key == KeyAlt)
            mods |= ModAlt;
        uint32_t character = 0;
        if (down) {
            // SDL reports the typed text as a separate event right behind the key press;
            // it belongs to the press so that an accelerator can swallow both.
            SDL_Event next;
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                next.type == SDL_TEXTINPUT) {
                SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                unsigned char c = static_cast<unsigned char>(next.text.text[0]);
                if (c >= 0x20 && c < 0x7F && next.text.text[1] == 0)
                    character = c;
            }
        }
        int64_t lparam = 1;
        if (down && e.key.repeat)
            lparam |= int64_t{1} << 30;
        if (!down)
            lparam |= (int64_t{1} << 30) | (int64_t{1} << 31);
        enqueue(host, down ? MsgKeyDown : MsgKeyUp, key, lparam, mods, character);
        return;
    }
    case SDL_TEXTINPUT: {
        // Text without its key press (input methods): plain ASCII characters only.
        Window* host = find_host_by_sdl_id(e.text.windowID);
        if (!host)
            host = first_host();
        if (!host)
            return;
        for (const char* p = e.text.text; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c < 0x7F)
                enqueue(host, MsgChar, c, 1);
        }
        return;
    }
    case SDL_MOUSEMOTION: {
        Window* host = find_host_by_sdl_id(e.motion.windowID);
        if (!host)
            return;
        queue_mouse(host, MsgMouseMove, e.motion.x, e.motion.y,
                    buttons_from_sdl_state(e.motion.state), false);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        Window* host = find_host_by_sdl_id(e.button.windowID);
        if (!host)
            return;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        uint32_t flag;
        uint32_t message;
        if (e.button.button == SDL_BUTTON_LEFT) {
            flag = ButtonFlagLeft;
            message = down ? MsgLButtonDown : MsgLButtonUp;
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
            flag = ButtonFlagRight;
            message = down ? MsgRButtonDown : MsgRButtonUp;
        } else {
            return;
        }
        uint32_t buttons;
        {
            std::lock_guard<std::mutex> lock(g_state_mutex);
            buttons = down ? (g_mouse_buttons | flag) : (g_mouse_buttons & ~flag);
        }
        if (down)
            activate_on_press(host);
        queue_mouse(host, message, e.button.x, e.button.y, buttons, false);
        return;
    }
    case SDL_MOUSEWHEEL: {
        Window* host = find_host_by_sdl_id(e.wheel.windowID);
        if (!host)
            return;
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (notches == 0)
            return;
        int x, y;
        uint32_t buttons;
        {
            std::lock_guard<std::mutex> lock(g_state_mutex);
            x = g_mouse_x;
            y = g_mouse_y;
            buttons = g_mouse_buttons;
        }
        int delta = std::clamp(notches * WheelDelta, -32768, 32767);
        uint64_t wparam = (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) |
                          (mouse_flags(buttons) & 0xFFFF);
        enqueue(host, MsgMouseWheel, wparam, PackPoint(x, y));
        return;
    }
    case SDL_WINDOWEVENT: {
        Window* host = find_host_by_sdl_id(e.window.windowID);
        if (!host)
            return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            queue_to_host_and_regions(host, MsgPaint);
            return;
        case SDL_WINDOWEVENT_MOVED:
            enqueue(host, MsgMove, 0, PackPoint(e.window.data1, e.window.data2));
            return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // A focus the host took on a press is heard of once, when it took it.
            if (take_focus(host))
                enqueue(host, MsgActivate, 1, 0);
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            lose_focus(host);
            enqueue(host, MsgActivate, 0, 0);
            return;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            // A hidden or minimised window is not active; its procedure hears so at once, ahead
            // of the focus loss the platform may report after it.
            if (lose_focus(host))
                enqueue(host, MsgActivate, 0, 0);
            return;
        case SDL_WINDOWEVENT_CLOSE:
            enqueue(host, MsgClose, 0, 0);
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            std::lock_guard<std::mutex> lock(g_state_mutex);
            host->client_width = e.window.data1;
            host->client_height = e.window.data2;
            return;
        }
        default:
            return;
        }
    }
    default:
        return;
    }
}

void pump_sdl() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        translate_sdl_event(e);
}

// Carries out a cursor move on the UI thread and makes its mouse message.
Message carry_out_warp(const Queued& q) {
    Window* host = q.warp_host;
    if (g_ready.load() && host->sdl && !g_headless.load())
        SDL_WarpMouseInWindow(host->sdl, q.warp_x, q.warp_y);
    Window* target;
    int cx, cy;
    uint32_t buttons;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        target = route_locked(host, q.warp_x, q.warp_y, &cx, &cy);
        buttons = g_mouse_buttons;
    }
    return Message{target, MsgMouseMove, mouse_flags(buttons), PackPoint(cx, cy), TimeMs(), 0, 0};
}

bool pop_queued(Message* out) {
    Queued q;
    {
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        if (g_queue.empty())
            return false;
        q = g_queue.front();
        g_queue.pop_front();
    }
    *out = q.warp ? carry_out_warp(q) : q.message;
    return true;
}

Window* new_window(Window::Kind kind, WindowProc proc) {
    auto w = std::make_unique<Window>();
    w->kind = kind;
    w->proc = proc;
    w->dc.window = w.get();
    Window* raw = w.get();
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_windows.push_back(std::move(w));
    return raw;
}

SDL_Cursor* system_cursor(uint32_t shape) {
    SDL_Cursor** slot = shape == CursorWait   ? &g_wait_cursor
                        : shape == CursorHand ? &g_hand_cursor
                                              : &g_arrow_cursor;
    if (!*slot)
        *slot = SDL_CreateSystemCursor(shape == CursorWait   ? SDL_SYSTEM_CURSOR_WAIT
                                       : shape == CursorHand ? SDL_SYSTEM_CURSOR_HAND
                                                             : SDL_SYSTEM_CURSOR_ARROW);
    return *slot;
}

SDL_Event key_event(Window* host, uint32_t key, int down, uint32_t modifiers) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = host->sdl_id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_Keycode sym = sdl_from_key(key);
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = sdl_from_modifiers(modifiers);
    return e;
}

} // namespace

int InitWindowing() {
    if (g_ready.load())
        return 1;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The game never inhibits the screen saver; leaving it alone also keeps SDL off D-Bus.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return 0;
    g_wake_event_type = SDL_RegisterEvents(1);
    if (g_wake_event_type == static_cast<uint32_t>(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 0;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    g_headless.store(
        driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) ? 1
                                                                                               : 0);
    SDL_StartTextInput();
    g_ui_thread = std::this_thread::get_id();
    g_ready.store(1);
    return 1;
}

int WindowingReady() {
    return g_ready.load();
}
int WindowingHeadless() {
    return g_headless.load();
}
int IsUiThread() {
    return g_ready.load() && std::this_thread::get_id() == g_ui_thread ? 1 : 0;
}

int GetDesktopMode(int* width, int* height, int* refresh) {
    if (!g_ready.load())
        return 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    if (width)
        *width = mode.w;
    if (height)
        *height = mode.h;
    if (refresh)
        *refresh = mode.refresh_rate;
    return 1;
}

Window* CreateHostWindow(const char* titleUtf8, int clientWidth, int clientHeight,
                         WindowProc proc) {
    if (!g_ready.load() || clientWidth <= 0 || clientHeight <= 0)
        return nullptr;
    // The window is made for OpenGL from the start where the video driver has it. SDL gives an
    // OpenGL renderer a window made without it by destroying the system window and making a new
    // one, so the player would see the window go and come back, and whatever had found the first
    // one (input sent to it, a picture read from it) would be left with a window that is gone.
    const char* title = titleUtf8 ? titleUtf8 : "";
    SDL_Window* sdl =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                         clientHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!sdl)
        sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth,
                               clientHeight, SDL_WINDOW_HIDDEN);
    if (!sdl)
        return nullptr;
    Window* w = new_window(Window::Host, proc);
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        w->host = w;
        w->sdl = sdl;
        w->sdl_id = SDL_GetWindowID(sdl);
        w->client_width = clientWidth;
        w->client_height = clientHeight;
        w->content = Rect{0, 0, clientWidth, clientHeight};
    }
    if (proc)
        proc(w, MsgCreate, 0, 0);
    return w;
}

Window* CreateRegionWindow(Window* host, const Rect& rect, WindowProc proc) {
    if (!host || host->kind != Window::Host)
        return nullptr;
    Window* w = new_window(Window::Region, proc);
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        w->host = host;
        w->rect = rect;
        host->regions.push_back(w);
    }
    if (proc)
        proc(w, MsgCreate, 0, 0);
    return w;
}

Window* CreateVirtualWindow(const Rect& rect, WindowProc proc) {
    Window* w = new_window(Window::Virtual, proc);
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        w->rect = rect;
    }
    if (proc)
        proc(w, MsgCreate, 0, 0);
    return w;
}

WindowProc GetWindowProc(Window* window) {
    if (!window)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return window->proc;
}

void SetWindowOwner(Window* window, Window* owner) {
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    window->owner = owner;
}

Window* GetWindowOwner(Window* window) {
    if (!window)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return window->owner;
}

int ShowWindow(Window* window, int show) {
    if (!window)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        window->shown = show ? 1 : 0;
    }
    if (window->kind == Window::Host) {
        if (show)
            SDL_ShowWindow(window->sdl);
        else
            SDL_HideWindow(window->sdl);
    }
    return 1;
}

int IsWindowShown(Window* window) {
    if (!window)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return window->shown;
}

int ActivateWindow(Window* window) {
    if (!window)
        return 0;
    Window* host = host_of(window);
    if (host && host->kind == Window::Host && host->shown)
        SDL_RaiseWindow(host->sdl);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    g_active = window;
    return 1;
}

Window* ActiveWindow() {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return g_focus_elsewhere ? nullptr : g_active;
}

int BringToForeground(Window* window) {
    Window* host = host_of(window);
    if (!host || host->kind != Window::Host)
        return 0;
    if (host->shown && !g_headless.load()) {
        SDL_Window* sdl = host->sdl;
        if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(sdl);
        // A window manager's restore maps the window; one unmapped without a window manager is
        // mapped again here.
        if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN)
            SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
        // Raising asks the window manager for the focus, which it may refuse a program that
        // was not clicked last; the player asked for the game by starting it again. The focus
        // goes only to a window that is shown (the server refuses it for an unmapped one), and
        // not while a box of this thread is open: the box comes up with its owner and takes it.
        const uint32_t flags = SDL_GetWindowFlags(sdl);
        const bool boxInFront = IsUiThread() && g_modal_depth > 0;
        if ((flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) &&
            !boxInFront)
            SDL_SetWindowInputFocus(sdl);
    }
    return ActivateWindow(window);
}

int MinimiseWindow(Window* window) {
    Window* host = host_of(window);
    if (!host || host->kind != Window::Host)
        return 0;
    SDL_MinimizeWindow(host->sdl);
    return 1;
}

int SetClientSize(Window* window, int width, int height) {
    if (!window || width <= 0 || height <= 0)
        return 0;
    if (window->kind == Window::Host)
        SDL_SetWindowSize(window->sdl, width, height);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (window->kind == Window::Host) {
        window->client_width = width;
        window->client_height = height;
    } else {
        window->rect.right = window->rect.left + width;
        window->rect.bottom = window->rect.top + height;
    }
    return 1;
}

int GetClientSize(Window* window, int* width, int* height) {
    if (!window)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    int w, h;
    if (window->kind == Window::Host) {
        w = window->client_width;
        h = window->client_height;
    } else {
        w = window->rect.right - window->rect.left;
        h = window->rect.bottom - window->rect.top;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

int GetWindowRect(Window* window, Rect* rect) {
    if (!window || !rect)
        return 0;
    if (window->kind == Window::Virtual) {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        *rect = window->rect;
        return 1;
    }
    Window* host = host_of(window);
    int x = 0, y = 0;
    if (IsUiThread())
        SDL_GetWindowPosition(host->sdl, &x, &y);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (window->kind == Window::Host) {
        *rect = Rect{x, y, x + host->client_width, y + host->client_height};
    } else {
        *rect = Rect{x + window->rect.left, y + window->rect.top, x + window->rect.right,
                     y + window->rect.bottom};
    }
    return 1;
}

int SetWindowPosition(Window* window, int x, int y) {
    if (!window)
        return 0;
    if (window->kind == Window::Host) {
        SDL_SetWindowPosition(window->sdl, x, y);
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_state_mutex);
    int w = window->rect.right - window->rect.left;
    int h = window->rect.bottom - window->rect.top;
    window->rect = Rect{x, y, x + w, y + h};
    return 1;
}

int SetContentRect(Window* host, const Rect& rect) {
    if (!host || host->kind != Window::Host)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    host->content = rect;
    return 1;
}

Rect GetContentRect(Window* host) {
    if (!host || host->kind != Window::Host)
        return Rect{0, 0, 0, 0};
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return host->content;
}

int MoveContent(Window* host, int dx, int dy) {
    if (!host || host->kind != Window::Host)
        return 0;
    auto move = [dx, dy](Rect& r) {
        r = Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    };
    std::lock_guard<std::mutex> lock(g_state_mutex);
    move(host->content);
    for (Window* region : host->regions)
        move(region->rect);
    return 1;
}

int SetSurroundWindow(Window* host, Window* surround) {
    if (!host || host->kind != Window::Host)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    host->surround = surround;
    return 1;
}

int SetFullScreen(Window* host, int on) {
    if (!host || host->kind != Window::Host)
        return 0;
    // The result is not trusted: a bare X server without a window manager may ignore it, and
    // the engine goes by its own flag anyway.
    SDL_SetWindowFullscreen(host->sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_SetWindowBordered(host->sdl, on ? SDL_FALSE : SDL_TRUE);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    host->full_screen = on ? 1 : 0;
    return 1;
}

int IsFullScreen(Window* host) {
    if (!host || host->kind != Window::Host)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return host->full_screen;
}

int PostMessage(Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    {
        Message m{window, message, wparam, lparam, TimeMs(), 0, 0};
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        enqueue_locked(m, false);
    }
    g_queue_cv.notify_all();
    wake_sdl_wait();
    return 1;
}

int PostWake() {
    return PostMessage(nullptr, MsgWake, 0, 0);
}

intptr_t SendMessage(Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (IsUiThread() || !g_ready.load())
        return DispatchMessage(Message{window, message, wparam, lparam, TimeMs(), 0, 0});
    PostMessage(window, message, wparam, lparam);
    return 0;
}

int GetMessageTimeout(Message* message, uint32_t timeoutMs) {
    if (!message)
        return -1;
    if (g_ready.load() && !IsUiThread())
        return -1;
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const uint32_t start = TimeMs();
    for (;;) {
        bool sdl = g_ready.load() != 0;
        if (sdl)
            pump_sdl();
        if (pop_queued(message))
            return 1;
        uint32_t waited = TimeMs() - start;
        if (!forever && waited >= timeoutMs)
            return 0;
        uint32_t slice = forever ? 100 : std::min<uint32_t>(timeoutMs - waited, 100);
        if (sdl) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(slice)))
                translate_sdl_event(e);
        } else {
            std::unique_lock<std::mutex> lock(g_queue_mutex);
            g_queue_cv.wait_for(lock, std::chrono::milliseconds(slice),
                                [] { return !g_queue.empty(); });
        }
    }
}

int GetMessage(Message* message) {
    return GetMessageTimeout(message, 0xFFFFFFFFu);
}

uint64_t QueueMark() {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    return g_last_serial;
}

namespace {

// What the player starts: presses, typed characters and wheel turns. Releases are not among
// them: a key or button held into a box and let go while it was open must still be heard as let
// go, or the window would go on thinking it held (Ctrl would go on skipping).
bool is_player_press(uint32_t message) {
    switch (message) {
    case MsgKeyDown:
    case MsgChar:
    case MsgLButtonDown:
    case MsgRButtonDown:
    case MsgMouseWheel:
        return true;
    default:
        return false;
    }
}

} // namespace

int DiscardInputAfter(uint64_t mark) {
    if (!IsUiThread())
        return 0;
    if (g_ready.load())
        pump_sdl();
    int dropped = 0;
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->serial > mark && !it->warp && is_player_press(it->message.message)) {
            it = g_queue.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

namespace {

// What a box holds back from its owner while it is open: everything the player does to the
// program's windows.
bool is_player_input(uint32_t message) {
    switch (message) {
    case MsgKeyDown:
    case MsgKeyUp:
    case MsgChar:
    case MsgMouseMove:
    case MsgLButtonDown:
    case MsgLButtonUp:
    case MsgRButtonDown:
    case MsgRButtonUp:
    case MsgMouseWheel:
    case MsgClose:
        return true;
    default:
        return false;
    }
}

// Takes the first queued message that is not the player's input (cursor moves are his too).
bool pop_served(Message* out) {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (it->warp || is_player_input(it->message.message))
            continue;
        *out = it->message;
        g_queue.erase(it);
        return true;
    }
    return false;
}

} // namespace

void SetModalMessageHandler(ModalMessageHandler handler) {
    g_modal_handler = handler;
}

void BeginModal() {
    if (IsUiThread())
        ++g_modal_depth;
}

void EndModal() {
    if (IsUiThread() && g_modal_depth > 0)
        --g_modal_depth;
}

void ServeWhileModal(uint32_t timeoutMs) {
    if (!IsUiThread() || g_modal_depth == 0)
        return;
    const uint32_t start = TimeMs();
    for (;;) {
        pump_sdl();
        Message m;
        while (pop_served(&m)) {
            if (g_modal_handler)
                g_modal_handler(m);
            else
                DispatchMessage(m);
        }
        const uint32_t waited = TimeMs() - start;
        if (waited >= timeoutMs)
            return;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, static_cast<int>(timeoutMs - waited)))
            translate_sdl_event(e);
    }
}

int TranslateMessage(const Message& message) {
    if (message.message != MsgKeyDown || message.character == 0)
        return 0;
    Message m{message.window,    MsgChar, message.character, message.lparam, TimeMs(),
              message.modifiers, 0};
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    enqueue_locked(m, true);
    return 1;
}

intptr_t DispatchMessage(const Message& message) {
    if (!message.window)
        return 0;
    WindowProc proc = GetWindowProc(message.window);
    if (!proc)
        return DefaultWindowProc(message.window, message.message, message.wparam, message.lparam);
    return proc(message.window, message.message, message.wparam, message.lparam);
}

intptr_t DefaultWindowProc(Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    switch (message) {
    case MsgSysCommand:
        if ((wparam & 0xFFF0) == SysCommandMinimise)
            MinimiseWindow(window);
        return 0;
    case MsgSetCursor:
        SetCursorShape(CursorArrow);
        return 1;
    default:
        return 0;
    }
}

AcceleratorTable* CreateAcceleratorTable(const AcceleratorEntry* entries, int count) {
    if (!entries || count <= 0)
        return nullptr;
    auto* table = new AcceleratorTable;
    table->entries.assign(entries, entries + count);
    return table;
}

int TranslateAccelerator(Window* window, const AcceleratorTable* table, const Message& message) {
    if (!window || !table || message.message != MsgKeyDown)
        return 0;
    if (message.modifiers & (ModShift | ModCtrl | ModAlt))
        return 0;
    for (const AcceleratorEntry& entry : table->entries) {
        if (entry.key == message.wparam) {
            WindowProc proc = GetWindowProc(window);
            uint64_t wparam = (uint64_t{1} << 16) | entry.command;
            if (proc)
                proc(window, MsgCommand, wparam, 0);
            else
                DefaultWindowProc(window, MsgCommand, wparam, 0);
            return 1;
        }
    }
    return 0;
}

int ShowCursor(int show) {
    g_cursor_count += show ? 1 : -1;
    if (g_ready.load())
        SDL_ShowCursor(g_cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursor_count;
}

int IsCursorShown() {
    return g_cursor_count >= 0 ? 1 : 0;
}

int SetCursorShape(uint32_t shape) {
    if (shape != CursorWait && shape != CursorHand)
        shape = CursorArrow;
    g_cursor_shape.store(shape);
    if (g_ready.load() && !g_headless.load()) {
        if (SDL_Cursor* c = system_cursor(shape))
            SDL_SetCursor(c);
    }
    return 1;
}

uint32_t CurrentCursorShape() {
    return g_cursor_shape.load();
}

int GetCursorPos(Window* window, int* x, int* y) {
    if (!window)
        return 0;
    Window* host = host_of(window);
    std::lock_guard<std::mutex> lock(g_state_mutex);
    int hx = g_mouse_x, hy = g_mouse_y;
    int cx, cy;
    if (window->kind == Window::Virtual) {
        cx = hx - window->rect.left;
        cy = hy - window->rect.top;
    } else if (window->kind == Window::Region) {
        cx = hx - window->rect.left;
        cy = hy - window->rect.top;
    } else {
        cx = hx - host->content.left;
        cy = hy - host->content.top;
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    return 1;
}

int SetCursorPos(Window* window, int x, int y) {
    Window* host = host_of(window);
    if (!host || host->kind != Window::Host)
        return 0;
    Queued q{};
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        int hx, hy;
        to_host_locked(window, x, y, &hx, &hy);
        g_mouse_host = host;
        g_mouse_x = hx;
        g_mouse_y = hy;
        q.warp_x = hx;
        q.warp_y = hy;
    }
    q.warp = 1;
    q.warp_host = host;
    {
        std::lock_guard<std::mutex> lock(g_queue_mutex);
        push_locked(q, false);
    }
    g_queue_cv.notify_all();
    wake_sdl_wait();
    return 1;
}

DeviceContext* GetWindowDc(Window* window) {
    return window ? &window->dc : nullptr;
}
Window* WindowOfDc(const DeviceContext* dc) {
    return dc ? dc->window : nullptr;
}
int ReleaseWindowDc(Window* window, DeviceContext* dc) {
    return window && dc && dc->window == window ? 1 : 0;
}

int InjectKey(Window* window, uint32_t key, int down, uint32_t modifiers, const char* text) {
    Window* host = host_of(window);
    if (!g_ready.load() || !host || host->kind != Window::Host || sdl_from_key(key) == SDLK_UNKNOWN)
        return 0;
    SDL_Event e = key_event(host, key, down, modifiers);
    if (SDL_PushEvent(&e) < 0)
        return 0;
    char typed[2] = {0, 0};
    if (down && !text && !(modifiers & (ModCtrl | ModAlt))) {
        if (key >= 'A' && key <= 'Z')
            typed[0] = static_cast<char>((modifiers & ModShift) ? key : key - 'A' + 'a');
        else if ((key >= '0' && key <= '9') || key == KeySpace)
            typed[0] = static_cast<char>(key);
        if (typed[0])
            text = typed;
    }
    if (down && text && *text) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.timestamp = SDL_GetTicks();
        t.text.windowID = host->sdl_id;
        std::strncpy(t.text.text, text, sizeof t.text.text - 1);
        if (SDL_PushEvent(&t) < 0)
            return 0;
    }
    return 1;
}

int InjectMouseButton(Window* window, int button, int down, int x, int y) {
    Window* host = host_of(window);
    if (!g_ready.load() || !host || host->kind != Window::Host || (button != 1 && button != 2))
        return 0;
    int hx, hy;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        to_host_locked(window, x, y, &hx, &hy);
    }
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.timestamp = SDL_GetTicks();
    e.button.windowID = host->sdl_id;
    e.button.button = button == 1 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = hx;
    e.button.y = hy;
    return SDL_PushEvent(&e) < 0 ? 0 : 1;
}

int InjectMouseMove(Window* window, int x, int y) {
    Window* host = host_of(window);
    if (!g_ready.load() || !host || host->kind != Window::Host)
        return 0;
    int hx, hy;
    uint32_t buttons;
    int oldx, oldy;
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        to_host_locked(window, x, y, &hx, &hy);
        buttons = g_mouse_buttons;
        oldx = g_mouse_x;
        oldy = g_mouse_y;
    }
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = host->sdl_id;
    e.motion.state = ((buttons & ButtonFlagLeft) ? SDL_BUTTON_LMASK : 0) |
                     ((buttons & ButtonFlagRight) ? SDL_BUTTON_RMASK : 0);
    e.motion.x = hx;
    e.motion.y = hy;
    e.motion.xrel = hx - oldx;
    e.motion.yrel = hy - oldy;
    return SDL_PushEvent(&e) < 0 ? 0 : 1;
}

int InjectMouseWheel(Window* window, int notches) {
    Window* host = host_of(window);
    if (!g_ready.load() || !host || host->kind != Window::Host || notches == 0)
        return 0;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.timestamp = SDL_GetTicks();
    e.wheel.windowID = host->sdl_id;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) < 0 ? 0 : 1;
}

namespace {
int inject_window_event(Window* window, uint8_t event) {
    Window* host = host_of(window);
    if (!g_ready.load() || !host || host->kind != Window::Host)
        return 0;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = SDL_GetTicks();
    e.window.windowID = host->sdl_id;
    e.window.event = event;
    return SDL_PushEvent(&e) < 0 ? 0 : 1;
}
} // namespace

int InjectCloseRequest(Window* window) {
    return inject_window_event(window, SDL_WINDOWEVENT_CLOSE);
}
int InjectExpose(Window* window) {
    return inject_window_event(window, SDL_WINDOWEVENT_EXPOSED);
}

SDL_Window* SdlWindowOf(Window* window) {
    Window* host = host_of(window);
    return host && host->kind == Window::Host ? host->sdl : nullptr;
}

} // namespace plat

// Last: it brings in Xlib, whose macros (None, Bool, Status) would clash with what comes before.
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace plat {
namespace {

// Whether a window manager runs on the window's screen: one owns the screen's manager selection
// (WM_S<n>), names its check window on the root, or has put the window into a frame of its own.
// Off X the system always has one.
bool window_manager_runs(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes))
        return true;
    char selection[32];
    std::snprintf(selection, sizeof selection, "WM_S%d", XScreenNumberOfScreen(attributes.screen));
    if (XGetSelectionOwner(display, XInternAtom(display, selection, False)) != None)
        return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named =
        XGetWindowProperty(display, attributes.root,
                           XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    if (named)
        return true;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(display, xwindow, &root, &parent, &children, &childCount))
        return true;
    if (children)
        XFree(children);
    return parent != root;
}

} // namespace
} // namespace plat
