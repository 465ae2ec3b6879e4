#include "platform/message_box.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/sjis.h"

namespace plat {
namespace {

std::string ToUtf8(const char* sjis) {
    return sjis ? SjisToUtf8(sjis) : std::string();
}

bool Headless() {
    const char* mode = std::getenv("Q2_MESSAGE_BOXES");
    if (mode && std::strcmp(mode, "stderr") == 0)
        return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return true;
    // SDL opens its own connection for a box; without a display there is nothing to open.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && (!wayland || !*wayland);
}

struct ButtonSet {
    int ids[3];
    const char* labels[3];
    int count;
};

ButtonSet ButtonsOf(uint32_t style) {
    switch (style & kMbButtonMask) {
    case kMbOkCancel:
        return {{kIdOk, kIdCancel, 0}, {"OK", "Cancel", nullptr}, 2};
    case kMbAbortRetryIgnore:
        return {{kIdAbort, kIdRetry, kIdIgnore}, {"Abort", "Retry", "Ignore"}, 3};
    case kMbYesNoCancel:
        return {{kIdYes, kIdNo, kIdCancel}, {"Yes", "No", "Cancel"}, 3};
    case kMbYesNo:
        return {{kIdYes, kIdNo, 0}, {"Yes", "No", nullptr}, 2};
    default:
        return {{kIdOk, 0, 0}, {"OK", nullptr, nullptr}, 1};
    }
}

int DefaultIndex(uint32_t style, int count) {
    int index = static_cast<int>((style & kMbDefaultMask) >> 8);
    return index < count ? index : 0;
}

// Q2_MESSAGE_BOX_ANSWER names a button; it counts only when the box has that button.
int ScriptedAnswer(const ButtonSet& buttons) {
    const char* answer = std::getenv("Q2_MESSAGE_BOX_ANSWER");
    if (!answer)
        return 0;
    for (int i = 0; i < buttons.count; ++i)
        if (SDL_strcasecmp(answer, buttons.labels[i]) == 0)
            return buttons.ids[i];
    return 0;
}

} // namespace

std::string MessageLine(const char* captionSjis, const char* textSjis) {
    std::string line = ToUtf8(captionSjis);
    line += ": ";
    for (char c : ToUtf8(textSjis)) {
        if (c == '\r')
            continue; // a CR LF pair is one line break
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

int ShowMessageBox(void* owner, const char* captionSjis, const char* textSjis, uint32_t style) {
    ButtonSet buttons = ButtonsOf(style);
    const int defaultIndex = DefaultIndex(style, buttons.count);
    const int scripted = ScriptedAnswer(buttons);
    if (!Headless()) {
        SDL_MessageBoxButtonData data[3];
        for (int i = 0; i < buttons.count; ++i) {
            data[i].flags = 0;
            if (i == defaultIndex)
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (buttons.ids[i] == kIdCancel || (buttons.count == 1))
                data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data[i].buttonid = buttons.ids[i];
            data[i].text = buttons.labels[i];
        }
        uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
        uint32_t icon = style & kMbIconMask;
        if (icon == kMbIconError)
            flags = SDL_MESSAGEBOX_ERROR;
        else if (icon == kMbIconWarning)
            flags = SDL_MESSAGEBOX_WARNING;
        std::string caption = ToUtf8(captionSjis);
        std::string text = ToUtf8(textSjis);
        SDL_MessageBoxData box{};
        box.flags = flags;
        box.window = static_cast<SDL_Window*>(owner);
        box.title = caption.c_str();
        box.message = text.c_str();
        box.numbuttons = buttons.count;
        box.buttons = data;
        int chosen = 0;
        if (SDL_ShowMessageBox(&box, &chosen) == 0)
            return chosen > 0 ? chosen : buttons.ids[defaultIndex]; // closed without a button
    }
    std::string line = MessageLine(captionSjis, textSjis);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return scripted ? scripted : buttons.ids[defaultIndex];
}

} // namespace plat
