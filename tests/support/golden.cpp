/*
 * Checks pictures of the program's output against single probe pixels and against whole PNG files,
 * leaving alpha out of the comparison. ShowAndCheckScene hands ShowScene the probes as its test of
 * readiness, checks them again on the picture it gets, then has MatchesGolden compare the entire
 * picture. When WritingGoldens is true, MatchesGolden stores the picture as the new golden
 * instead; otherwise a mismatch leaves the picture and a copy of the golden side by side under the
 * build folder. WritePng and ReadPng convert between PNG's RGBA bytes and a Picture's words, which
 * have alpha in the top byte.
 */
#include "tests/support/golden.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

namespace {

int ByteOf(uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

// Blue, green and red may each be off by the tolerance on their own: with tolerance 2, 0x10
// against 0x12 passes and against 0x13 fails.
bool RgbNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = ByteOf(a, shift) - ByteOf(b, shift);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

std::string Hex(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", word & 0xFFFFFFu);
    return text;
}

std::string GoldenPath(const std::string& name) {
    return std::string(Q2_SOURCE_DIR) + "/tests/data/goldens/" + name + ".png";
}

std::string ActualFolder() {
    return std::string(Q2_BINARY_DIR) + "/golden-actual";
}

// Closes the file on every return. WritePng sets file to null after closing it itself, so that it
// is not closed twice.
struct FileCloser {
    FILE* file;
    ~FileCloser() {
        if (file)
            std::fclose(file);
    }
};

} // namespace

::testing::AssertionResult PixelsMatch(const Picture& picture,
                                       const std::vector<PixelProbe>& probes, int tolerance) {
    // Without this check an empty list of probes would pass with no picture at all.
    if (picture.Empty())
        return ::testing::AssertionFailure() << "no picture was read back";
    // Misses are gathered rather than returned at the first, so one run shows every wrong probe.
    std::string misses;
    for (const PixelProbe& p : probes) {
        const uint32_t got = picture.At(p.x, p.y);
        if (!RgbNear(got, p.colour, tolerance))
            misses += "\n  (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") " + p.what +
                      ": shows " + Hex(got) + ", expected " + Hex(p.colour);
    }
    if (misses.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixels differ (tolerance " << tolerance << "):" << misses;
}

bool AllProbesMatch(const Picture& picture, const std::vector<PixelProbe>& probes, int tolerance) {
    return static_cast<bool>(PixelsMatch(picture, probes, tolerance));
}

::testing::AssertionResult MatchesGolden(const Picture& picture, const std::string& name,
                                         int tolerance) {
    if (picture.Empty())
        return ::testing::AssertionFailure() << "no picture was read back";
    const std::string golden = GoldenPath(name);
    if (WritingGoldens()) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        if (!WritePng(golden, picture))
            return ::testing::AssertionFailure() << "cannot write the golden " << golden;
        return ::testing::AssertionSuccess() << "golden written: " << golden;
    }
    Picture expected;
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure()
               << "the golden " << golden << " is missing (tools/update_goldens.sh makes it)";
    if (!ReadPng(golden, expected))
        return ::testing::AssertionFailure() << "the golden " << golden << " does not read";
    long long differing = 0;
    int firstX = -1, firstY = -1;
    // Pictures of different sizes are not compared; differing stays 0, and by that the message
    // below tells a wrong size from wrong pixels.
    if (expected.width == picture.width && expected.height == picture.height) {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (!RgbNear(picture.At(x, y), expected.At(x, y), tolerance)) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                }
        if (differing == 0)
            return ::testing::AssertionSuccess();
    }
    std::filesystem::create_directories(ActualFolder());
    const std::string actual = ActualFolder() + "/" + name + "-ACTUAL.png";
    const std::string copy = ActualFolder() + "/" + name + ".png";
    WritePng(actual, picture);
    std::filesystem::copy_file(golden, copy, std::filesystem::copy_options::overwrite_existing);
    auto failure = ::testing::AssertionFailure();
    if (differing == 0)
        failure << "the golden " << name << " is " << expected.width << "x" << expected.height
                << ", the picture " << picture.width << "x" << picture.height;
    else
        failure << differing << " pixels differ from the golden " << name << ", the first at ("
                << firstX << "," << firstY << "): shows " << Hex(picture.At(firstX, firstY))
                << ", golden " << Hex(expected.At(firstX, firstY));
    return failure << "; the picture is in " << actual;
}

