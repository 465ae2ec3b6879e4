/*
 * Exercises image creation, filters, blits, screen capture and loading by name through small
 * pictures whose pixels can be computed by hand. The plain tests build an image, change it, and
 * compare all its words with a second image or with worked numbers. The screen tests swap in a
 * fake lock and unlock pair over a generated back buffer, and the name-loading tests add a
 * temporary working folder with sample files on top of that. Screen state and settings are global,
 * so each fixture puts them in place before a test and takes them out again afterwards.
 */
#include "core/system_settings.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"
#include "images_fixtures.h"
#include "images_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace q2;
using fixtures::Bgra;
using fixtures::Words;
using Holder = fixtures::ImageRef;

namespace {

// An opaque image with a distinct value in every byte but alpha.
Image* Pattern(int width, int height, int alpha = 255) {
    Image* image = CreateImage(width, height, 0, alpha);
    // The loops run to the image's own width, not the width asked for, because CreateImage rounds
    // up to a multiple of four: Pattern(7, 3, 40) is 8 wide and its column 7 is patterned too.
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            SetImagePixel(image, x, y,
                          Bgra((x * 31 + y * 7) & 255, (x * 5 + y * 53) & 255,
                               (x * 17 + y * 29 + 100) & 255, alpha));
    return image;
}

} // namespace

TEST(Image, CreateImageRoundsWidthFillsSpareRowsAndBuildsRowTable) {
    // The width 5 becomes 8, so a row takes 8 * 4 = 32 bytes; that is the 32 in the address checks
    // below.
    Holder h(CreateImage(5, 3, 0x123456, 255));
    ASSERT_NE(h.image, nullptr);
    EXPECT_EQ(h.image->width, 8);
    EXPECT_EQ(h.image->height, 3);
    EXPECT_EQ(h.image->original_width, 8);
    EXPECT_EQ(h.image->original_height, 3);
    EXPECT_EQ(h.image->format, ImageFormatBlank);
    EXPECT_EQ(h.image->pixel_offset, 0);
    EXPECT_EQ(h.image->destroy, &DestroyImage);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(h.image->rows[y], h.image->pixels + y * 32);
    // Entries height .. 4 * height - 1 point at the second spare row, which is filled too.
    for (int y = 3; y < 12; ++y)
        EXPECT_EQ(h.image->rows[y], h.image->pixels + 4 * 32);
    // Two spare rows follow the last real one, here rows 3 and 4, or 64 bytes. Each word is put
    // together from its bytes, blue lowest, so colour 0x123456 with alpha 255 reads 0xFF123456.
    const uint8_t* spare = h.image->pixels + 3 * 32;
    for (int i = 0; i < 2 * 32; i += 4)
        EXPECT_EQ(spare[i] | spare[i + 1] << 8 | spare[i + 2] << 16 | uint32_t(spare[i + 3]) << 24,
                  0xFF123456u);

    Holder translucent(CreateImage(4, 1, 0, 0));
    EXPECT_EQ(translucent.image->format, ImageFormatBlankAlpha);
    EXPECT_EQ(Words(translucent.image), std::vector<uint32_t>(4, 0));
    // Both 0 and 128 as alpha give the blank format with alpha. Alpha 128 is 0x80 in the top byte,
    // hence 0x800000FF for the colour 0xFF.
    Holder half(CreateImage(4, 1, 0xFF, 128));
    EXPECT_EQ(half.image->format, ImageFormatBlankAlpha);
    EXPECT_EQ(ImagePixel(half.image, 3, 0), 0x800000FFu);

    // A zero, negative or too large side yields no image, so there is nothing here for a Holder to
    // own.
    EXPECT_EQ(CreateImage(0, 5, 0, 255), nullptr);
    EXPECT_EQ(CreateImage(5, -1, 0, 255), nullptr);
    EXPECT_EQ(CreateImage(ImageMaxSide + 1, 1, 0, 255), nullptr);
}

