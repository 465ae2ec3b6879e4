// Shows one message box for the engine in a process of its own, so the engine (which runs many
// threads) never forks to show one.
//
//   q2-message-box <owner window> <caption> <text> <icon: error|warning|information>
//                  <default index> <button id> <label> [<button id> <label> ...]
//
// The owner window is the X window id of the window the box belongs to, 0 for none. Caption,
// text and labels are UTF-8. Exits with the id of the chosen button, with the default button's id
// when the box was closed without one, and with 0 when no box could be shown.
#include <SDL.h>
#include <X11/Xlib.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

bool names_utf8(const char* locale) {
    return locale && (SDL_strcasestr(locale, "UTF-8") || SDL_strcasestr(locale, "UTF8"));
}

// SDL draws the box with the X server's core fonts through the font set of the locale it takes
// from the environment: outside a UTF-8 locale the Japanese questions and labels (and any text
// beyond Latin-1) come out as nothing at all. The Japanese glyphs come from the server's
// JIS X 0208 fonts.
void use_utf8_locale() {
    if (!names_utf8(std::setlocale(LC_CTYPE, "")))
        setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "C");
}

// The X library's own handler ends the process on any error, and that exit status would read as
// an answer. An owner window that went away in the meantime is no reason to show no box.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 8 || (argc - 6) % 2 != 0 || (argc - 6) / 2 > 3)
        return 0;
    const unsigned long owner = std::strtoul(argv[1], nullptr, 10);
    const char* caption = argv[2];
    const char* text = argv[3];
    const char* icon = argv[4];
    const int defaultIndex = std::atoi(argv[5]);
    char** given = argv + 6;
    const int count = (argc - 6) / 2;
    SDL_MessageBoxButtonData buttons[3];
    bool hasCancel = false;
    for (int i = 0; i < count; ++i)
        hasCancel = hasCancel || std::atoi(given[2 * i]) == 2;
    for (int i = 0; i < count; ++i) {
        const int id = std::atoi(given[2 * i]);
        buttons[i].flags = 0;
        if (i == defaultIndex)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape answers Cancel where there is one, and the only button of a one-button box.
        if (id == 2 || (count == 1 && !hasCancel))
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = id;
        buttons[i].text = given[2 * i + 1];
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (std::strcmp(icon, "error") == 0)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (std::strcmp(icon, "warning") == 0)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData box{};
    box.flags = flags;
    box.title = caption;
    box.message = text;
    box.numbuttons = count;
    box.buttons = buttons;
    use_utf8_locale();
    XSetErrorHandler(ignore_x_error);
    // With the video subsystem up, SDL shows the box through its own display driver.
    const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    // Given its owner, SDL makes the box a modal dialog of that window for the window manager
    // (WM_TRANSIENT_FOR, _NET_WM_STATE_MODAL), so a click on the owner cannot bury the box.
    if (video && owner != 0)
        box.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(owner));
    int chosen = -1;
    const int shown = SDL_ShowMessageBox(&box, &chosen);
    if (video)
        SDL_Quit();
    if (shown != 0)
        return 0;
    if (chosen <= 0 && defaultIndex >= 0 && defaultIndex < count)
        chosen = buttons[defaultIndex].buttonid;
    return chosen > 0 ? chosen : 0;
}
