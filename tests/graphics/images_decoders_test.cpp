/*
 * Encodes small pictures in memory, runs them through the PNG, JPEG and BMP decoders and compares
 * the resulting BGRA words with expected ones. A test fills in a spec, a fixture builder turns it
 * into file bytes, a decoder writes into the image of a fresh holder, and Words gives the pixels
 * back as 32-bit values. PNG and BMP expectations are worked out from the input samples, or from a
 * second decode in the interlace test. JPEG is lossy, so its pixels are compared with libjpeg's
 * own decode of the same bytes. Refused files must return 0, and the per-format refusal tests also
 * check that the image has no pixels.
 */
#include "graphics/bmp_decoder.h"
#include "graphics/image.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"
#include "images_fixtures.h"
#include "images_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace q2;
using fixtures::Bgra;
using fixtures::Bytes;
using fixtures::Words;
using ImageHolder = fixtures::ImageRef;

namespace {

using Decoder = std::function<int(const Bytes&, Image*)>;
// DecodePngData takes the image first while the other two take it last. These three wrappers hide
// that difference, so they fit one Decoder table in the cross-format test.
int Png(const Bytes& b, Image* i) {
    return DecodePngData(i, b.data(), b.size());
}
int Jpeg(const Bytes& b, Image* i) {
    return DecodeJpegData(b.data(), b.size(), i);
}
int Bmp(const Bytes& b, Image* i) {
    return DecodeBmpData(b.data(), b.size(), i);
}

// Packed 8-bit RGB samples with distinct values per pixel.
std::vector<uint8_t> RgbRamp(int width, int height, int channels) {
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<uint8_t> s(static_cast<size_t>(width) * height * channels);
    // The step 37 is odd, so the byte values repeat only after 256 samples. The ramp starts 11,
    // 48, 85, which makes swapped channels or shifted pixels show up in a comparison.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37 + 11);
    return s;
}

} // namespace

TEST(PngDecoder, RgbBecomesBgraOpaqueWithFormat0x101) {
    fixtures::PngSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.samples = RgbRamp(4, 2, 3);
    Bytes png = fixtures::MakePng(spec);
    ImageHolder h;
    ASSERT_EQ(DecodePngData(h.image, png.data(), png.size()), 1);
    EXPECT_EQ(h.image->format, ImageFormatPng);
    EXPECT_EQ(h.image->width, 4);
    EXPECT_EQ(h.image->height, 2);
    EXPECT_EQ(h.image->original_width, 4);
    EXPECT_EQ(h.image->original_height, 2);
    // A successful decode leaves the row table null; the pixels are reached without it.
    EXPECT_EQ(h.image->rows, nullptr);
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t* s = spec.samples.data() + i * 3;
        // The file holds R, G, B and the image word is built from B, G, R, so the indices run
        // backwards: the first pixel 11, 48, 85 is expected as Bgra(85, 48, 11, 255).
        expected.push_back(Bgra(s[2], s[1], s[0], 255));
    }
    EXPECT_EQ(Words(h.image), expected);
}

// Odd widths round up to even: the extra RGB column is opaque black, the extra RGBA column zero;
// fully transparent RGBA pixels come out all zero whatever their colour.
TEST(PngDecoder, OddWidthsAndTransparentPixels) {
    struct Case {
        int colour_type;
        int channels;
        // Expected word for the fourth column, which the file does not contain.
        uint32_t padding;
    } cases[] = {{PNG_COLOR_TYPE_RGB, 3, Bgra(0, 0, 0, 255)}, {PNG_COLOR_TYPE_RGB_ALPHA, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour_type);
        fixtures::PngSpec spec;
        spec.width = 3;
        spec.height = 2;
        spec.colour_type = c.colour_type;
        spec.samples = RgbRamp(3, 2, c.channels);
        // Alpha is the fourth byte of a pixel, so samples 3 and 7 belong to the first two pixels
        // of the top row. Alpha 0 and alpha 1 sit side by side to pin the rule to exactly zero.
        if (c.channels == 4) {
            spec.samples[3] = 0; // pixel (0,0) transparent with colour
            spec.samples[7] = 1; // pixel (1,0) nearly transparent: kept
        }
        Bytes png = fixtures::MakePng(spec);
        ImageHolder h;
        ASSERT_EQ(Png(png, h.image), 1);
        ASSERT_EQ(h.image->width, 4);
        // The original width is the rounded 4 as well, not the 3 stored in the file.
        EXPECT_EQ(h.image->original_width, 4);
        std::vector<uint32_t> expected;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const uint8_t* s = spec.samples.data() + (y * 3 + x) * c.channels;
                uint8_t a = c.channels == 4 ? s[3] : 255;
                // Pixel (0,0) still has colour 11, 48, 85 in the file but is expected as 0. Pixel
                // (1,0) with alpha 1 keeps its colour bytes unchanged, without premultiplication.
                expected.push_back(a == 0 ? 0 : Bgra(s[2], s[1], s[0], a));
            }
            expected.push_back(c.padding);
        }
        EXPECT_EQ(Words(h.image), expected);
    }
}