TEST(Image, DestroyImageNullsThePointerAndRefusesNull) {
    // Kept outside a Holder because the test destroys it itself. The tone is set first so that the
    // image has a backup when it is destroyed.
    Image* image = CreateImage(4, 4, 0, 255);
    ASSERT_EQ(SetImageTone(ToneCodeNegaPosi, image), 1);
    ASSERT_NE(image->backup, nullptr);
    // The function takes the address of the caller's pointer and clears it. That is why the next
    // call, on the same variable, finds null and returns 0 instead of freeing twice.
    EXPECT_EQ(image->destroy(&image), 1);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(DestroyImage(&image), 0);
    EXPECT_EQ(DestroyImage(nullptr), 0);

    // A fresh record has no pixels, so no row table can be built, yet it can still be destroyed.
    Image* bare = AllocImage();
    EXPECT_EQ(BuildRowTable(bare), 0) << "no pixels";
    EXPECT_EQ(DestroyImage(&bare), 1);
    // CreateImage has already built the table, so a second build on the same image is refused.
    Holder built(CreateImage(4, 4, 0, 255));
    EXPECT_EQ(BuildRowTable(built.image), 0) << "row table already built";
}

// Bytes below 'Z' count as they are, the others 32 less.
TEST(Image, ShadeAndToneWordSums) {
    // LIGHT is 76 + 73 + 71 + 72 + 84 = 376. In lower case each letter is 32 higher and has 32
    // taken off, which gives 376 again. Z is the exception among the capitals: it is 90, not below
    // 'Z', and so counts 58.
    struct Row {
        const char* word;
        uint32_t code;
        int passes;    // SetImageShade blur passes, 0: not a blur
        bool restores; // a restore code for the shade
        bool tone;     // a tone code (filter or restore)
    } table[] = {
        {"EXTRALIGHT", 764, 1, false, false}, {"LIGHT", 376, 2, false, false},
        {"MEDIUM", 449, 4, false, false},     {"SEMIHEAVY", 683, 8, false, false},
        {"HEAVY", 381, 16, false, false},     {"EXTRAHEAVY", 769, 24, false, false},
        {"CLOUDY", 464, 32, false, false},    {"DONTCARE", 592, 0, true, false},
        {"NULL", 315, 0, true, true},         {"MONOCHROME", 759, 0, false, true},
        {"Monochrome", 759, 0, false, true},  {"SEPIA", 370, 0, false, true},
        {"Sepia", 370, 0, false, true},       {"NEGAPOSI", 598, 0, false, true},
        {"NegaPosi", 598, 0, false, true},    {"OmbrelBlue", 745, 0, false, true},
        {"light", 376, 2, false, false},      {"Z", 58, 0, false, false},
        {"[", 59, 0, false, false},           {"Y", 89, 0, false, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.word);
        uint32_t code = ImageKeywordCode(row.word);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(ShadeBlurPasses(static_cast<int32_t>(code)), row.passes);
        // What SetImageShade and SetImageTone accept on an image that has a backup.
        Holder h(Pattern(8, 8));
        // The restore codes are refused on an image without a backup, so a tone is set first to
        // make one. Otherwise DONTCARE and NULL would return 0 for the wrong reason.
        ASSERT_EQ(SetImageTone(ToneCodeNegaPosi, h.image), 1);
        EXPECT_EQ(SetImageShade(h.image, static_cast<int32_t>(code)),
                  row.passes > 0 || row.restores ? 1 : 0);
        // A second image keeps the tone check apart from the shade just tried; here the LIGHT
        // shade is what makes the backup. DONTCARE restores a shade but is no tone code, while
        // NULL is accepted by both.
        Holder t(Pattern(8, 8));
        ASSERT_EQ(SetImageShade(t.image, ShadeCodeLight), 1);
        EXPECT_EQ(SetImageTone(code, t.image), row.tone ? 1 : 0);
    }
    EXPECT_EQ(ToneCodeOmbrelBlue, ImageKeywordCode("OmbrelBlue"));
}

// One pass on a 4 x 3 image whose only non-zero byte is blue 90 at (1, 1): (1, 1) becomes
// 90 / 9 = 10; (2, 1) then sees that new 10, not the old 90, and becomes 10 / 9 = 1. The edge
// fill copies row 1 to rows 0 and 2, then column 1 to column 0 and column 2 to column 3.
TEST(Image, BlurWorkedExampleWorksInPlace) {
    Holder h(CreateImage(4, 3, 0, 0));
    // Alpha 0 makes CreateImage choose the blank format with alpha. Only the format field changes
    // here; the alpha bytes stay zero, so the expected words are plain blue values.
    h.image->format = ImageFormatBlank;
    SetImagePixel(h.image, 1, 1, 90);
    ASSERT_EQ(SetImageShade(h.image, ShadeCodeExtraLight), 1);
    // Before the edge fill, row 1 reads 0, 10, 1, 0. The fill then makes all three rows equal to
    // this one.
    std::vector<uint32_t> row = {10, 10, 1, 1};
    std::vector<uint32_t> expected;
    for (int y = 0; y < 3; ++y)
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(Words(h.image), expected);
    EXPECT_EQ(h.image->shade_code, ShadeCodeExtraLight);
}