// Only the value 1 counts; an unset variable or any other text leaves the goldens alone.
bool WritingGoldens() {
    const char* update = std::getenv("Q2_UPDATE_GOLDENS");
    return update && std::string(update) == "1";
}

ShownScene ShowAndCheckScene(const GameFolder& game, const std::vector<PixelProbe>& probes,
                             const std::string& golden, int tolerance, SceneRunOptions options) {
    // Replaces any ready test the caller put in options. It refers to probes and tolerance, which
    // last for the whole ShowScene call.
    options.ready = [&](const Picture& p) { return AllProbesMatch(p, probes, tolerance); };
    ShownScene shown = ShowScene(game, options);
    if (!options.firstMarker.empty()) {
        EXPECT_TRUE(shown.firstReady) << shown.failure << "\n" << shown.err;
    }
    EXPECT_TRUE(shown.markerSeen) << shown.failure << "\n" << shown.err;
    EXPECT_TRUE(shown.pictureRead) << shown.failure;
    const ::testing::AssertionResult pixels = PixelsMatch(shown.picture, probes, tolerance);
    EXPECT_TRUE(pixels) << golden;
    // While goldens are being written, a picture whose probes miss is not stored as one. Otherwise
    // the comparison runs even after a miss, so its report is there too. It uses MatchesGolden's
    // default tolerance; the one given here is for the probes.
    if (pixels || !WritingGoldens()) {
        EXPECT_TRUE(MatchesGolden(shown.picture, golden));
    }
    return shown;
}

// Writes beside the target and renames at the end, so a failed write leaves an earlier file at
// path as it was.
bool WritePng(const std::string& path, const Picture& picture) {
    if (picture.Empty())
        return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string temporary = path + ".part";
    FileCloser out{std::fopen(temporary.c_str(), "wb")};
    if (!out.file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp, since a libpng error jumps back there and a vector created after it
    // would not be destroyed.
    std::vector<png_byte> row(static_cast<size_t>(picture.width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out.file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The word 0xFF102030 becomes the bytes 10 20 30 FF.
            const uint32_t w = picture.At(x, y);
            row[x * 4 + 0] = static_cast<png_byte>(w >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(w >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(w);
            row[x * 4 + 3] = static_cast<png_byte>(w >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out what is still buffered, so it has to come before the rename.
    std::fclose(out.file);
    out.file = nullptr;
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// A libpng error after the header can leave picture resized and partly filled, so its contents
// count only when the result is true.
bool ReadPng(const std::string& path, Picture& picture) {
    FileCloser in{std::fopen(path.c_str(), "rb")};
    if (!in.file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in.file);
    png_read_info(png, info);
    // Every colour type becomes 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha only where the file has none, so every pixel takes four bytes, as the
    // loop below expects.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Puts the conversions into effect for png_get_rowbytes, which would otherwise give the file's
    // own row size.
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    row.resize(png_get_rowbytes(png, info));
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * width + x] =
                Argb(row[x * 4 + 3], row[x * 4 + 0], row[x * 4 + 1], row[x * 4 + 2]);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Picture FilledPicture(int width, int height, uint32_t colour) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height, colour);
    return picture;
}

// Red and green on top, blue and white below, so a picture that is flipped or turned shows it.
// With an odd size the right and lower parts are larger: 5 splits into 2 and 3.
Picture QuadrantsPicture(int size) {
    Picture p = FilledPicture(size, size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool right = x >= size / 2, bottom = y >= size / 2;
            p.pixels[static_cast<size_t>(y) * size + x] =
                bottom ? (right ? Rgb(255, 255, 255) : Rgb(0, 0, 255))
                       : (right ? Rgb(0, 255, 0) : Rgb(255, 0, 0));
        }
    return p;
}

} // namespace testsupport