TEST(PngDecoder, PaletteExpandsWithTransparencyChunk) {
    fixtures::PngSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.colour_type = PNG_COLOR_TYPE_PALETTE;
    spec.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    // The indices run backwards through the palette, so the first pixel must be entry 3, {100,
    // 110, 120}, and the last entry 0.
    spec.samples = {3, 2, 1, 0};
    ImageHolder plain;
    ASSERT_EQ(Png(fixtures::MakePng(spec), plain.image), 1);
    EXPECT_EQ(Words(plain.image),
              (std::vector<uint32_t>{Bgra(120, 110, 100, 255), Bgra(90, 80, 70, 255),
                                     Bgra(60, 50, 40, 255), Bgra(30, 20, 10, 255)}));
    // Two alpha values for four palette entries: entry 0 gets 0, entry 1 gets 128, and entries 2
    // and 3 have no value and stay opaque. The last pixel uses entry 0, so its whole word becomes
    // 0 and the colour 10, 20, 30 is dropped.
    spec.trns = {0, 128};
    ImageHolder alpha;
    ASSERT_EQ(Png(fixtures::MakePng(spec), alpha.image), 1);
    EXPECT_EQ(Words(alpha.image),
              (std::vector<uint32_t>{Bgra(120, 110, 100, 255), Bgra(90, 80, 70, 255),
                                     Bgra(60, 50, 40, 128), 0}));
}

TEST(PngDecoder, LowBitDepthPaletteExpands) {
    fixtures::PngSpec spec;
    spec.width = 5;
    spec.height = 1;
    spec.colour_type = PNG_COLOR_TYPE_PALETTE;
    // Five pixels of two bits need 10 bits, so the row takes two bytes. 0x1B is 00 01 10 11 and
    // 0x40 starts with 01; its last six bits are unused.
    spec.bit_depth = 2;
    spec.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Indices 0 1 2 3 1, two bits each, most significant first.
    spec.samples = {0x1B, 0x40};
    ImageHolder h;
    ASSERT_EQ(Png(fixtures::MakePng(spec), h.image), 1);
    // Width 5 rounds up to 6. The sixth pixel is expected opaque black, not palette entry 0, which
    // is {1, 2, 3} here.
    ASSERT_EQ(h.image->width, 6);
    EXPECT_EQ(Words(h.image), (std::vector<uint32_t>{Bgra(3, 2, 1, 255), Bgra(6, 5, 4, 255),
                                                     Bgra(9, 8, 7, 255), Bgra(12, 11, 10, 255),
                                                     Bgra(6, 5, 4, 255), Bgra(0, 0, 0, 255)}));
}