TEST(Image, ShadesAccumulateAndNullRestoresAndReappliesTone) {
    Holder original(Pattern(12, 9));
    Holder h(Pattern(12, 9));
    // The tone is set before any shade, so the backup holds the plain picture. The image is then
    // expected to match one put through the filter directly.
    ASSERT_EQ(SetImageTone(ToneCodeSepia, h.image), 1);
    Holder sepia(Pattern(12, 9));
    FilterSepia(sepia.image);
    ASSERT_EQ(Words(h.image), Words(sepia.image));

    // LIGHT twice: four passes on the toned picture, the edges filled after each two.
    ASSERT_EQ(SetImageShade(h.image, ShadeCodeLight), 1);
    ASSERT_EQ(SetImageShade(h.image, ShadeCodeLight), 1);
    Holder four(Pattern(12, 9));
    FilterSepia(four.image);
    for (int i = 0; i < 4; ++i) {
        BlurImagePass(four.image);
        // Edges are filled after passes 2 and 4, where each LIGHT call ends. Filling only once at
        // the end would differ, since the third pass reads the edge pixels the first fill wrote.
        if (i % 2 == 1)
            FillImageEdges(four.image);
    }
    EXPECT_EQ(Words(h.image), Words(four.image));
    EXPECT_NE(Words(h.image), Words(sepia.image));
    // The field holds the last code set, not a sum: two LIGHT calls leave the code of one although
    // four passes were made.
    EXPECT_EQ(h.image->shade_code, ShadeCodeLight);

    // Restoring the shade goes back to the backup and then applies the sepia tone again, so the
    // blur is gone and the tone stays.
    ASSERT_EQ(SetImageShade(h.image, ShadeCodeNull), 1);
    EXPECT_EQ(h.image->shade_code, 0);
    EXPECT_EQ(h.image->tone_code, ToneCodeSepia);
    EXPECT_EQ(Words(h.image), Words(sepia.image));
    ASSERT_NE(h.image->backup, nullptr) << "re-applying the tone takes a new backup";
    // The new backup is the untoned picture, not the sepia one. If it were sepia, a later restore
    // of the tone could not get back to the plain colours.
    EXPECT_EQ(Words(h.image->backup), Words(original.image));

    // The tone's own restore re-applies a shade that is still set.
    ASSERT_EQ(SetImageShade(h.image, ShadeCodeMedium), 1);
    // Now the tone goes and the shade stays. The reference is the plain pattern with MEDIUM's four
    // passes and a single edge fill, unlike the two LIGHT calls above, which filled twice.
    ASSERT_EQ(SetImageTone(ToneCodeNull, h.image), 1);
    Holder medium(Pattern(12, 9));
    for (int i = 0; i < 4; ++i)
        BlurImagePass(medium.image);
    FillImageEdges(medium.image);
    EXPECT_EQ(Words(h.image), Words(medium.image));
    EXPECT_EQ(h.image->tone_code, 0u);
}

TEST(Image, ShadeAndToneRefusals) {
    Holder h(Pattern(8, 8));
    // Every refused call must leave the image as it was: same pixels, no backup taken and no shade
    // code stored.
    std::vector<uint32_t> before = Words(h.image);
    EXPECT_EQ(SetImageShade(h.image, ShadeCodeNull), 0) << "no backup yet";
    EXPECT_EQ(SetImageShade(h.image, ShadeCodeDontCare), 0);
    EXPECT_EQ(SetImageTone(ToneCodeNull, h.image), 0);
    EXPECT_EQ(SetImageShade(h.image, 12345), 0);
    EXPECT_EQ(SetImageTone(ToneCodeNull + 1, h.image), 0);
    EXPECT_EQ(Words(h.image), before);
    EXPECT_EQ(h.image->backup, nullptr);
    EXPECT_EQ(h.image->shade_code, 0);

    // Too low to blur: the code and backup are taken, the pixels stay.
    Holder low(Pattern(8, 2));
    before = Words(low.image);
    EXPECT_EQ(SetImageShade(low.image, ShadeCodeHeavy), 1);
    EXPECT_EQ(Words(low.image), before);
    EXPECT_EQ(low.image->shade_code, ShadeCodeHeavy);
    EXPECT_NE(low.image->backup, nullptr);
}

