/*
 * Checks how pictures are stored as cache files and how those files are named. The storage tests
 * build images with known pixels, turn them into bytes or write them to disk, read them back and
 * compare pixels, sizes and format, then feed in damaged data and expect a null image or a zero
 * result. The thumbnail test swaps a picture into the shared screen object for its duration. The
 * naming tests replace the clock and the file-exists check with counting functions whose globals
 * must be set before the calls that use them, and then check the conversions between paths, staged
 * names, cache names and slots.
 */
#include "core/heap.h"
#include "core/packed_container.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"

#include "images_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace q2;
using fixtures::Words;
using Holder = fixtures::ImageRef;

namespace {

// An image of exactly width x height (no rounding), every pixel distinct.
Image* Exact(int width, int height, ImageFormat format) {
    Image* image = AllocImage();
    image->pixels = AllocImagePixels(width, height);
    image->width = width;
    image->height = height;
    // The original sizes differ from the real ones by unequal amounts, so a field stored in the
    // wrong place shows up: 3 x 2 gives originals 6 and 7.
    image->original_width = width + 3;
    image->original_height = height + 5;
    image->format = format;
    BuildRowTable(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetImagePixel(image, x, y, uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u));
    return image;
}

// Copies the built bytes into a vector and releases the builder's block with FreeBlock, so callers
// have nothing to free.
std::vector<uint8_t> FileData(const Image* image) {
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(BuildImageFileData(image, &data, &size), 1);
    std::vector<uint8_t> out(data, data + size);
    FreeBlock(data);
    return out;
}

// Reads four bytes, lowest first. The top byte is made unsigned before the shift, because a value
// of 0x80 or more moved up 24 bits does not fit a signed int. The caller must make sure that at +
// 3 is inside the vector.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Gives each test its own folder with an "images" folder inside. That inner folder has to exist
// beforehand, since WriteImageFile returns 0 when the target's folder is missing.
class CacheFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("image-cache");
        std::filesystem::create_directories(folder_ / "images");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Returns a temporary string: its c_str() may be passed straight into a call, but a path
    // needed later must be kept in a variable first.
    std::string Path(const char* name) const { return (folder_ / name).string(); }
    testsupport::TempFolder folderGuard_;
    std::filesystem::path folder_;
};

} // namespace

TEST(ImageCache, FileDataFieldByField) {
    Holder h(Exact(3, 2, ImageFormatComposite));
    std::vector<uint8_t> b = FileData(h.image);
    ASSERT_EQ(b.size(), 26u + 3 * 2 * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "QMSI");
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 4, b.begin() + 8)),
              (std::vector<uint8_t>{0xC5, 0x5B, 0xF2, 0xF1}));
    EXPECT_EQ(b[8], 0x14);
    EXPECT_EQ(b[9], 0x01);
    // The sizes lie in the order width, original width, height, original height, which for this
    // image reads 3, 6, 2, 7.
    EXPECT_EQ(u32_at(b, 10), 3u);
    EXPECT_EQ(u32_at(b, 14), 6u);
    EXPECT_EQ(u32_at(b, 18), 2u);
    EXPECT_EQ(u32_at(b, 22), 7u);
    // Pixels follow the 26-byte header row by row without padding: pixel (2, 1) is at 26 + (1 * 3
    // + 2) * 4 = 46, the last four of the 50 bytes.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(u32_at(b, 26 + (y * 3 + x) * 4), ImagePixel(h.image, x, y));
}

TEST(ImageCache, ParseRefusesShortOrForeignData) {
    Holder h(Exact(4, 3, ImageFormatPng));
    std::vector<uint8_t> good = FileData(h.image);
    // Works on a fresh copy of the good bytes, so each case differs from valid data in one field
    // and a refusal can be put down to that field.
    auto with_u32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    // The changed letter turns "QMSI" into "QMSF", the mark of the packed container on disk, so
    // packed bytes handed over without unpacking must be refused too.
    std::vector<uint8_t> wrong_magic = good;
    wrong_magic[3] = 'F';
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 25)},
        {"header without pixels", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
        {"one pixel byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"wrong magic", wrong_magic},
        {"wrong marker", with_u32(4, SaveFileMarker ^ 1)},
        {"zero width", with_u32(10, 0)},
        {"zero height", with_u32(18, 0)},
        {"width past the cap", with_u32(10, ImageMaxSide + 1)},
        {"sizes that would overflow", with_u32(18, 0xFFFFFFFFu)},
        {"taller than the data", with_u32(18, 4)},
    };
    // The good data is 26 + 4 * 3 * 4 = 74 bytes. Height 4 would need 90, so it is refused. Height
    // 0xFFFFFFFF would need, in 32-bit arithmetic, a wrapped total of just 10 bytes and seem to
    // fit, so the size check must not wrap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseImageFileData(c.data.data(), c.data.size()), nullptr);
    }
    // The unchanged bytes must parse, otherwise the refusals above would prove nothing.
    Holder back(ParseImageFileData(good.data(), good.size()));
    ASSERT_NE(back.image, nullptr);
    EXPECT_EQ(Words(back.image), Words(h.image));
    // Bytes after the pixels are ignored.
    good.push_back(0);
    Holder longer(ParseImageFileData(good.data(), good.size()));
    EXPECT_NE(longer.image, nullptr);
}