// With gAMA the samples are corrected to a screen gamma of 2.2: libpng's 8-bit table
// floor(255 * (v / 255) ^ (1 / (file gamma * 2.2)) + 0.5) with the exponent in 1/100000 units.
TEST(PngDecoder, GammaChunkCorrectsToScreenGamma) {
    fixtures::PngSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.gamma = 1.0;
    // Twelve samples make four RGB pixels. They include 0 and 255, which the correction must leave
    // unchanged, and 1 and 254 right beside them.
    spec.samples = {0, 1, 16, 64, 100, 128, 180, 200, 230, 250, 254, 255};
    ImageHolder h;
    ASSERT_EQ(Png(fixtures::MakePng(spec), h.image), 1);
    // A file gamma of 1.0 gives the exponent 1 / 2.2, or 45455 in units of 1/100000. Using the
    // rounded integer keeps the results equal to libpng's table. For example, 64 becomes floor(255
    // * 0.5335 + 0.5) = 136.
    auto corrected = [](int v) {
        return static_cast<uint8_t>(std::floor(255 * std::pow(v / 255.0, 45455 * 1e-5) + 0.5));
    };
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* s = spec.samples.data() + i * 3;
        expected.push_back(Bgra(corrected(s[2]), corrected(s[1]), corrected(s[0]), 255));
    }
    EXPECT_EQ(Words(h.image), expected);
}

TEST(PngDecoder, SixteenBitSamplesKeepTheirHighByte) {
    for (int colour_type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        SCOPED_TRACE(colour_type);
        int channels = colour_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
        fixtures::PngSpec spec;
        spec.width = 2;
        spec.height = 2;
        spec.bit_depth = 16;
        spec.colour_type = colour_type;
        // Doubling the channel count gives two bytes per sample. PNG stores the high byte first,
        // so the bytes at even offsets are the ones that must survive.
        spec.samples = RgbRamp(2, 2, channels * 2);
        // A 16-bit RGBA pixel takes 8 bytes and its alpha starts at offset 6. The values 50 to 53
        // are nonzero, so no pixel falls under the rule that turns transparent pixels into 0.
        if (channels == 4)
            for (size_t p = 0; p < 4; ++p)
                spec.samples[p * 8 + 6] = static_cast<uint8_t>(50 + p); // alpha high bytes
        ImageHolder h;
        ASSERT_EQ(Png(fixtures::MakePng(spec), h.image), 1);
        ASSERT_EQ(h.image->width, 2);
        std::vector<uint32_t> expected;
        for (size_t i = 0; i < 4; ++i) {
            const uint8_t* s = spec.samples.data() + i * channels * 2;
            // Offsets 4, 2 and 0 are the high bytes of blue, green and red. The low bytes at 5, 3
            // and 1 are dropped without rounding.
            expected.push_back(Bgra(s[4], s[2], s[0], channels == 4 ? s[6] : 255));
        }
        EXPECT_EQ(Words(h.image), expected);
    }
}

TEST(PngDecoder, InterlacedMatchesTheSamePictureNonInterlaced) {
    for (int colour_type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        SCOPED_TRACE(colour_type);
        fixtures::PngSpec spec;
        // Neither 13 nor 11 is a multiple of 8, so the 8x8 interlace pattern is cut off at the
        // right and bottom edges. The odd width also makes both decodes add a padding column.
        spec.width = 13;
        spec.height = 11;
        spec.colour_type = colour_type;
        spec.samples = RgbRamp(13, 11, colour_type == PNG_COLOR_TYPE_RGB ? 3 : 4);
        ImageHolder flat, laced;
        ASSERT_EQ(Png(fixtures::MakePng(spec), flat.image), 1);
        // Only the flag changes between the two files. The samples stay in plain row order,
        // because libpng's writer splits them into passes itself.
        spec.interlaced = true;
        ASSERT_EQ(Png(fixtures::MakePng(spec), laced.image), 1);
        ASSERT_EQ(laced.image->width, 14);
        ASSERT_EQ(laced.image->height, 11);
        EXPECT_EQ(Words(laced.image), Words(flat.image));
    }
}