TEST(Image, BackupOfAnAlphaImageKeepsItsAlpha) {
    Holder h(Pattern(8, 4, 77));
    // The format is set by hand to PNG, so the backup is taken from an image of a format that
    // carries alpha. The value 77 must survive both in the copy and under the filter.
    h.image->format = ImageFormatPng;
    ASSERT_EQ(SetImageTone(ToneCodeMonochrome, h.image), 1);
    EXPECT_EQ(ImagePixel(h.image->backup, 3, 3) >> 24, 77u);
    EXPECT_EQ(ImagePixel(h.image, 3, 3) >> 24, 77u) << "filters never change alpha";
}

// v = (B * 77 >> 8) + (G * 151 >> 8) + (R * 28 >> 8), each product shifted on its own.
TEST(Image, GreyLevelShiftsEachProductOnItsOwn) {
    // For blue 100, green 150, red 200 the parts are 7700 >> 8 = 30, 22650 >> 8 = 88 and 5600 >> 8
    // = 21, together 139. Adding before the shift would give 35950 >> 8 = 140. White loses a
    // fraction in each part too and ends at 253, not 255.
    struct Row {
        int b, g, r, v;
    } table[] = {{255, 255, 255, 253}, {1, 1, 1, 0},         {255, 0, 0, 76},      {0, 255, 0, 150},
                 {0, 0, 255, 27},      {100, 150, 200, 139}, {200, 150, 100, 158}, {3, 2, 10, 2}};
    // Fills the tables that the last checks of this test read directly.
    BuildImageLumaTables();
    for (const Row& row : table) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(ImageGreyLevel(row.b, row.g, row.r), row.v);
        Holder h(CreateImage(4, 1, Bgra(row.b, row.g, row.r, 0), 200));
        // Sums are capped at 255: for white, v is 253, so sepia's 253 + 30 becomes 255. The alpha
        // of 200 is expected unchanged from all four filters.
        struct Filter {
            int (*fn)(Image*);
            uint32_t expected;
        } filters[] = {
            {FilterMonochrome, Bgra(row.v, row.v, row.v, 200)},
            {FilterSepia, Bgra(row.v, std::min(row.v + 30, 255), std::min(row.v + 30, 255), 200)},
            {FilterOmbrelBlue,
             Bgra(std::min(row.v + 80, 255), std::min(row.v + 20, 255), row.v, 200)},
            {FilterNegaPosi, Bgra(255 - row.b, 255 - row.g, 255 - row.r, 200)},
        };
        for (const Filter& f : filters) {
            // The filters work in place, so each one gets a fresh image; otherwise it would start
            // from the result of the one before.
            Holder copy(CreateImage(4, 1, Bgra(row.b, row.g, row.r, 0), 200));
            ASSERT_EQ(f.fn(copy.image), 1);
            EXPECT_EQ(Words(copy.image), std::vector<uint32_t>(4, f.expected));
        }
    }
    EXPECT_EQ(FilterMonochrome(nullptr), 0);
    // The first three tables hold the red, green and blue products in that order: 255 * 28 >> 8 =
    // 27, 255 * 151 >> 8 = 150 and 255 * 77 >> 8 = 76.
    EXPECT_EQ(ImageLumaTables[0][255], 27);
    EXPECT_EQ(ImageLumaTables[1][255], 150);
    EXPECT_EQ(ImageLumaTables[2][255], 76);
    EXPECT_EQ(ImageLumaTables[5][100], 30);
}

