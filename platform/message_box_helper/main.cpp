// Shows one message box for the engine in a process of its own, so the engine (which runs many
// threads) never forks to show one.
//
//   q2-message-box <parent pid> <owner window> <caption> <text>
//                  <icon: error|warning|information> <default index> <stacking: topmost|normal>
//                  <button id> <label> [<button id> <label> ...]
//
// The parent pid is the program that asks; the box ends with it, however it ends. The owner
// window is the X window id of the window the box belongs to, 0 for none. A topmost box stays
// above the windows that are not top-most. Caption, text and labels are UTF-8. Exits with the id of
// the chosen button, with the default button's id when the box was closed without one, and with 0
// when no box could be shown.
#include <SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/message_box_helper/x_box.h"

namespace {

constexpr int CancelId = 2;

bool names_utf8(const char* locale) {
    return locale && (SDL_strcasestr(locale, "UTF-8") || SDL_strcasestr(locale, "UTF8"));
}

// The box is drawn with the X server's core fonts through the font set of the locale: outside a
// UTF-8 locale the Japanese questions and labels (and any text beyond Latin-1) would come out as
// nothing at all. The Japanese glyphs come from the server's JIS X 0208 fonts.
void use_utf8_locale() {
    if (!names_utf8(std::setlocale(LC_CTYPE, "")))
        setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
}

// A box nobody waits for any more is gone with the program that asked: the kernel ends the
// helper when that program ends (a crash and SIGKILL included), and a program that ended before
// the helper could ask for that has already handed it to another parent.
bool tie_to_parent(const char* parentPid) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    const long parent = std::strtol(parentPid, nullptr, 10);
    return parent > 0 && getppid() == static_cast<pid_t>(parent);
}

// Without an X display (a Wayland session without X), SDL shows what it can; the box has no
// owner there.
int show_through_sdl(const BoxRequest& request, const char* icon) {
    SDL_MessageBoxButtonData buttons[3];
    const int count = static_cast<int>(request.buttons.size());
    for (int i = 0; i < count; ++i) {
        buttons[i].flags = 0;
        if (i == request.defaultIndex)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == request.escapeIndex)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = request.buttons[static_cast<size_t>(i)].id;
        buttons[i].text = request.buttons[static_cast<size_t>(i)].label.c_str();
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    if (std::strcmp(icon, "error") == 0)
        box.flags = SDL_MESSAGEBOX_ERROR;
    else if (std::strcmp(icon, "warning") == 0)
        box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = request.caption.c_str();
    box.message = request.text.c_str();
    box.numbuttons = count;
    box.buttons = buttons;
    // SIGTERM ends the helper as it ends any program, rather than becoming an event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    int chosen = -1;
    const int shown = SDL_ShowMessageBox(&box, &chosen);
    if (video)
        SDL_Quit();
    if (shown != 0)
        return 0;
    if (chosen <= 0)
        chosen = request.buttons[static_cast<size_t>(request.defaultIndex)].id;
    return chosen;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 10 || (argc - 8) % 2 != 0 || (argc - 8) / 2 > 3)
        return 0;
    if (!tie_to_parent(argv[1]))
        return 0;
    BoxRequest request;
    request.owner = std::strtoul(argv[2], nullptr, 10);
    request.caption = argv[3];
    request.text = argv[4];
    const char* icon = argv[5];
    const int count = (argc - 8) / 2;
    request.defaultIndex = std::atoi(argv[6]);
    if (request.defaultIndex < 0 || request.defaultIndex >= count)
        request.defaultIndex = 0;
    request.topMost = std::strcmp(argv[7], "topmost") == 0;
    char** given = argv + 8;
    for (int i = 0; i < count; ++i)
        request.buttons.push_back({std::atoi(given[2 * i]), given[2 * i + 1]});
    // Escape answers Cancel where there is one, and the only button of a one-button box.
    for (int i = 0; i < count; ++i)
        if (request.buttons[static_cast<size_t>(i)].id == CancelId)
            request.escapeIndex = i;
    if (count == 1)
        request.escapeIndex = 0;
    use_utf8_locale();
    const int chosen = ShowXBox(request);
    if (chosen == NoXDisplay)
        return show_through_sdl(request, icon);
    return chosen > 0 ? chosen : 0;
}