TEST(PngDecoder, RefusesGreyBrokenAndShortData) {
    fixtures::PngSpec grey;
    grey.width = 2;
    grey.height = 2;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    grey.samples = {1, 2, 3, 4};
    // Copies the size from the grey spec; two bytes per pixel then need eight samples instead of
    // four.
    fixtures::PngSpec grey_alpha = grey;
    grey_alpha.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey_alpha.samples = {1, 2, 3, 4, 5, 6, 7, 8};
    fixtures::PngSpec rgb;
    rgb.width = 8;
    rgb.height = 8;
    rgb.samples = RgbRamp(8, 8, 3);
    Bytes good = fixtures::MakePng(rgb);
    // The signature test cannot catch this one: the file starts correctly but stops halfway,
    // before its end chunk. Unlike a cut-off JPEG, a cut-off PNG is refused.
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes bad_signature = good;
    bad_signature[1] = 'Q';
    Bytes signature_only(good.begin(), good.begin() + 8);
    Bytes bad_crc = good;
    // The CRC follows 8 bytes of signature, 4 of length, 4 of type and 13 of IHDR data, so it
    // occupies bytes 29 to 32.
    bad_crc[29] ^= 0xFF; // inside IHDR's CRC
    fixtures::PngSpec wide;
    wide.width = ImageMaxSide + 1;
    wide.samples = std::vector<uint8_t>(wide.width * 3, 9);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"grey", fixtures::MakePng(grey)},  {"grey with alpha", fixtures::MakePng(grey_alpha)},
        {"truncated", truncated},           {"bad signature", bad_signature},
        {"signature only", signature_only}, {"seven bytes", Bytes(good.begin(), good.begin() + 7)},
        {"bad IHDR CRC", bad_crc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        EXPECT_EQ(Png(c.data, h.image), 0);
        // A refusal must leave the image without pixels and without a width, also when decoding
        // had already begun, as with the truncated file.
        EXPECT_EQ(h.image->pixels, nullptr);
        EXPECT_EQ(h.image->width, 0);
    }
    // The height stays at its default of 1, so the widest accepted picture is a single row. The
    // resize drops the three bytes of the extra pixel.
    wide.width = ImageMaxSide;
    wide.samples.resize(wide.width * 3);
    ImageHolder at_cap;
    EXPECT_EQ(Png(fixtures::MakePng(wide), at_cap.image), 1) << "exactly the cap";
}

TEST(JpegDecoder, JfifColourAndGreyMatchLibjpegsOwnDecode) {
    struct Case {
        int width, height, components;
        // Widths 13, 21 and 33 are not multiples of the 8-pixel block, so their last blocks are
        // only partly used. The cases also cover one and three components and a progressive file.
        bool progressive;
    } cases[] = {{16, 8, 3, false}, {13, 7, 3, false}, {21, 5, 1, false}, {33, 17, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        fixtures::JpegSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.components = c.components;
        spec.progressive = c.progressive;
        spec.samples = RgbRamp(c.width, c.height, c.components);
        Bytes jpeg = fixtures::MakeJpeg(spec);
        ASSERT_EQ(IsJfifData(jpeg.data(), jpeg.size()), 1);
        // The ramp does not survive lossy compression exactly, so the expected pixels come from
        // decoding the same bytes with libjpeg directly.
        fixtures::JpegReference ref = fixtures::DecodeJpegReference(jpeg);
        ImageHolder h;
        ASSERT_EQ(Jpeg(jpeg, h.image), 1);
        EXPECT_EQ(h.image->format, ImageFormatJpeg);
        EXPECT_EQ(h.image->width, c.width); // not rounded
        EXPECT_EQ(h.image->height, c.height);
        EXPECT_EQ(h.image->original_width, c.width);
        std::vector<uint32_t> expected;
        for (int i = 0; i < c.width * c.height; ++i) {
            const uint8_t* s = ref.samples.data() + i * c.components;
            // Grey files have one byte per pixel in the reference, which is repeated in blue,
            // green and red.
            expected.push_back(c.components == 3 ? Bgra(s[2], s[1], s[0], 255)
                                                 : Bgra(s[0], s[0], s[0], 255));
        }
        EXPECT_EQ(Words(h.image), expected);
    }
}

// Data that runs out ends with a fake end marker: the rows libjpeg can still produce, exactly as
// libjpeg's own memory source gives them.
TEST(JpegDecoder, TruncatedFileEndsWithFakeEndMarker) {
    fixtures::JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.samples = RgbRamp(64, 64, 3);
    Bytes jpeg = fixtures::MakeJpeg(spec);
    Bytes truncated(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
    // The reference gets the same shortened bytes. libjpeg treats the missing end as a warning, so
    // it still delivers 64 full rows to compare with.
    fixtures::JpegReference ref = fixtures::DecodeJpegReference(truncated);
    ImageHolder h;
    // A shortened JPEG counts as success here, while half a PNG is refused.
    ASSERT_EQ(Jpeg(truncated, h.image), 1);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 64 * 64; ++i) {
        const uint8_t* s = ref.samples.data() + i * 3;
        expected.push_back(Bgra(s[2], s[1], s[0], 255));
    }
    EXPECT_EQ(Words(h.image), expected);
}

// A file bigger than one 4096-byte refill decodes the same through our source manager.
TEST(JpegDecoder, DataLongerThanOneRefill) {
    fixtures::JpegSpec spec;
    spec.width = 200;
    spec.height = 150;
    spec.samples = RgbRamp(200, 150, 3);
    Bytes jpeg = fixtures::MakeJpeg(spec);
    // Guards the purpose of the test: with more than three chunks of data the source has to be
    // refilled several times. If a change to the fixture made the file smaller, the decode could
    // pass without crossing enough chunk boundaries.
    ASSERT_GT(jpeg.size(), 3 * JpegInputChunk);
    fixtures::JpegReference ref = fixtures::DecodeJpegReference(jpeg);
    ImageHolder h;
    ASSERT_EQ(Jpeg(jpeg, h.image), 1);
    std::vector<uint32_t> words = Words(h.image);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* s = ref.samples.data() + i * 3;
        // Stops at the first wrong pixel and prints its index, instead of dumping two vectors of
        // 30000 words.
        ASSERT_EQ(words[i], Bgra(s[2], s[1], s[0], 255)) << i;
    }
}

