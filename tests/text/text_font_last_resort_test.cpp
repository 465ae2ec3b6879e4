// Without any font that fontconfig knows of, every face falls back to IPAGothic's file.
#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/sjis.h"

namespace {

TEST(FontFacesWithoutFontconfig, EveryFaceEndsAtIpaGothic) {
    const char* faces[] = {"ＭＳ 明朝", "ＭＳ Ｐゴシック", "Unknown Face", ""};
    for (const char* face : faces) {
        SCOPED_TRACE(face);
        plat::FontFile file = plat::ResolveFontFace(plat::Utf8ToSjis(face).c_str());
        EXPECT_EQ(file.route, plat::FontRouteLastResort);
        EXPECT_NE(file.path.find("gothic"), std::string::npos) << file.path;
        plat::Font* font = plat::CreateFont(plat::Utf8ToSjis(face).c_str(), 16, 400, 0, 0, 0);
        EXPECT_NE(font, nullptr);
        plat::DeleteFont(font);
    }
}

} // namespace
