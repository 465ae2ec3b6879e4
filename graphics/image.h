#pragma once
// The engine's picture: 32-bit pixels in B, G, R, A byte order (a little-endian word 0xAARRGGBB),
// rows width * 4 bytes apart, two spare rows below the last one, and a row table whose entries
// past the last row all point at the second spare row so that span routines and filters may step
// a few rows past the bottom without leaving the allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace q2 {

struct SceneNode;
struct FileObject;

// The format word. Two bits are flags: ImageAlphaFlag makes the compositor blend with the pixels'
// alpha (without it the image is opaque); ImageRuntimeFlag marks pictures made at run time, which
// the scene snapshot stores as image cache files instead of naming a source file.
using ImageFormat = uint16_t;
inline constexpr ImageFormat ImageAlphaFlag = 0x100;
inline constexpr ImageFormat ImageRuntimeFlag = 0x10;

inline constexpr ImageFormat ImageFormatJpeg = 1;
inline constexpr ImageFormat ImageFormatBmp = 2;
inline constexpr ImageFormat ImageFormatBlank = 4;          // CreateImage with alpha 255
inline constexpr ImageFormat ImageFormatColour = 5;         // CreateColor node, see compositor
inline constexpr ImageFormat ImageFormatFilterScreen = 6;   // colour-filter effect surface
inline constexpr ImageFormat ImageFormatCapture = 0x13;     // screen capture, thumbnail, VIDEO
inline constexpr ImageFormat ImageFormatMovie = 0x16;       // movie frame
inline constexpr ImageFormat ImageFormatPng = 0x101;        // decoded PNG (always with alpha)
inline constexpr ImageFormat ImageFormatFrame = 0x102;      // CreateFrame picture (8-pixel margin)
inline constexpr ImageFormat ImageFormatBlankAlpha = 0x103; // CreateImage with alpha != 255
inline constexpr ImageFormat ImageFormatComposite = 0x114;  // changed by SetComposite
inline constexpr ImageFormat ImageFormatMovieAlpha = 0x116; // movie frame with alpha

// Largest width or height any constructor or decoder accepts; keeps every size computation far
// from overflow whatever a file header claims.
inline constexpr int ImageMaxSide = 16384;

struct Image;
using ImageDestroySlot = int (*)(Image** image);

struct Image {
    SceneNode* owner;       // node holding the image, set by the node creators
    ImageFormat format;     // format word with its flags
    int32_t width;          // pixels per row; rows lie width * 4 bytes apart
    int32_t height;         // rows
    int32_t original_width; // size the image was made with
    int32_t original_height;
    int32_t shade_code;       // ShadeCode last applied, 0 = none
    uint32_t tone_code;       // ToneCode last applied, 0 = none
    int32_t pixel_offset;     // pixels - pixel_offset is the allocation to free
    uint8_t* pixels;          // width * (height + 2) pixels, top row first
    uint8_t** rows;           // 4 * height row pointers
    ImageDestroySlot destroy; // DestroyImage
    Image* backup;            // pixels before the first shade or tone, or null
    uint32_t lent;            // 1 once handed out to be shown by nodes beside its owner
};

// Pixel word at (x, y), 0xAARRGGBB. No bounds check: callers stay inside the image.
inline uint32_t ImagePixel(const Image* image, int x, int y) {
    uint32_t word;
    std::memcpy(&word, image->rows[y] + static_cast<size_t>(x) * 4, 4);
    return word;
}
inline void SetImagePixel(Image* image, int x, int y, uint32_t word) {
    std::memcpy(image->rows[y] + static_cast<size_t>(x) * 4, &word, 4);
}

// Grey level of a pixel: each product is shifted on its own (blue weighs 77, red 28); at most 253.
inline int ImageGreyLevel(int b, int g, int r) {
    return ((b * 77) >> 8) + ((g * 151) >> 8) + ((r * 28) >> 8);
}

// Six 256-entry tables, two sets of (i*28>>8, i*151>>8, i*77>>8): the first set serves the
// monochrome filter, the second the sepia filter.
inline constexpr int ImageLumaRed = 0;
inline constexpr int ImageLumaGreen = 1;
inline constexpr int ImageLumaBlue = 2;
extern uint8_t ImageLumaTables[6][256];
// Start-up step 2; always 1.
int BuildImageLumaTables();