// A grey progressive file of 631 scans: the DC scan, then every AC coefficient on its own in ten
// successive-approximation steps. Files of more than 500 scans are refused instead of decoded.
TEST(JpegDecoder, RefusesMoreThan500Scans) {
    fixtures::JpegSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.components = 1;
    spec.samples = RgbRamp(16, 16, 1);
    // The fields are the component count, the component indices, the first and last coefficient,
    // and the previous and current bit position. This scan sends coefficient 0 at full precision.
    spec.scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        // The first scan of coefficient k leaves out its low 9 bits, and the nine scans below add
        // them back one at a time, from position 8 down to 0. That is 10 scans for each of 63
        // coefficients plus the DC scan: 1 + 63 * 10 = 631.
        spec.scans.push_back({1, {0}, k, k, 0, 9});
        for (int al = 8; al >= 0; --al)
            spec.scans.push_back({1, {0}, k, k, al + 1, al});
    }
    ASSERT_EQ(spec.scans.size(), 631u);
    Bytes jpeg = fixtures::MakeJpeg(spec);
    // Shows that libjpeg itself accepts the file, so the refusal below is not caused by a
    // malformed scan script.
    ASSERT_EQ(fixtures::DecodeJpegReference(jpeg).width, 16) << "a valid file for libjpeg";
    ImageHolder h;
    EXPECT_EQ(Jpeg(jpeg, h.image), 0);
    EXPECT_EQ(h.image->pixels, nullptr);
}

