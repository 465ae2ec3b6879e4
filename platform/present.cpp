#include "platform/present.h"

#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

constexpr int32_t kMaxFrameSide = 8192;
constexpr auto kStartTimeout = std::chrono::seconds(10);

struct FrameRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
};

FrameRect unite(const FrameRect& a, const FrameRect& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Everything the presenter thread and the callers share; guarded by mutex.
struct Presenter {
    std::mutex mutex;
    std::condition_variable wake;     // the presenter thread waits here for work
    std::condition_variable finished; // callers wait here for a frame on screen
    std::thread thread;
    Window* handle = nullptr;

    bool open = false;
    bool stop = false;
    bool started = false;
    int start_result = 0;
    int can_scale = 0;

    std::vector<uint32_t> staging;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    int mode = PresentModeCopy;
    int32_t out_width = 0;
    int32_t out_height = 0;
    bool layout_changed = false;
    bool refresh = false; // the window needs its whole picture again (exposed, resized)
    FrameRect dirty;

    // A region window of the host (the menu strip) shown over the frame at its own rectangle.
    std::vector<uint32_t> overlay;
    Rect overlay_rect{};
    bool overlay_changed = false;

    SDL_Window* sdl_window = nullptr;
    uint64_t requested = 0;
    uint64_t completed = 0;
};

constexpr int kMaxPresenters = 4;

// Never destroyed: a detached presenter or a late caller never meets a dead record.
Presenter* presenters() {
    static Presenter* records = new Presenter[kMaxPresenters];
    return records;
}
std::mutex g_table_mutex;
Window* g_table[kMaxPresenters] = {};

// The presenter record of a window; with make set a free record is taken when it has none.
Presenter* presenter_of(Window* window, bool make) {
    if (!window)
        return nullptr;
    std::lock_guard lock(g_table_mutex);
    for (int i = 0; i < kMaxPresenters; ++i)
        if (g_table[i] == window)
            return &presenters()[i];
    if (!make)
        return nullptr;
    for (int i = 0; i < kMaxPresenters; ++i)
        if (!g_table[i]) {
            g_table[i] = window;
            return &presenters()[i];
        }
    return nullptr;
}

SDL_Renderer* make_renderer(SDL_Window* window, int* can_scale) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    *can_scale = 0;
    if (!renderer)
        return nullptr;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        const bool big_enough = (info.max_texture_width == 0 || info.max_texture_width >= 800) &&
                                (info.max_texture_height == 0 || info.max_texture_height >= 600);
        *can_scale = (info.flags & SDL_RENDERER_ACCELERATED) && big_enough ? 1 : 0;
    }
    return renderer;
}

// What the window's surface showed last, so that a new surface or a moved picture is drawn whole.
struct SurfaceState {
    SDL_Surface* surface = nullptr;
    int w = 0;
    int h = 0;
    Rect content{};
};

bool overlaps(const SDL_Rect& a, const Rect& b) {
    return a.x < b.right && b.left < a.x + a.w && a.y < b.bottom && b.top < a.y + a.h;
}

// Copies (x, y, w, h) of a picture onto the surface at (to_x, to_y), clipped to the surface.
// The rectangle that changed on the surface, empty when nothing did.
SDL_Rect blit_onto(SDL_Surface* surface, const uint32_t* pixels, int32_t width, int32_t height,
                   const SDL_Rect& from, int32_t to_x, int32_t to_y) {
    SDL_Rect to{to_x, to_y, from.w, from.h};
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source)
        return SDL_Rect{0, 0, 0, 0};
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect clipped_from = from;
    if (SDL_BlitSurface(source, &clipped_from, surface, &to) != 0)
        to = SDL_Rect{0, 0, 0, 0};
    SDL_FreeSurface(source);
    return to;
}

enum SurfaceResult { SurfaceSentNothing, SurfaceSent, SurfaceUnusable };