// Shade and tone words are turned into codes by summing their bytes; bytes from 'Z' upward count
// 32 less, so lower case counts as capitals.
uint32_t ImageKeywordCode(std::string_view word);

inline constexpr int32_t ShadeCodeExtraLight = 764; // EXTRALIGHT, 1 pass
inline constexpr int32_t ShadeCodeLight = 376;      // LIGHT, 2 passes
inline constexpr int32_t ShadeCodeMedium = 449;     // MEDIUM, 4 passes
inline constexpr int32_t ShadeCodeSemiHeavy = 683;  // SEMIHEAVY, 8 passes
inline constexpr int32_t ShadeCodeHeavy = 381;      // HEAVY, 16 passes
inline constexpr int32_t ShadeCodeExtraHeavy = 769; // EXTRAHEAVY, 24 passes
inline constexpr int32_t ShadeCodeCloudy = 464;     // CLOUDY, 32 passes
inline constexpr int32_t ShadeCodeDontCare = 592;   // DONTCARE, restore
inline constexpr int32_t ShadeCodeNull = 315;       // NULL, restore (shade and tone)
inline constexpr uint32_t ToneCodeNull = 315;
inline constexpr uint32_t ToneCodeMonochrome = 759; // MONOCHROME / Monochrome
inline constexpr uint32_t ToneCodeSepia = 370;      // SEPIA / Sepia
inline constexpr uint32_t ToneCodeNegaPosi = 598;   // NEGAPOSI / NegaPosi
inline constexpr uint32_t ToneCodeOmbrelBlue = 745; // OmbrelBlue

// Number of box-blur passes for a shade code, 0 for a code that is not a blur.
int ShadeBlurPasses(int32_t code);

// Zeroed record with the destroy slot set and no pixels; null when memory is short.
Image* AllocImage();
// Builds the row table over the pixels; 0 without pixels, with a table already, or short memory.
int BuildRowTable(Image* image);
// Destroy slot: frees backup, row table, pixel allocation and record and nulls *image; 0 when
// *image was already null.
int DestroyImage(Image** image);
// Pixel allocation of width * 4 * (height + 2) bytes (checked), zero-filled; null when the sizes
// are out of range or memory is short. Free with FreeImagePixels.
uint8_t* AllocImagePixels(int width, int height);
void FreeImagePixels(uint8_t* allocation);
// Hands a decoder's pixel allocation (pitch width * 4) to an empty image with its sizes and
// format; the row table is left to the caller.
void AdoptDecodedPixels(Image* image, uint8_t* pixels, int width, int height, ImageFormat format);
// count 3-byte B, G, R pixels to B, G, R, 255.
void ConvertBgrToBgra(const uint8_t* in, uint8_t* out, int count);

// Blank image: width rounded up to a multiple of 4, every pixel (spare rows too) colour |
// alpha<<24; format 4 with alpha 255 else 0x103. Null for a non-positive or oversized side or short
// memory.
Image* CreateImage(int width, int height, uint32_t colour, int alpha);
// New image of the back buffer, width x 600, format 0x13 (nearest-pixel horizontally).
Image* CaptureScreenImage(int width);
// Refills an image from the back buffer, scaled to its size; always 1.
int RefreshScreenImage(Image* image);

// The image for a name: "SCREEN", "VIDEO", an image cache file, or a JPEG, PNG or BMP file
// ("file:" + path taken literally, anything else behind CurrentPath). Null on failure. Takes
// ImageLock.
Image* LoadImageByName(const char* name);

// Copies source into destination at (x, y) without blending, clipped to the destination.
int BlitImage(Image* destination, const Image* source, int x, int y);

// Apply or undo a shade (box blur) or tone; 1 on success, 0 for an unknown code or short memory.
int SetImageShade(Image* image, int32_t code);
int SetImageTone(uint32_t code, Image* image);

// In-place colour filters; alpha is never changed. 0 only for a null image.
int FilterMonochrome(Image* image);
int FilterSepia(Image* image);
int FilterOmbrelBlue(Image* image);
int FilterNegaPosi(Image* image);

// One in-place 3x3 box-blur pass over the inner pixels (neighbours above and to the left already
// hold this pass's results), without the edge fill.
void BlurImagePass(Image* image);
// Copies the inner edge rows and columns outward.
void FillImageEdges(Image* image);

} // namespace q2