TEST(JpegDecoder, RefusesExifCmykAndBrokenData) {
    fixtures::JpegSpec exif;
    exif.width = 8;
    exif.height = 8;
    exif.jfif = false;
    exif.exif = true;
    exif.samples = RgbRamp(8, 8, 3);
    Bytes exif_jpeg = fixtures::MakeJpeg(exif);
    ASSERT_EQ(fixtures::DecodeJpegReference(exif_jpeg).width, 8) << "fixture is a valid JPEG";
    fixtures::JpegSpec cmyk = exif;
    cmyk.exif = false;
    cmyk.jfif = true; // a JFIF header in front of four components
    cmyk.components = 4;
    cmyk.samples = RgbRamp(8, 8, 4);
    Bytes cmyk_jpeg = fixtures::MakeJpeg(cmyk);
    // The header check looks no further than the JFIF marker, so it accepts this file and the
    // refusal has to come from the decoder.
    ASSERT_EQ(IsJfifData(cmyk_jpeg.data(), cmyk_jpeg.size()), 1);
    // Two bytes start the image, then come two for the APP0 marker, two for its length and five
    // for the JFIF name with its zero. Eleven bytes are thus the shortest input that passes the
    // header check, and the ten-byte case must fail it.
    Bytes header(cmyk_jpeg.begin(), cmyk_jpeg.begin() + 11);
    fixtures::JpegSpec wide;
    wide.width = ImageMaxSide + 1;
    wide.samples = std::vector<uint8_t>(wide.width * 3, 9);
    Bytes garbage = header;
    for (int i = 0; i < 300; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 7));
    struct Case {
        const char* name;
        Bytes data;
        // Expected result of IsJfifData. 0 marks files without a complete JFIF header; 1 marks
        // files that pass this check and must be refused later in the decode.
        int jfif;
    } cases[] = {{"exif", exif_jpeg, 0},
                 {"cmyk", cmyk_jpeg, 1},
                 {"header only, 11 bytes", header, 1},
                 {"10 bytes", Bytes(header.begin(), header.begin() + 10), 0},
                 {"garbage after header", garbage, 1},
                 {"wider than the cap", fixtures::MakeJpeg(wide), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsJfifData(c.data.data(), c.data.size()), c.jfif);
        ImageHolder h;
        EXPECT_EQ(Jpeg(c.data, h.image), 0);
        EXPECT_EQ(h.image->pixels, nullptr);
    }
}

TEST(BmpDecoder, TwentyFourBitRowsArePaddedAndStoredBottomUp) {
    // 3 pixels wide: 9 bytes of pixels and 3 of padding per stored row.
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    Bytes bmp = fixtures::MakeBmp(3, 2, 24, rows);
    // 54 bytes of headers, then two rows of 9 pixel bytes rounded up to 12.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    ASSERT_EQ(bmp[54], 11) << "the last stored row is the top row";
    ImageHolder h;
    ASSERT_EQ(Bmp(bmp, h.image), 1);
    EXPECT_EQ(h.image->format, ImageFormatBmp);
    // BMP widths are not rounded up to even, unlike PNG widths.
    EXPECT_EQ(h.image->width, 3);
    EXPECT_EQ(h.image->height, 2);
    // BMP pixels are already stored as B, G, R, so the samples go into Bgra in file order. The
    // padding bytes between the rows must not appear.
    EXPECT_EQ(Words(h.image),
              (std::vector<uint32_t>{Bgra(1, 2, 3, 255), Bgra(4, 5, 6, 255), Bgra(7, 8, 9, 255),
                                     Bgra(11, 12, 13, 255), Bgra(14, 15, 16, 255),
                                     Bgra(17, 18, 19, 255)}));
}

TEST(BmpDecoder, EightBitIndicesTakeTheirPaletteEntry) {
    // The top byte of an entry is ignored: 0x00102030 and 0xFF405060 both come out with alpha 255.
    std::vector<uint32_t> palette = {0x00102030, 0xFF405060, 0x00708090};
    // 5 wide: rows of 8 bytes; index 3 lies past the three-entry palette.
    std::vector<uint8_t> rows = {0, 1, 2, 1, 0, 2, 2, 1, 0, 3};
    ImageHolder h;
    // The header states three colours, so index 3 has no entry. It is expected as opaque black,
    // not as a refusal or as bytes read from behind the palette.
    ASSERT_EQ(Bmp(fixtures::MakeBmp(5, 2, 8, rows, palette), h.image), 1);
    EXPECT_EQ(Words(h.image),
              (std::vector<uint32_t>{0xFF102030, 0xFF405060, 0xFF708090, 0xFF405060, 0xFF102030,
                                     0xFF708090, 0xFF708090, 0xFF405060, 0xFF102030, 0xFF000000}));
}

