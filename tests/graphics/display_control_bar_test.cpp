// The control bar's start-up load: switched by System.ini メニュー enable, every image of the set
// required, sprites placed in the strip with their clip rectangles.
#include "core/control_bar.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace q2 {
namespace {

namespace fs = std::filesystem;

// Section header as raw Shift-JIS bytes, which WriteIni writes out unchanged. The last escape ends
// at the closing bracket because ] is not a hex digit.
const char kMenuSection[] = "[\x83\x81\x83\x6a\x83\x85\x81\x5b]"; // [メニュー]

// Writes a PNG with each byte 0x80; the tests check only sizes and positions. A failed assertion
// leaves just this helper, not the calling test, so the failure is recorded and the test runs on.
void WritePng(const fs::path& path, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x80);
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

void WriteJpeg(const fs::path& path, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 0x40);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // libjpeg does not close a stdio destination, so the file is closed here, after
    // jpeg_finish_compress has flushed its data.
    std::fclose(file);
}

// Every file of the set, in the order the bar loads them.
std::vector<std::string> ImageSet() {
    std::vector<std::string> names = {"br.png", "slbr.png", "sltb.png"};
    // Numbers run from 1 with two digits, so a count of 15 gives at01.png to at15.png. The whole
    // set comes to 68 names.
    auto run = [&names](const char* pattern, int count) {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, pattern, i);
            names.push_back(name);
        }
    };
    run("at%02d.png", 15);
    run("nr%02d.png", 2);
    run("ct%02d.png", 12);
    run("sv%02d.png", 3);
    run("ld%02d.png", 3);
    names.push_back("bt01.png");
    names.push_back("bt02.png");
    run("mv%02d.jpg", 7);
    run("wt%02d.jpg", 3);
    run("cs%02d.png", 18);
    return names;
}

class ControlBarTest : public ::testing::Test {
  protected:
    // LoadControlBar takes no path, so the fixture builds system and Data/ctrl in a temporary
    // folder and makes that the working directory. The old directory is remembered first for
    // TearDown.
    void SetUp() override {
        folder_ = folderGuard_.Make("control-bar");
        fs::create_directories(folder_ / "system");
        fs::create_directories(folder_ / "Data" / "ctrl");
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The bar's state is global, so it is released here even when a test stopped half way;
        // tests that released it themselves release it again.
        ReleaseControlBar();
        fs::current_path(previous_);
    }
    // Binary mode keeps the line ends exactly as given. Each call replaces the file, and the
    // temporary stream closes it at the end of the statement, before a load can read it.
    void WriteIni(const std::string& text) {
        std::ofstream(folder_ / "system" / "System.ini", std::ios::binary) << text;
    }
    void WriteImages(const std::string& except = "") {
        for (const std::string& name : ImageSet()) {
            if (name == except)
                continue;
            const fs::path path = folder_ / "Data" / "ctrl" / name;
            const int width = name == "br.png" ? 460 : 8, height = name == "br.png" ? 30 : 12;
            if (name.ends_with(".jpg"))
                WriteJpeg(path, width, height);
            else
                WritePng(path, width, height);
        }
    }
    testsupport::TempFolder folderGuard_;
    fs::path folder_, previous_;
};

// The images are all present, so only the settings can keep the bar off. Being off is a success:
// the load returns 1 and the background picture stays null.
TEST_F(ControlBarTest, OffWithoutSystemIniOrSection) {
    WriteImages();
    EXPECT_EQ(LoadControlBar(), 1);
    EXPECT_EQ(MenuStripEnabled(), 0);
    WriteIni("[other]\r\nenable=TRUE\r\n");
    EXPECT_EQ(LoadControlBar(), 1);
    EXPECT_EQ(MenuStripEnabled(), 0);
    EXPECT_EQ(ControlBarState().Background.Picture, nullptr);
}

TEST_F(ControlBarTest, OnlyTheWordTrueInAnyCaseSwitchesItOn) {
    WriteImages();
    struct Case {
        const char* value;
        int on;
    } cases[] = {{"TRUE", 1}, {"true", 1},  {"TrUe", 1}, {"1", 0},
                 {"yes", 0},  {"truex", 0}, {"tru", 0},  {"", 0}};
    for (const Case& c : cases) {
        WriteIni(std::string(kMenuSection) + "\r\nenable=" + c.value + "\r\n");
        EXPECT_EQ(LoadControlBar(), 1) << c.value;
        EXPECT_EQ(MenuStripEnabled(), c.on) << c.value;
        EXPECT_EQ(ControlBarState().Background.Picture != nullptr, c.on == 1) << c.value;
        // Released each round so that a picture from a TRUE case cannot still be there when the
        // next value is off.
        ReleaseControlBar();
    }
}