// The 1:1 picture goes to the window through the window's own surface, and only the rectangles
// that changed are sent to the window: a frame that changed a line of text costs that line.
// A new surface, a moved picture or a refresh sends the whole window.
SurfaceResult show_on_surface(SDL_Window* window, Window* host, const std::vector<uint32_t>& frame,
                              int32_t width, int32_t height, FrameRect upload, bool everything,
                              const std::vector<uint32_t>& overlay, const Rect& overlay_rect,
                              bool overlay_new, SurfaceState& state) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    // A surface made while the window changed size can come with rows of the old width; such a
    // surface would show a sheared picture.
    if (!surface || !surface->format ||
        surface->pitch != surface->w * surface->format->BytesPerPixel)
        return SurfaceUnusable;
    if (frame.empty())
        return SurfaceSentNothing;
    const Rect content = GetContentRect(host);
    if (surface != state.surface || surface->w != state.w || surface->h != state.h ||
        content.left != state.content.left || content.top != state.content.top)
        everything = true;
    state = SurfaceState{surface, surface->w, surface->h, content};
    if (everything) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        upload = {0, 0, width, height};
    }
    SDL_Rect changed[2];
    int count = 0;
    SDL_Rect drawn{0, 0, 0, 0};
    if (!upload.empty()) {
        const SDL_Rect from{upload.left, upload.top, upload.right - upload.left,
                            upload.bottom - upload.top};
        drawn = blit_onto(surface, frame.data(), width, height, from, content.left + upload.left,
                          content.top + upload.top);
        if (drawn.w > 0 && drawn.h > 0)
            changed[count++] = drawn;
    }
    const int32_t overlay_width = overlay_rect.right - overlay_rect.left;
    const int32_t overlay_height = overlay_rect.bottom - overlay_rect.top;
    if (!overlay.empty() && overlay_width > 0 && overlay_height > 0 &&
        (overlay_new || everything || (drawn.w > 0 && overlaps(drawn, overlay_rect)))) {
        const SDL_Rect at = blit_onto(surface, overlay.data(), overlay_width, overlay_height,
                                      SDL_Rect{0, 0, overlay_width, overlay_height},
                                      overlay_rect.left, overlay_rect.top);
        if (at.w > 0 && at.h > 0)
            changed[count++] = at;
    }
    if (everything)
        return SDL_UpdateWindowSurface(window) == 0 ? SurfaceSent : SurfaceUnusable;
    if (count == 0)
        return SurfaceSentNothing;
    return SDL_UpdateWindowSurfaceRects(window, changed, count) == 0 ? SurfaceSent
                                                                     : SurfaceUnusable;
}