// The backup has the image's own width, so a restored image of width 6 keeps rows 24 bytes apart.
TEST(Image, RestoreKeepsThePitchOfWidthTimesFour) {
    // Assembled by hand because CreateImage would round the width 6 up to 8. Pixels and sizes must
    // be in place before BuildRowTable, which refuses a record without pixels.
    Image* image = AllocImage();
    image->pixels = AllocImagePixels(6, 5);
    image->width = image->original_width = 6;
    image->height = image->original_height = 5;
    image->format = ImageFormatPng;
    ASSERT_EQ(BuildRowTable(image), 1);
    Holder h(image);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            SetImagePixel(image, x, y, Bgra(x * 40, y * 50, x + y, x * 9 + 1));
    std::vector<uint32_t> before = Words(image);
    ASSERT_EQ(SetImageShade(image, ShadeCodeMedium), 1);
    EXPECT_EQ(image->backup->width, 6);
    ASSERT_EQ(SetImageShade(image, ShadeCodeDontCare), 1);
    EXPECT_EQ(image->rows[1] - image->rows[0], 24);
    // Entry 5 is the first past the height and points at the second spare row, row index 6, as
    // entries 3 to 11 do in the creation test.
    EXPECT_EQ(image->rows[5], image->pixels + 24 * 6);
    EXPECT_EQ(Words(image), before);
}

TEST(Image, NegaPosiTwiceUndoesItself) {
    Holder h(Pattern(8, 8));
    std::vector<uint32_t> before = Words(h.image);
    ASSERT_EQ(SetImageTone(ToneCodeNegaPosi, h.image), 1);
    EXPECT_NE(Words(h.image), before);
    // The second call works on the inverted pixels, 255 - (255 - v) = v. Had it started from the
    // backup, the picture would come out inverted again.
    ASSERT_EQ(SetImageTone(ToneCodeNegaPosi, h.image), 1);
    EXPECT_EQ(Words(h.image), before);
}

TEST(Image, BlitImageClipsAndRefuses) {
    // The alpha of 9 shows that a blit copies whole words: the expected pixels keep it, with no
    // blending by alpha.
    Holder source(Pattern(100, 100, 9));
    Holder tall(CreateImage(50, 200, 0, 0));
    ASSERT_EQ(tall.image->width, 52);
    // Into a narrower but taller destination: destination width - x pixels of each row.
    ASSERT_EQ(BlitImage(tall.image, source.image, 2, 0), 1);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 52; ++x) {
            uint32_t expected = y < 100 && x >= 2 ? ImagePixel(source.image, x - 2, y) : 0;
            ASSERT_EQ(ImagePixel(tall.image, x, y), expected) << x << "," << y;
        }
    }
    // A destination smaller in both directions is refused outright, although one smaller only in
    // width was clipped above.
    Holder small(CreateImage(52, 52, 0, 0));
    EXPECT_EQ(BlitImage(small.image, source.image, 0, 0), 0) << "narrower and lower";
    Holder big(CreateImage(120, 120, 0, 0));
    // An x or y equal to the destination's size lies just past its last column or row and is
    // refused.
    EXPECT_EQ(BlitImage(big.image, source.image, 120, 0), 0);
    EXPECT_EQ(BlitImage(big.image, source.image, 0, 120), 0);
    EXPECT_EQ(BlitImage(nullptr, source.image, 0, 0), 0);
    EXPECT_EQ(BlitImage(big.image, nullptr, 0, 0), 0);

    // A negative y lands the first source row on row 0; the bottom clips.
    ASSERT_EQ(BlitImage(big.image, source.image, 30, -40), 1);
    EXPECT_EQ(ImagePixel(big.image, 30, 0), ImagePixel(source.image, 0, 0));
    EXPECT_EQ(ImagePixel(big.image, 119, 99), ImagePixel(source.image, 89, 99));
    EXPECT_EQ(ImagePixel(big.image, 29, 0), 0u);
    EXPECT_EQ(ImagePixel(big.image, 30, 100), 0u);

    // A negative x drops the source's left columns.
    Holder left(CreateImage(120, 120, 0, 0));
    // Unlike a negative y, x = -10 really cuts: source columns 10 to 99 land on 0 to 89, in rows 5
    // to 104.
    ASSERT_EQ(BlitImage(left.image, source.image, -10, 5), 1);
    EXPECT_EQ(ImagePixel(left.image, 0, 5), ImagePixel(source.image, 10, 0));
    EXPECT_EQ(ImagePixel(left.image, 89, 104), ImagePixel(source.image, 99, 99));
    EXPECT_EQ(ImagePixel(left.image, 90, 5), 0u);
    EXPECT_EQ(ImagePixel(left.image, 0, 4), 0u);
    EXPECT_EQ(ImagePixel(left.image, 119, 119), 0u) << "nothing before or after the rows";
    Holder untouched(CreateImage(120, 120, 0, 0));
    // With x = -100 no source column is left to copy, yet the call still reports success, whereas
    // an x past the right edge returns 0.
    EXPECT_EQ(BlitImage(untouched.image, source.image, -100, 0), 1);
    EXPECT_EQ(Words(untouched.image), std::vector<uint32_t>(120 * 120, 0));
}