TEST_F(CacheFolder, RoundTripAtWidth801KeepsSizesFormatAndPixels) {
    Holder h(Exact(801, 5, ImageFormatComposite));
    std::string path = Path("images/odd.qmf");
    ASSERT_EQ(WriteImageFile(path.c_str(), h.image), 1);
    // On disk the content is packed.
    std::ifstream in(path, std::ios::binary);
    std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(disk.size(), PackedHeaderSize);
    EXPECT_EQ(disk.substr(0, 4), "QMSF");

    Holder back(ReadImageFile(path.c_str()));
    ASSERT_NE(back.image, nullptr);
    EXPECT_EQ(back.image->width, 801);
    EXPECT_EQ(back.image->height, 5);
    EXPECT_EQ(back.image->original_width, 804);
    EXPECT_EQ(back.image->original_height, 10);
    EXPECT_EQ(back.image->format, ImageFormatComposite);
    EXPECT_TRUE(back.image->format & ImageAlphaFlag);
    EXPECT_EQ(back.image->shade_code, 0);
    EXPECT_EQ(back.image->backup, nullptr);
    EXPECT_EQ(Words(back.image), Words(h.image));
    // The picture's rows are 0 to 4, so entry 5 is already past them. It must point six rows of
    // 801 * 4 into the pixels, which means that reading has to allocate and map more rows than the
    // file holds.
    EXPECT_EQ(back.image->rows[5], back.image->pixels + 801 * 4 * 6) << "spare rows present";
}