// The presenter thread: makes the renderer, then uploads and draws whatever the callers staged.
void run_presenter(Presenter* p, Window* host, SDL_Window* window) {
    int can_scale = 0;
    SDL_Renderer* renderer = make_renderer(window, &can_scale);
    {
        std::lock_guard lock(p->mutex);
        p->started = true;
        p->start_result = renderer ? 1 : 0;
        p->can_scale = can_scale;
    }
    p->finished.notify_all();
    if (!renderer) {
        SDL_TLSCleanup();
        return;
    }

    SDL_Texture* texture = nullptr;
    SDL_Texture* overlay_texture = nullptr;
    std::vector<uint32_t> overlay;
    Rect overlay_rect{};
    std::vector<uint32_t> frame; // the presenter's own copy, uploaded without the lock
    int32_t width = 0, height = 0, out_width = 0, out_height = 0;
    int mode = PresentModeCopy;
    bool laid_out = false;
    bool texture_stale = false; // frames went to the window's surface since it was filled
    SurfaceState surface_state;
    for (;;) {
        FrameRect upload;
        bool remake = false;
        bool refresh = false;
        bool overlay_new = false;
        uint64_t target = 0;
        {
            std::unique_lock lock(p->mutex);
            p->wake.wait(lock, [p] { return p->stop || p->requested > p->completed; });
            if (p->stop)
                break;
            target = p->requested;
            if (p->layout_changed || !laid_out) {
                p->layout_changed = false;
                remake = p->frame_width != width || p->frame_height != height || p->mode != mode ||
                         !laid_out;
                laid_out = true;
                width = p->frame_width;
                height = p->frame_height;
                mode = p->mode;
                out_width = p->out_width;
                out_height = p->out_height;
            }
            if (remake) {
                frame = p->staging;
                upload = {0, 0, width, height};
            } else {
                upload = p->dirty;
                for (int32_t row = upload.top; row < upload.bottom; ++row) {
                    const size_t at = static_cast<size_t>(row) * width + upload.left;
                    std::memcpy(frame.data() + at, p->staging.data() + at,
                                static_cast<size_t>(upload.right - upload.left) * 4);
                }
            }
            p->dirty = {};
            refresh = p->refresh;
            p->refresh = false;
            if (p->overlay_changed) {
                p->overlay_changed = false;
                overlay_new = true;
                overlay = p->overlay;
                overlay_rect = p->overlay_rect;
                if (overlay_texture)
                    SDL_DestroyTexture(overlay_texture);
                overlay_texture = nullptr;
            }
        }
        const SurfaceResult on_surface =
            mode == PresentModeCopy
                ? show_on_surface(window, host, frame, width, height, upload, remake || refresh,
                                  overlay, overlay_rect, overlay_new, surface_state)
                : SurfaceUnusable;
        if (on_surface != SurfaceUnusable) {
            texture_stale = true;
        } else if (remake || refresh || overlay_new || !upload.empty() || texture_stale) {
            // The scaled picture (and a 1:1 one without a usable surface) is drawn whole at every
            // present: the renderer keeps no picture from one present to the next.
            surface_state = SurfaceState{};
            const int32_t overlay_width = overlay_rect.right - overlay_rect.left;
            const int32_t overlay_height = overlay_rect.bottom - overlay_rect.top;
            if (!overlay_texture && !overlay.empty()) {
                overlay_texture =
                    SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                      overlay_width, overlay_height);
                if (overlay_texture) {
                    SDL_SetTextureBlendMode(overlay_texture, SDL_BLENDMODE_NONE);
                    SDL_UpdateTexture(overlay_texture, nullptr, overlay.data(), overlay_width * 4);
                }
            }
            if (remake || !texture || texture_stale) {
                if (texture)
                    SDL_DestroyTexture(texture);
                texture = width > 0 && height > 0
                              ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                  SDL_TEXTUREACCESS_STREAMING, width, height)
                              : nullptr;
                if (texture) {
                    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
                    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
                }
                upload = {0, 0, width, height};
                texture_stale = false;
            }
            if (texture && !upload.empty() && !frame.empty()) {
                const SDL_Rect rect{upload.left, upload.top, upload.right - upload.left,
                                    upload.bottom - upload.top};
                const uint32_t* first =
                    frame.data() + static_cast<size_t>(upload.top) * width + upload.left;
                SDL_UpdateTexture(texture, &rect, first, width * 4);
            }
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            if (texture) {
                // The picture sits at the host's content rect (the viewport in full screen).
                const Rect content = GetContentRect(host);
                const bool scaled = mode == PresentModeScaled;
                const SDL_Rect out{content.left, content.top, scaled ? out_width : width,
                                   scaled ? out_height : height};
                SDL_SetTextureScaleMode(texture,
                                        scaled ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
                SDL_RenderCopy(renderer, texture, nullptr, &out);
            }
            if (overlay_texture) {
                const SDL_Rect at{overlay_rect.left, overlay_rect.top, overlay_width,
                                  overlay_height};
                SDL_RenderCopy(renderer, overlay_texture, nullptr, &at);
            }
            SDL_RenderPresent(renderer);
        }
        {
            std::lock_guard lock(p->mutex);
            p->completed = std::max(p->completed, target);
        }
        p->finished.notify_all();
    }
    if (texture)
        SDL_DestroyTexture(texture);
    if (overlay_texture)
        SDL_DestroyTexture(overlay_texture);
    SDL_DestroyRenderer(renderer);
    // SDL keeps per-thread data (its error text) that only its own threads free at their end.
    SDL_TLSCleanup();
}