TEST(BmpDecoder, RefusesWhatItDoesNotDecodeOrTheFileDoesNotHold) {
    std::vector<uint8_t> rows24(3 * 2 * 3, 7);
    Bytes good = fixtures::MakeBmp(3, 2, 24, rows24);
    // Copies the valid file and overwrites one header field, so a case differs from a decodable
    // file in that field alone. Two-byte fields need bytes = 2, because a four-byte write at 28
    // would run on into the compression field at 30.
    auto with = [&](size_t at, uint32_t v, int bytes = 4) {
        Bytes b = good;
        if (bytes == 2)
            fixtures::put_u16(b, at, static_cast<uint16_t>(v));
        else
            fixtures::put_u32(b, at, v);
        return b;
    };
    std::vector<uint32_t> palette(16, 0x00112233);
    Bytes four_bit = fixtures::MakeBmp(4, 2, 4, std::vector<uint8_t>(4, 0x12), palette);
    Bytes eight_bit = fixtures::MakeBmp(4, 1, 8, {0, 1, 2, 3}, std::vector<uint32_t>(4, 1));
    Bytes palette_too_big = eight_bit;
    fixtures::put_u32(palette_too_big, 46, 200); // 200 entries do not fit before the pixels
    Bytes v5_header = eight_bit;
    fixtures::put_u32(v5_header, 14, 124);
    // Some cases sit right at a limit. Height 3 needs 36 pixel bytes where the file has 24. The
    // offset 0xFFFFFFF0 plus 24 would wrap to 8 in 32-bit arithmetic and seem to fit. The short
    // file lacks just one padding byte of its last stored row and is still refused.
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"4-bit", four_bit},
        {"16-bit", with(28, 16, 2)},
        {"32-bit", with(28, 32, 2)},
        {"RLE compression", with(30, 1)},
        {"bitfields", with(30, 3)},
        {"top-down height", with(22, static_cast<uint32_t>(-2))},
        {"zero width", with(18, 0)},
        {"oversized width", with(18, ImageMaxSide + 1)},
        {"pixels past the end", with(22, 3)},
        {"offset past the end", with(10, 1000)},
        {"offset near 4 GiB", with(10, 0xFFFFFFF0u)},
        {"short pixel data", Bytes(good.begin(), good.end() - 1)},
        {"header only", Bytes(good.begin(), good.begin() + 40)},
        {"not BM", with(0, 0x4D41, 2)},
        {"palette past the pixel offset", palette_too_big},
        {"palette not behind a 40-byte header", v5_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHolder h;
        EXPECT_EQ(Bmp(c.data, h.image), 0);
        EXPECT_EQ(h.image->pixels, nullptr);
    }
    ImageHolder h;
    // Control for the edited copies: since the base file decodes, a refusal above comes from the
    // edit and not from the fixture.
    EXPECT_EQ(Bmp(good, h.image), 1) << "the unmodified file decodes";
}

// Each decoder refuses the other formats at once, so the loader's order never mixes them up.
TEST(Decoders, EachRefusesTheOtherFormats) {
    fixtures::PngSpec png_spec;
    png_spec.width = 2;
    png_spec.height = 2;
    png_spec.samples = RgbRamp(2, 2, 3);
    fixtures::JpegSpec jpeg_spec;
    jpeg_spec.width = 2;
    jpeg_spec.height = 2;
    jpeg_spec.samples = RgbRamp(2, 2, 3);
    Bytes files[] = {fixtures::MakePng(png_spec), fixtures::MakeJpeg(jpeg_spec),
                     fixtures::MakeBmp(2, 2, 24, RgbRamp(2, 2, 3))};
    // Must keep the order of files above, since the check below expects success exactly where both
    // indices are equal.
    Decoder decoders[] = {Png, Jpeg, Bmp};
    for (int f = 0; f < 3; ++f) {
        for (int d = 0; d < 3; ++d) {
            ImageHolder h;
            EXPECT_EQ(decoders[d](files[f], h.image), f == d ? 1 : 0) << f << " " << d;
        }
    }
}