namespace {

// A fake back buffer behind the screen record's lock slot.
std::vector<uint32_t> g_back_buffer;
// Calls of the fake lock and unlock, set to zero for each test, so a test can tell whether the
// screen was read and each lock was matched.
int g_locks = 0;
int g_unlocks = 0;

// Hands out a pointer into g_back_buffer, so the vector must not be resized while the pixels are
// in use. No pitch is passed; rows lie ScreenWidth words apart.
void FakeLock(int32_t* width, int32_t* height, uint32_t** pixels) {
    ++g_locks;
    *width = ScreenWidth;
    *height = ScreenHeight;
    *pixels = g_back_buffer.data();
}
void FakeUnlock() {
    ++g_unlocks;
}

uint32_t BackPixel(int x, int y) {
    // Gives each screen pixel its own value: 3 * x stays below 2400, and no multiple of 3 in that
    // range equals 1000 or 2000. A sample from a wrong column or row therefore shows.
    return uint32_t(x * 3 + y * 1000) & 0x00FFFFFFu;
}

// Points the global screen record at the fake buffer for one test and starts it without a
// snapshot. A test may store its own image in ScreenSnapshot; the fixture then owns it.
class ScreenImages : public ::testing::Test {
  protected:
    void SetUp() override {
        // The buffer is two rows longer than the screen; those rows stay zero and so stand out
        // from the pattern.
        g_back_buffer.assign(ScreenWidth * (ScreenHeight + 2), 0);
        // The top byte 0x12 is deliberately not an opaque alpha, so the 0xFF the tests expect must
        // come from the capture code and not from the buffer.
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                g_back_buffer[y * ScreenWidth + x] = BackPixel(x, y) | 0x12000000u;
        saved_ = Screen().slots;
        saved_snapshot_ = Screen().ScreenSnapshot;
        Screen().slots.ScreenLockSlot = FakeLock;
        Screen().slots.ScreenUnlockSlot = FakeUnlock;
        // Cleared only after the old pointer is saved, so that TearDown never destroys a snapshot
        // that was there before the test.
        Screen().ScreenSnapshot = nullptr;
        Screen().drawn = 0;
        g_locks = g_unlocks = 0;
    }
    void TearDown() override {
        // Must run before the saved pointer goes back, or it would destroy the earlier snapshot in
        // place of the test's own. Without a snapshot it merely returns 0.
        DestroyImage(&Screen().ScreenSnapshot);
        Screen().slots = saved_;
        Screen().ScreenSnapshot = saved_snapshot_;
    }
    ScreenSlots saved_{};
    Image* saved_snapshot_ = nullptr;
};

} // namespace

TEST_F(ScreenImages, CaptureSamplesNearestPixelsWithOpaqueAlpha) {
    Holder full(CaptureScreenImage(800));
    ASSERT_NE(full.image, nullptr);
    EXPECT_EQ(full.image->format, ImageFormatCapture);
    EXPECT_EQ(full.image->width, 800);
    EXPECT_EQ(full.image->height, 600);
    EXPECT_EQ(Screen().drawn, 1);
    EXPECT_EQ(g_locks, 1);
    EXPECT_EQ(g_unlocks, 1);
    for (int y : {0, 1, 299, 599})
        for (int x : {0, 1, 400, 799})
            EXPECT_EQ(ImagePixel(full.image, x, y), BackPixel(x, y) | 0xFF000000u);

    // 300 wide: step (800 << 16) / 300, rows 1:1.
    Holder narrow(CaptureScreenImage(300));
    ASSERT_EQ(narrow.image->width, 300);
    // The step is 174762, rounded down in 16.16 fixed point. Column 150 therefore reads 26214300
    // >> 16 = 399, not 400, and column 299 reads 797. The test must round the same way as the
    // capture.
    uint32_t step = (800u << 16) / 300;
    for (int x : {0, 1, 150, 299})
        EXPECT_EQ(ImagePixel(narrow.image, x, 77), BackPixel((x * step) >> 16, 77) | 0xFF000000u);
}

