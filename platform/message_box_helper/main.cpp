// Shows one message box for the engine in a process of its own, so the engine (which runs many
// threads) never forks to show one.
//
//   q2-message-box <caption> <text> <icon: error|warning|information> <default index>
//                  <button id> <label> [<button id> <label> ...]
//
// Caption, text and labels are UTF-8. Exits with the id of the chosen button, with the default
// button's id when the box was closed without one, and with 0 when no box could be shown.
#include <SDL.h>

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 5) % 2 != 0 || (argc - 5) / 2 > 3)
        return 0;
    const int count = (argc - 5) / 2;
    const int defaultIndex = std::atoi(argv[4]);
    SDL_MessageBoxButtonData buttons[3];
    bool hasCancel = false;
    for (int i = 0; i < count; ++i)
        hasCancel = hasCancel || std::atoi(argv[5 + 2 * i]) == 2;
    for (int i = 0; i < count; ++i) {
        const int id = std::atoi(argv[5 + 2 * i]);
        buttons[i].flags = 0;
        if (i == defaultIndex)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape answers Cancel where there is one, and the only button of a one-button box.
        if (id == 2 || (count == 1 && !hasCancel))
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = id;
        buttons[i].text = argv[6 + 2 * i];
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (std::strcmp(argv[3], "error") == 0)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (std::strcmp(argv[3], "warning") == 0)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData box{};
    box.flags = flags;
    box.title = argv[1];
    box.message = argv[2];
    box.numbuttons = count;
    box.buttons = buttons;
    use_utf8_locale();
    // With the video subsystem up, SDL shows the box through its own display driver.
    const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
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
