#pragma once
// The game window's device context and the font settings the text tests draw with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/system_settings.h"
#include "core/windows.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "platform/window.h"

namespace text_test {

inline intptr_t QuietProc(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// A device context of a window of its own (SDL's dummy driver serves).
inline plat::DeviceContext* MakeDc() {
    if (!plat::InitWindowing())
        return nullptr;
    plat::Window* window = plat::CreateVirtualWindow(plat::Rect{0, 0, 800, 600}, QuietProc);
    return plat::GetWindowDc(window);
}

inline std::string Sjis(const char* utf8) {
    return plat::Utf8ToSjis(utf8);
}

// The font settings as System.ini gives them by default, with the game window's context.
inline void UseDefaultFontSettings(int32_t size = 16) {
    std::memset(q2::Settings.FontFace, 0, sizeof q2::Settings.FontFace);
    std::strcpy(q2::Settings.FontFace, q2::DefaultFontFace);
    q2::Settings.FontSize = size;
    q2::Settings.FontWeight = 400;
    q2::Settings.FontColour = 0xFFFFFF;
    q2::Settings.FontOutlineColour = 0;
    q2::Settings.FontStyle = 0;
    if (!q2::WindowState.GameDc)
        q2::WindowState.GameDc = MakeDc();
}

} // namespace text_test