TEST_F(ScreenImages, RefreshScalesToTheImageSize) {
    // 800 / 100 and 600 / 75 are both 8, so pixel (99, 74) comes from screen pixel (792, 592). The
    // image starts with alpha 0, and the refresh must make it opaque.
    Holder h(CreateImage(100, 75, 0, 0));
    ASSERT_EQ(RefreshScreenImage(h.image), 1);
    for (int y : {0, 1, 74})
        for (int x : {0, 3, 99})
            EXPECT_EQ(ImagePixel(h.image, x, y), BackPixel(x * 8, y * 8) | 0xFF000000u);
}

TEST_F(ScreenImages, ThumbnailSamplesTheScreenOnlyWithoutASnapshot) {
    Holder from_screen(CreateScreenThumbnail());
    ASSERT_NE(from_screen.image, nullptr);
    EXPECT_EQ(from_screen.image->width, ThumbnailWidth);
    EXPECT_EQ(from_screen.image->height, ThumbnailHeight);
    for (int y : {0, 1, 37, 74})
        for (int x : {0, 1, 50, 99})
            EXPECT_EQ(ImagePixel(from_screen.image, x, y), BackPixel(8 * x, 8 * y) | 0xFF000000u)
                << x << "," << y;
    EXPECT_EQ(g_locks, g_unlocks);

    // The snapshot has alpha 0, so the opaque thumbnail shows that alpha is set on this path too.
    // TearDown destroys the snapshot.
    Screen().ScreenSnapshot = Pattern(800, 600, 0);
    // The first thumbnail did read the screen, so the count starts again before the second.
    g_locks = 0;
    Holder from_snapshot(CreateScreenThumbnail());
    ASSERT_NE(from_snapshot.image, nullptr);
    EXPECT_EQ(g_locks, 0) << "the screen is not read while a snapshot stands";
    for (int y : {0, 37, 74})
        for (int x : {0, 50, 99})
            EXPECT_EQ(ImagePixel(from_snapshot.image, x, y),
                      ImagePixel(Screen().ScreenSnapshot, 8 * x, 8 * y) | 0xFF000000u);
}

TEST_F(ScreenImages, VideoCopiesTheSnapshotOrCapturesWithoutOne) {
    Holder capture(LoadImageByName("VIDEO"));
    ASSERT_NE(capture.image, nullptr);
    EXPECT_EQ(capture.image->width, 800);
    EXPECT_EQ(ImagePixel(capture.image, 5, 6), BackPixel(5, 6) | 0xFF000000u);

    // The size 40 x 30 differs from the screen's, so the copy's size tells that it came from the
    // snapshot and not from a new capture.
    Screen().ScreenSnapshot = Pattern(40, 30, 255);
    Holder copy(LoadImageByName("VIDEO"));
    ASSERT_NE(copy.image, nullptr);
    EXPECT_EQ(copy.image->format, ImageFormatCapture);
    EXPECT_EQ(copy.image->width, 40);
    EXPECT_EQ(copy.image->height, 30);
    EXPECT_EQ(Words(copy.image), Words(Screen().ScreenSnapshot));
    // The copy needs pixels of its own, because the Holder and TearDown each destroy their image.
    EXPECT_NE(copy.image->pixels, Screen().ScreenSnapshot->pixels);
}