// An exposed or resized window gets its last frame drawn again without waiting for the engine to
// present; runs on the thread that pumps SDL's events and only flags work for the presenter.
int SDLCALL refresh_on_expose(void*, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT || (event->window.event != SDL_WINDOWEVENT_EXPOSED &&
                                           event->window.event != SDL_WINDOWEVENT_SIZE_CHANGED))
        return 1;
    SDL_Window* window = SDL_GetWindowFromID(event->window.windowID);
    if (!window)
        return 1;
    std::lock_guard table(g_table_mutex);
    for (int i = 0; i < kMaxPresenters; ++i) {
        Presenter& p = presenters()[i];
        if (!g_table[i] || p.sdl_window != window)
            continue;
        {
            std::lock_guard lock(p.mutex);
            if (p.open) {
                p.refresh = true;
                ++p.requested;
            }
        }
        p.wake.notify_one();
    }
    return 1;
}

void watch_window_events() {
    static std::once_flag once;
    std::call_once(once, [] { SDL_AddEventWatch(refresh_on_expose, nullptr); });
}

// How far a desktop-wide full screen moved a window's picture, to be undone when it ends.
struct MovedPicture {
    Window* host;
    int dx;
    int dy;
};
std::mutex g_moved_mutex;
std::vector<MovedPicture> g_moved;

// Without a display mode of the picture's size the window covers the whole display instead: the
// picture (and the regions beside it) moves to the display's middle with black around, as the
// display would show it alone in a mode of its size. Input follows through the content rect.
void centre_picture(Window* host, int display, int32_t width, int32_t height) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0)
        return;
    const Rect content = GetContentRect(host);
    const int dx = (bounds.w - width) / 2 - content.left;
    const int dy = (bounds.h - height) / 2 - content.top;
    if (!MoveContent(host, dx, dy))
        return;
    std::lock_guard lock(g_moved_mutex);
    for (MovedPicture& moved : g_moved)
        if (moved.host == host) {
            moved.dx += dx;
            moved.dy += dy;
            return;
        }
    g_moved.push_back({host, dx, dy});
}

void put_picture_back(Window* host) {
    std::lock_guard lock(g_moved_mutex);
    for (auto it = g_moved.begin(); it != g_moved.end(); ++it)
        if (it->host == host) {
            MoveContent(host, -it->dx, -it->dy);
            g_moved.erase(it);
            return;
        }
}

} // namespace

int OpenPresenter(Window* window) {
    SDL_Window* sdl_window = window ? SdlWindowOf(window) : nullptr;
    if (!sdl_window)
        return 0;
    Presenter* existing = presenter_of(window, false);
    if (existing) {
        std::lock_guard lock(existing->mutex);
        if (existing->open)
            return 1;
    }
    Presenter* p = presenter_of(window, true);
    if (!p)
        return 0;
    std::unique_lock lock(p->mutex);
    p->handle = window;
    p->sdl_window = sdl_window;
    p->overlay.clear();
    p->overlay_rect = {};
    p->overlay_changed = false;
    p->stop = false;
    p->started = false;
    p->start_result = 0;
    p->can_scale = 0;
    p->requested = p->completed = 0;
    p->layout_changed = true;
    p->refresh = false;
    p->dirty = {};
    // The window's surface is sent to the window as it is (X11's shared-memory images): through a
    // renderer it would cost a whole textured frame for every changed line.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    p->thread = std::thread(run_presenter, p, window, sdl_window);
    if (!p->finished.wait_for(lock, kStartTimeout, [p] { return p->started; }) ||
        !p->start_result) {
        // A renderer that never comes up is given up on; the thread ends by itself.
        p->stop = true;
        lock.unlock();
        p->wake.notify_all();
        p->thread.detach();
        return 0;
    }
    p->open = true;
    lock.unlock();
    watch_window_events();
    return 1;
}