TEST_F(ControlBarTest, LoadsThePlacedSetAndReleasesIt) {
    WriteImages();
    WriteIni(std::string(kMenuSection) + "\nenable=TRUE\n");
    ASSERT_EQ(LoadControlBar(), 1);
    ControlBar& bar = ControlBarState();
    EXPECT_EQ(bar.Enabled, 1);
    EXPECT_EQ(bar.SliderShown, 1);
    EXPECT_EQ(bar.IconFrame, 1);
    EXPECT_EQ(bar.WaitFrame, 0);

    struct Placed {
        const ControlBarImage* slot;
        int32_t x, y, w, h;
    } placed[] = {
        {&bar.Background, 0, 0, 460, 30},  {&bar.SliderBar, 178, 6, 8, 12},
        {&bar.SliderThumb, 221, 2, 8, 12}, {&bar.Auto[14], 72, 6, 8, 12},
        {&bar.Normal[1], 72, 6, 8, 12},    {&bar.Speed[6], 157, 6, 8, 12},
        {&bar.Save[2], 338, 6, 8, 12},     {&bar.Load[0], 388, 6, 8, 12},
        {&bar.Button1, 438, 7, 8, 12},     {&bar.Button2, 178, 7, 8, 12},
        {&bar.Movie[6], 39, 1, 8, 12},     {&bar.Wait[2], 39, 1, 8, 12},
        {&bar.Cursor[17], 0, 0, 8, 12},
    };
    for (const Placed& p : placed) {
        ASSERT_NE(p.slot->Picture, nullptr) << p.x;
        EXPECT_EQ(p.slot->Picture->X, p.x);
        EXPECT_EQ(p.slot->Picture->Y, p.y);
        // The picture points at the clip rectangles inside its own slot, so a slot must stay at
        // its address while the picture is in use.
        EXPECT_EQ(p.slot->Picture->Clip32, &p.slot->Clip32);
        EXPECT_EQ(p.slot->Picture->Clip24, &p.slot->Clip24);
        // Horizontal clip values are bytes, vertical ones rows: x 178 gives 712 in Clip32 and 534
        // in Clip24, width 8 gives 32 and 24.
        EXPECT_EQ(p.slot->Clip32.Left, p.x * 4);
        EXPECT_EQ(p.slot->Clip32.Top, p.y);
        EXPECT_EQ(p.slot->Clip32.Width, p.w * 4);
        EXPECT_EQ(p.slot->Clip32.Height, p.h);
        EXPECT_EQ(p.slot->Clip24.Left, p.x * 3);
        EXPECT_EQ(p.slot->Clip24.Width, p.w * 3);
    }

    EXPECT_EQ(StartControlBarScroll(), 1);
    EXPECT_EQ(bar.ScrollStep, 0x4000);
    EXPECT_EQ(bar.ScrollPosition, 0);

    EXPECT_EQ(ReleaseControlBar(), 1);
    EXPECT_EQ(bar.Background.Picture, nullptr);
    EXPECT_EQ(bar.Cursor[0].Picture, nullptr);
    EXPECT_EQ(MenuStripEnabled(), 0);
}

TEST_F(ControlBarTest, AnyMissingImageFailsTheStartAndFreesTheRest) {
    WriteIni(std::string(kMenuSection) + "\r\nenable=true\r\n");
    // In load order these fail after some images, at the very first, near the end and at the last,
    // so the clean-up is checked with the set empty, partly loaded and all but complete.
    for (const char* missing : {"ct07.png", "br.png", "wt03.jpg", "cs18.png"}) {
        // Emptied because the previous round wrote the image that this round needs missing.
        fs::remove_all(folder_ / "Data" / "ctrl");
        fs::create_directories(folder_ / "Data" / "ctrl");
        WriteImages(missing);
        EXPECT_EQ(LoadControlBar(), 0) << missing;
        EXPECT_EQ(MenuStripEnabled(), 0) << missing;
        EXPECT_EQ(ControlBarState().Background.Picture, nullptr) << missing;
        EXPECT_EQ(ControlBarState().Speed[0].Picture, nullptr) << missing;
    }
}

TEST_F(ControlBarTest, ScrollDoesNothingWhileOff) {
    // With no System.ini the bar is off: the scroll call still returns 1 but leaves the step at 0
    // instead of 0x4000.
    EXPECT_EQ(LoadControlBar(), 1);
    EXPECT_EQ(StartControlBarScroll(), 1);
    EXPECT_EQ(ControlBarState().ScrollStep, 0);
}

} // namespace
} // namespace q2