namespace {

void WriteBytes(const std::filesystem::path& path, const fixtures::Bytes& bytes) {
    // An output stream does not create missing folders, so the parent is made first.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs in a fresh folder with CurrentPath "data/"; the files are a PNG, a JPEG, a BMP, a file no
// decoder takes and a cache file.
class LoadByName : public ScreenImages {
  protected:
    void SetUp() override {
        ScreenImages::SetUp();
        // Taken before the working folder changes, since TearDown needs it to go back.
        previous_ = std::filesystem::current_path();
        folder_ = folderGuard_.Make("images");
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "data/");
        Settings.SavePath[0] = 0;

        fixtures::PngSpec png;
        png.width = 2;
        png.height = 2;
        // Four pixels of three samples in the order red, green, blue. The first is 1, 2, 3, which
        // the tests expect as Bgra(3, 2, 1, 255).
        png.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        WriteBytes("data/pic.png", fixtures::MakePng(png));
        fixtures::JpegSpec jpeg;
        jpeg.width = 8;
        jpeg.height = 8;
        jpeg.samples.assign(8 * 8 * 3, 128);
        WriteBytes("data/photo.jpg", fixtures::MakeJpeg(jpeg));
        WriteBytes("other/pic.bmp", fixtures::MakeBmp(1, 1, 24, {9, 8, 7}));
        // Has the lower-case spelling of the screen keyword and no extension, to show that only
        // "SCREEN" means the capture and that a bitmap loads without its extension.
        WriteBytes("data/screen", fixtures::MakeBmp(1, 1, 24, {1, 1, 1}));
        WriteBytes("data/notes.txt", {'h', 'e', 'l', 'l', 'o'});
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        Settings.CurrentPath[0] = 0;
        ScreenImages::TearDown();
    }
    std::filesystem::path previous_;
    testsupport::TempFolder folderGuard_;
    std::filesystem::path folder_;
};

} // namespace

TEST_F(LoadByName, FilePrefixScreenAndExtensionChooseTheSource) {
    // The prefix "file:" takes the rest as a path without CurrentPath in front. Prefix and keyword
    // must match exactly: "File:" is no prefix, and "SCREEN " with its trailing blank is no
    // keyword.
    struct Case {
        const char* name;
        int format; // -1: no image
        uint32_t first_pixel;
    } cases[] = {
        {"pic.png", ImageFormatPng, Bgra(3, 2, 1, 255)},
        {"photo.jpg", ImageFormatJpeg, 0},
        {"file:other/pic.bmp", ImageFormatBmp, Bgra(9, 8, 7, 255)},
        {"File:other/pic.bmp", -1, 0}, // an ordinary name behind CurrentPath
        {"file:data/pic.png", ImageFormatPng, Bgra(3, 2, 1, 255)},
        {"SCREEN", ImageFormatCapture, BackPixel(0, 0) | 0xFF000000u},
        {"screen", ImageFormatBmp, Bgra(1, 1, 1, 255)}, // lower case: the file
        {"SCREEN ", -1, 0},
        {"notes.txt", -1, 0},
        {"missing.png", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder h(LoadImageByName(c.name));
        if (c.format < 0) {
            EXPECT_EQ(h.image, nullptr);
            continue;
        }
        ASSERT_NE(h.image, nullptr);
        EXPECT_EQ(h.image->format, c.format);
        ASSERT_NE(h.image->rows, nullptr) << "the loader builds the row table";
        // JPEG is lossy, so only the opaque alpha is checked for it and the table's first pixel
        // goes unused.
        if (c.format != ImageFormatJpeg)
            EXPECT_EQ(ImagePixel(h.image, 0, 0), c.first_pixel);
        else
            EXPECT_EQ(ImagePixel(h.image, 0, 0) >> 24, 255u);
    }
    EXPECT_EQ(LoadImageByName(nullptr), nullptr);
}

// The cache is tried first, under the name exactly as given.
TEST_F(LoadByName, CacheFileComesFirst) {
    Holder picture(Pattern(7, 3, 40));
    // A format other than the one CreateImage gave shows that the cache file stores the format
    // along with the pixels, here with alpha 40.
    picture.image->format = ImageFormatComposite;
    // Written straight into the working folder. The load below finds it there by its bare name,
    // without the "data/" of CurrentPath.
    ASSERT_EQ(WriteImageFile("saved.qmf", picture.image), 1);
    Holder loaded(LoadImageByName("saved.qmf"));
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(loaded.image->format, ImageFormatComposite);
    EXPECT_EQ(Words(loaded.image), Words(picture.image));
    // A cache file under CurrentPath is not found as a cache file, and no decoder takes it.
    std::filesystem::create_directories("data");
    std::filesystem::rename("saved.qmf", "data/elsewhere.qmf");
    EXPECT_EQ(LoadImageByName("elsewhere.qmf"), nullptr);
}