void ClosePresenter(Window* window) {
    Presenter* p = presenter_of(window, false);
    if (!p)
        return;
    std::thread thread;
    {
        std::lock_guard lock(p->mutex);
        p->stop = true;
        p->open = false;
        thread = std::move(p->thread);
    }
    p->wake.notify_all();
    if (thread.joinable())
        thread.join();
    {
        std::lock_guard lock(p->mutex);
        p->completed = p->requested;
        p->frame_width = p->frame_height = 0;
        p->staging.clear();
        p->handle = nullptr;
    }
    p->finished.notify_all();
    std::lock_guard lock(g_table_mutex);
    for (Window*& entry : g_table)
        if (entry == window)
            entry = nullptr;
}

int PresenterCanScale(Window* window) {
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    std::lock_guard lock(p->mutex);
    return p->open ? p->can_scale : 0;
}

int SetPresentMode(Window* window, int mode, int32_t frame_width, int32_t frame_height,
                   int32_t out_width, int32_t out_height) {
    if (frame_width <= 0 || frame_height <= 0 || frame_width > kMaxFrameSide ||
        frame_height > kMaxFrameSide || out_width < 0 || out_height < 0 ||
        out_width > kMaxFrameSide || out_height > kMaxFrameSide)
        return 0;
    if (mode != PresentModeScaled)
        mode = PresentModeCopy;
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    std::lock_guard lock(p->mutex);
    if (!p->open)
        return 0;
    if (p->frame_width != frame_width || p->frame_height != frame_height) {
        p->staging.assign(static_cast<size_t>(frame_width) * frame_height, 0);
        p->frame_width = frame_width;
        p->frame_height = frame_height;
        p->dirty = {};
    }
    p->mode = mode;
    p->out_width = out_width;
    p->out_height = out_height;
    p->layout_changed = true;
    return 1;
}

uint64_t PresentRect(Window* window, const uint32_t* pixels, int32_t source_width,
                     int32_t source_height, int32_t pitch, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
    if (!pixels || source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0 ||
        pitch < source_width * 4)
        return 0;
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(p->mutex);
        if (!p->open || p->frame_width <= 0)
            return 0;
        // Clipped here to both pictures: callers may ask for one row and column beyond.
        const int64_t right =
            std::min<int64_t>({static_cast<int64_t>(x) + width, source_width, p->frame_width});
        const int64_t bottom =
            std::min<int64_t>({static_cast<int64_t>(y) + height, source_height, p->frame_height});
        FrameRect rect{std::max(x, 0), std::max(y, 0), static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom)};
        if (rect.empty())
            return 0;
        const auto* source = reinterpret_cast<const uint8_t*>(pixels);
        for (int32_t row = rect.top; row < rect.bottom; ++row)
            std::memcpy(p->staging.data() + static_cast<size_t>(row) * p->frame_width + rect.left,
                        source + static_cast<size_t>(row) * pitch +
                            static_cast<size_t>(rect.left) * 4,
                        static_cast<size_t>(rect.right - rect.left) * 4);
        p->dirty = unite(p->dirty, rect);
        sequence = ++p->requested;
    }
    p->wake.notify_one();
    return sequence;
}