TEST_F(CacheFolder, WriteAndReadFailures) {
    Holder h(Exact(4, 4, ImageFormatCapture));
    EXPECT_EQ(WriteImageFile(Path("no/such/folder/x.qmf").c_str(), h.image), 0);
    EXPECT_EQ(WriteImageFile("", h.image), 0);
    EXPECT_EQ(WriteImageFile(Path("images/x.qmf").c_str(), nullptr), 0);
    EXPECT_EQ(ReadImageFile(""), nullptr);
    EXPECT_EQ(ReadImageFile(nullptr), nullptr);
    EXPECT_EQ(ReadImageFile(Path("images/missing.qmf").c_str()), nullptr);
    // A packed file that is not an image cache file.
    std::string path = Path("images/other.qmf");
    ASSERT_EQ(WriteImageFile(path.c_str(), h.image), 1);
    std::string disk;
    {
        std::ifstream in(path, std::ios::binary);
        disk.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The temporary stream is flushed and closed at the end of this statement, so the read below
    // sees a file cut to its first 20 bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(disk.data(), 20);
    EXPECT_EQ(ReadImageFile(path.c_str()), nullptr) << "a truncated container";
}

TEST_F(CacheFolder, RewriteReplacesTheOldFile) {
    std::string path = Path("images/again.qmf");
    Holder first(Exact(4, 4, ImageFormatCapture));
    // Both pictures have 16 pixels and so equally long unpacked data. Length cannot tell them
    // apart; the format and the pixels have to.
    Holder second(Exact(8, 2, ImageFormatMovie));
    ASSERT_EQ(WriteImageFile(path.c_str(), first.image), 1);
    ASSERT_EQ(WriteImageFile(path.c_str(), second.image), 1);
    Holder back(ReadImageFile(path.c_str()));
    ASSERT_NE(back.image, nullptr);
    EXPECT_EQ(back.image->format, ImageFormatMovie);
    EXPECT_EQ(Words(back.image), Words(second.image));
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder_ / "images"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file left behind";
}

TEST(ImageCache, ThumbnailKeepsEvery8thPixelOfEvery8thRow) {
    // The snapshot belongs to the shared screen object, so the earlier pointer is set aside here
    // and put back at the end for whatever runs later.
    Image* saved = Screen().ScreenSnapshot;
    Screen().ScreenSnapshot = nullptr;
    EXPECT_EQ(CreateScreenThumbnail(), nullptr);
    Screen().ScreenSnapshot = Exact(800, 600, ImageFormatCapture);
    Holder thumb(CreateScreenThumbnail());
    ASSERT_NE(thumb.image, nullptr);
    EXPECT_EQ(thumb.image->width, ThumbnailWidth);
    EXPECT_EQ(thumb.image->height, ThumbnailHeight);
    EXPECT_EQ(thumb.image->format, ImageFormatCapture);
    // Thumbnail pixel (99, 74) must equal snapshot pixel (792, 592). The top byte is forced to 255
    // in the expected value because the snapshot's pixels have varying top bytes while the
    // thumbnail must be opaque.
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(ImagePixel(thumb.image, x, y),
                      ImagePixel(Screen().ScreenSnapshot, 8 * x, 8 * y) | 0xFF000000u)
                << x << "," << y;
    // Frees the snapshot made by this test before the old pointer returns; in the other order the
    // earlier picture would be destroyed and this one leaked.
    DestroyImage(&Screen().ScreenSnapshot);
    Screen().ScreenSnapshot = saved;
}

namespace {
int g_exists_calls = 0;
int g_taken = 0;
uint32_t g_tick = 0;
int g_tick_calls = 0;
// Reports the first g_taken names as existing and later ones as free: with 3, calls one to three
// return 1 and the fourth returns 0. The count runs on between calls unless a test resets it.
int FirstTaken(const char*) {
    return ++g_exists_calls <= g_taken ? 1 : 0;
}
// Advances before returning, so each call gives a different tick, the first being 7 above the
// starting value.
uint32_t NextTick() {
    ++g_tick_calls;
    return g_tick += 7;
}
} // namespace

TEST(ImageCache, CacheNamesCountUpWithAFreshTickAndGiveUpAfter1000) {
    char out[260];
    g_exists_calls = g_tick_calls = 0;
    g_taken = 3;
    g_tick = 4000000000u;
    ASSERT_EQ(FormImageCachePath(out, sizeof out, "/save", 12, NextTick, FirstTaken), 1);
    // Three names are taken, so the fourth try, numbered 0003 from zero, wins. Its tick is
    // 4000000000 + 4 * 7 = 4000000028, which shows that the tick is asked for anew on each try and
    // printed as unsigned. The slot follows as 0012.
    EXPECT_STREQ(out, "/save/images/00034000000028_0012.qmf");
    EXPECT_EQ(g_tick_calls, 4);

    g_exists_calls = g_tick_calls = 0;
    g_taken = 1000;
    EXPECT_EQ(FormImageCachePath(out, sizeof out, "/save", 1, NextTick, FirstTaken), 0);
    EXPECT_EQ(g_exists_calls, 1000);
    // Giving up also empties the buffer, so the last rejected name does not remain in it.
    EXPECT_STREQ(out, "");

    g_exists_calls = 0;
    // With 999 names taken, the last permitted try, numbered 0999, must still succeed.
    g_taken = 999;
    EXPECT_EQ(FormImageCachePath(out, sizeof out, "/save", 1, NextTick, FirstTaken), 1);
    EXPECT_TRUE(
        std::regex_match(std::string(out), std::regex("/save/images/0999[0-9]+_0001\\.qmf")));

    // The exists count was not reset and is already past g_taken, so the name counts as free and
    // the 20-byte buffer is what makes the call fail.
    EXPECT_EQ(FormImageCachePath(out, 20, "/save", 1, NextTick, FirstTaken), 0) << "does not fit";
}

TEST_F(CacheFolder, MakeImageCachePathSkipsExistingFiles) {
    char out[260];
    ASSERT_EQ(MakeImageCachePath(out, sizeof out, folder_.c_str(), 7), 1);
    std::string name = out;
    // The images folder is empty, so the first number, 0000, is used. The call just forms a path;
    // the file must not exist afterwards.
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/images/0000[0-9]+_0007\\.qmf"))) << name;
    EXPECT_FALSE(std::filesystem::exists(name));
}

namespace {

// A cached picture's name gives its slot only in the exact form the names are made in, compared
// byte for byte; a staged name stands for the name it was staged as.
TEST(ImageCache, PictureNamesAndStagedNamesAreReadByteForByte) {
    struct Case {
        const char* name;
        int slot;
    };
    // A slot needs at least one character, an underscore, four digits and a lower-case ".qmf" at
    // the very end. Zero is also the answer for a name that does not fit, so "a_0000.qmf" cannot
    // be told from a refused one.
    const Case cases[] = {
        {"00001234_0007.qmf", 7}, {"x_9999.qmf", 9999},  {"a_0000.qmf", 0},      {"X_0007.QMF", 0},
        {"x_0007.Qmf", 0},        {"_0007.qmf", 0},      {"x_007.qmf", 0},       {"x_00a7.qmf", 0},
        {"x-0007.qmf", 0},        {"x_0007.qmf.old", 0}, {".x_0007.qmf.new", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CachedPictureSlot(c.name), c.slot) << c.name;
    char made[260];
    ASSERT_EQ(FormImageCachePath(
                  made, sizeof made, "/save", 42, [] { return 5u; }, [](const char*) { return 0; }),
              1);
    EXPECT_STREQ(made, ("/save/images/00005" + CachedPictureSuffix(42)).c_str());
    // Cutting 13 characters removes "/save/images/", leaving "00005_0042.qmf": try 0000, tick 5,
    // slot 42.
    EXPECT_EQ(CachedPictureSlot(std::string(made).substr(13)), 42);

    EXPECT_EQ(StagedSavePath("/save/images/x_0001.qmf"), "/save/images/.x_0001.qmf.new");
    // A backslash separates folders just as a slash does, so the dot goes in front of the last
    // part.
    EXPECT_EQ(StagedSavePath("save\\0001\\script.qmf"), "save\\0001\\.script.qmf.new");
    // "ソ" ends in the byte of "\": the name is all of it.
    EXPECT_EQ(StagedSavePath("/save/\x83\x5C.qmf"), "/save/.\x83\x5C.qmf.new");
    EXPECT_EQ(StagedSaveTarget(".x_0001.qmf.new"), "x_0001.qmf");
    // Nothing remains between the leading dot and ".new" here, and in the next case one dot would
    // have to serve as both, so neither gives a target.
    EXPECT_EQ(StagedSaveTarget("..new"), "");
    EXPECT_EQ(StagedSaveTarget(".new"), "");
    EXPECT_EQ(StagedSaveTarget("x_0001.qmf.new"), "");
    EXPECT_EQ(StagedSaveTarget(".x_0001.qmf"), "");
}

// A frames record names a cached picture "images/<name>": the name a path gives, and the only
// form read back, a plain name of the images folder.
TEST(ImageCache, CacheNamesAreTheImagesFolderAndAPlainName) {
    char made[260];
    ASSERT_EQ(
        FormImageCachePath(
            made, sizeof made, "/sa\\ve", 3, [] { return 9u; }, [](const char*) { return 0; }),
        1);
    // The backslash inside the folder name does not disturb the result, as the name is taken after
    // the last separator.
    EXPECT_EQ(CacheNameOf(made), "images/00009_0003.qmf");
    EXPECT_EQ(CachedPictureOfCacheName(CacheNameOf(made)), "00009_0003.qmf");
    EXPECT_EQ(CacheNameOf("save\\images\\x_0001.qmf"), "images/x_0001.qmf");
    // The result starts with "images/" whatever folder the path had, here "/save".
    EXPECT_EQ(CacheNameOf("/save/\x83\x5C.qmf"), "images/\x83\x5C.qmf");
    struct Case {
        const char* cache_name;
        const char* picture;
    };
    // Separators, a colon, an empty name and the two dot folders are refused, so an accepted name
    // cannot lead out of the images folder. The prefix must match exactly, in case and slash.
    // Three dots are an ordinary file name and pass.
    const Case cases[] = {
        {"images/x_0001.qmf", "x_0001.qmf"},
        {"images/", ""},
        {"images/.", ""},
        {"images/..", ""},
        {"images/../x", ""},
        {"images/a/x", ""},
        {"images/a\\x", ""},
        {"images/c:x", ""},
        {"Images/x_0001.qmf", ""},
        {"images\\x_0001.qmf", ""},
        {"x_0001.qmf", ""},
        {"images/...", "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CachedPictureOfCacheName(c.cache_name), c.picture) << c.cache_name;
}

} // namespace