uint64_t PresentRegion(Window* region, const uint32_t* pixels, int32_t width, int32_t height,
                       int32_t pitch) {
    SDL_Window* sdl_window = region ? SdlWindowOf(region) : nullptr;
    Rect at{}, host_rect{};
    int32_t region_width = 0, region_height = 0;
    if (!sdl_window || !pixels || width <= 0 || height <= 0 || pitch < width * 4 ||
        !GetWindowRect(region, &at) || !GetClientSize(region, &region_width, &region_height))
        return 0;
    Presenter* p = nullptr;
    {
        std::lock_guard lock(g_table_mutex);
        for (int i = 0; i < kMaxPresenters; ++i)
            if (g_table[i] && presenters()[i].sdl_window == sdl_window)
                p = &presenters()[i];
    }
    if (!p)
        return 0;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(p->mutex);
        if (!p->open || p->handle == region || !GetWindowRect(p->handle, &host_rect))
            return 0;
        // The region's place inside its host; the picture is clipped to the region's size.
        const int32_t w = std::min(width, region_width), h = std::min(height, region_height);
        if (w <= 0 || h <= 0)
            return 0;
        p->overlay_rect = {at.left - host_rect.left, at.top - host_rect.top,
                           at.left - host_rect.left + w, at.top - host_rect.top + h};
        p->overlay.resize(static_cast<size_t>(w) * h);
        const auto* source = reinterpret_cast<const uint8_t*>(pixels);
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(p->overlay.data() + static_cast<size_t>(row) * w,
                        source + static_cast<size_t>(row) * pitch, static_cast<size_t>(w) * 4);
        p->overlay_changed = true;
        sequence = ++p->requested;
    }
    p->wake.notify_one();
    return sequence;
}

uint64_t RefreshPresenter(Window* window) {
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(p->mutex);
        if (!p->open)
            return 0;
        p->refresh = true;
        sequence = ++p->requested;
    }
    p->wake.notify_one();
    return sequence;
}

uint64_t PresentedSequence(Window* window) {
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    std::lock_guard lock(p->mutex);
    return p->completed;
}

int WaitPresented(Window* window, uint64_t sequence, uint32_t timeout_ms) {
    Presenter* p = presenter_of(window, false);
    if (!p)
        return 0;
    std::unique_lock lock(p->mutex);
    return p->finished.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [p, sequence] { return p->completed >= sequence; })
               ? 1
               : 0;
}

int ReadDisplayMode(int32_t* width, int32_t* height) {
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0 && SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    if (width)
        *width = mode.w;
    if (height)
        *height = mode.h;
    return mode.w > 0 && mode.h > 0 ? 1 : 0;
}

int EnterExclusiveMode(Window* window, int32_t width, int32_t height) {
    SDL_Window* sdl_window = window ? SdlWindowOf(window) : nullptr;
    if (!sdl_window)
        return 0;
    const int display = std::max(SDL_GetWindowDisplayIndex(sdl_window), 0);
    // Prefer 32 bits per pixel, then 24, as the display offers them at exactly this size.
    SDL_DisplayMode chosen{};
    int chosen_bits = 0;
    for (int i = 0, count = SDL_GetNumDisplayModes(display); i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w != width || mode.h != height)
            continue;
        const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        const int rank = bits >= 32 ? 3 : bits == 24 ? 2 : 1;
        if (rank > chosen_bits) {
            chosen = mode;
            chosen_bits = rank;
        }
    }
    if (chosen_bits && SDL_SetWindowDisplayMode(sdl_window, &chosen) == 0 &&
        SDL_SetWindowFullscreen(sdl_window, SDL_WINDOW_FULLSCREEN) == 0)
        return 1;
    if (SDL_SetWindowFullscreen(sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return 0;
    centre_picture(window, display, width, height);
    return 1;
}

int LeaveExclusiveMode(Window* window) {
    SDL_Window* sdl_window = window ? SdlWindowOf(window) : nullptr;
    if (!sdl_window || SDL_SetWindowFullscreen(sdl_window, 0) != 0)
        return 0;
    put_picture_back(window);
    return 1;
}

} // namespace plat
