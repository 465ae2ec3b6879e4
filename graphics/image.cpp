/*
 * Makes, loads, captures, copies and alters 32-bit pictures in memory. An image is built in steps:
 * a zeroed record, then pixels and sizes, then the row table through which the copy, blur and
 * colour code reaches the pixels; DestroyImage can take it back at each stage. Loading by name
 * handles captures first, then tries the image cache format and the decoders under ImageLock. Blur
 * and tone work in place after one backup of the unaltered pixels is set aside. Undoing one
 * restores that backup and reapplies the other from its stored code, so the two setters call each
 * other.
 */
#include "graphics/image.h"

#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/locks.h"
#include "core/system_settings.h"
#include "graphics/bmp_decoder.h"
#include "graphics/image_cache.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"
#include "graphics/screen.h"
#include "scenegraph/render_thread.h"

#include <algorithm>
#include <cstdio>

namespace q2 {

// Indexed as set * 3 + channel, so rows 0 to 2 are the monochrome set and 3 to 5 the sepia set,
// each in the order red, green, blue.
uint8_t ImageLumaTables[6][256];

namespace {

// The + 2 pays for the two spare rows: 800 x 600 takes 800 * 4 * 602 = 1,926,400 bytes. The
// operands are widened to size_t before multiplying, so the product is not formed in int.
size_t image_bytes(int width, int height) {
    return static_cast<size_t>(width) * 4 * (static_cast<size_t>(height) + 2);
}

bool side_in_range(int side) {
    return side > 0 && side <= ImageMaxSide;
}

// Every pixel, the spare rows included.
void fill_image_pixels(Image* image, uint32_t word) {
    size_t count = static_cast<size_t>(image->width) * (static_cast<size_t>(image->height) + 2);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(image->pixels + i * 4, &word, 4);
}

// A blank image of exactly the image's size (no rounding, so a restored image keeps its pitch of
// width * 4) holding a copy of its pixels.
Image* create_backup(const Image* image) {
    // The backup's format and fill follow the alpha flag, but BlitImage then overwrites every
    // visible pixel, so the fill survives only in the spare rows. Those rows move into the image
    // on a restore.
    int alpha = (image->format & ImageAlphaFlag) ? 0 : 255;
    Image* backup = AllocImage();
    if (!backup)
        return nullptr;
    backup->pixels = AllocImagePixels(image->width, image->height);
    backup->format = alpha == 255 ? ImageFormatBlank : ImageFormatBlankAlpha;
    backup->width = backup->original_width = image->width;
    backup->height = backup->original_height = image->height;
    if (!backup->pixels || !BuildRowTable(backup)) {
        // DestroyImage copes with a backup that has no pixels or no row table yet, as AllocImage
        // zeroed the record.
        DestroyImage(&backup);
        return nullptr;
    }
    fill_image_pixels(backup, static_cast<uint32_t>(alpha) << 24);
    BlitImage(backup, image, 0, 0);
    return backup;
}

// Moves the backup's pixels back into the image and destroys the emptied backup.
void restore_from_backup(Image* image) {
    Image* backup = image->backup;
    FreeBlock(image->rows);
    // The offset has to come off first, because the heap must get back the address it handed out,
    // not the address of the top row.
    FreeImagePixels(image->pixels - image->pixel_offset);
    image->pixels = backup->pixels;
    // Row table and pixels have to move together, since the row pointers point into the backup's
    // own pixel block.
    image->rows = backup->rows;
    image->pixel_offset = backup->pixel_offset;
    // The moved pointers are cleared before the destroy call; otherwise it would free the buffers
    // the image has just taken over.
    backup->pixels = nullptr;
    backup->rows = nullptr;
    backup->pixel_offset = 0;
    image->backup = nullptr;
    backup->destroy(&backup);
}

// Nearest-pixel copy of the back buffer into the image; rows step by row_step (16.16). Under
// SceneLock: the frames and a script thread's redraw write the back buffer meanwhile.
void sample_back_buffer(Image* image, uint32_t row_step) {
    ScreenRecord& screen = Screen();
    LockScene();
    if (Core.EngineState.load() != StateLoading)
        RepaintAllNodes();
    screen.drawn = 1;
    // Without a lock slot there is nothing to read, and the image keeps the pixels it had.
    if (!screen.slots.ScreenLockSlot) {
        UnlockScene();
        return;
    }
    int32_t source_width = 0, source_height = 0;
    uint32_t* source = nullptr;
    screen.slots.ScreenLockSlot(&source_width, &source_height, &source);
    if (source && source_width >= ScreenWidth && source_height >= ScreenHeight) {
        // Both steps are 16.16 fixed point. An image half as wide as the screen gets a column step
        // of 2 << 16 and reads source columns 0, 2, 4 and so on. The division rounds down, so
        // position >> 16 stays below ScreenWidth for every x.
        uint32_t column_step = (static_cast<uint32_t>(ScreenWidth) << 16) / image->width;
        for (int y = 0; y < image->height; ++y) {
            uint32_t source_row = (static_cast<uint32_t>(y) * row_step) >> 16;
            if (source_row >= static_cast<uint32_t>(ScreenHeight))
                break;
            const uint32_t* in = source + static_cast<size_t>(source_row) * ScreenWidth;
            uint8_t* out = image->rows[y];
            uint32_t position = 0;
            for (int x = 0; x < image->width; ++x, position += column_step, out += 4) {
                // The top byte is forced to 255, so a captured picture is opaque whatever the back
                // buffer holds there.
                uint32_t word = in[position >> 16] | 0xFF000000u;
                std::memcpy(out, &word, 4);
            }
        }
    }
    if (screen.slots.ScreenUnlockSlot)
        screen.slots.ScreenUnlockSlot();
    UnlockScene();
}

// The image behind a loaded file: JPEG, then PNG, then BMP.
Image* decode_loaded_file(FileObject* file) {
    Image* image = AllocImage();
    if (!image)
        return nullptr;
    if ((DecodeJpeg(file, image) || DecodePng(image, file) || DecodeBmp(file, image)) &&
        BuildRowTable(image))
        return image;
    DestroyImage(&image);
    return nullptr;
}

// Without a snapshot the back buffer is captured instead, which takes SceneLock. The result is
// always a new image owned by the caller, never the snapshot itself.
Image* copy_screen_snapshot() {
    const Image* snapshot = Screen().ScreenSnapshot;
    if (!snapshot)
        return CaptureScreenImage(ScreenWidth);
    // CreateImage rounds the width up to a multiple of 4, so a 798-pixel snapshot gives an
    // 800-pixel copy whose last two columns stay opaque black.
    Image* copy = CreateImage(snapshot->width, snapshot->height, 0, 255);
    if (!copy)
        return nullptr;
    copy->format = ImageFormatCapture;
    BlitImage(copy, snapshot, 0, 0);
    return copy;
}

// Calls fn with a pointer to the B, G, R, A bytes of each visible pixel; the spare rows are left
// alone. A non-null image must already have its row table.
template <typename PixelFn> int rewrite_pixels(Image* image, PixelFn fn) {
    if (!image)
        return 0;
    for (int y = 0; y < image->height; ++y) {
        uint8_t* p = image->rows[y];
        for (int x = 0; x < image->width; ++x, p += 4)
            fn(p);
    }
    return 1;
}

// Only the upper end is clamped, so callers must pass a sum that is not negative.
uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

} // namespace

// The weights 28, 151 and 77 add up to 256, but each product is cut down separately: for 255 the
// entries are 27, 150 and 76, so white comes to 253. That is why the filters can add three entries
// without passing 255.
int BuildImageLumaTables() {
    for (int i = 0; i < 256; ++i) {
        for (int set = 0; set < 2; ++set) {
            ImageLumaTables[set * 3 + ImageLumaRed][i] = static_cast<uint8_t>((i * 28) >> 8);
            ImageLumaTables[set * 3 + ImageLumaGreen][i] = static_cast<uint8_t>((i * 151) >> 8);
            ImageLumaTables[set * 3 + ImageLumaBlue][i] = static_cast<uint8_t>((i * 77) >> 8);
        }
    }
    return 1;
}

// Filled at load time as well, so the filters never see empty tables whatever the start-up order.
const int g_luma_tables_built = BuildImageLumaTables();

// Adds up the bytes, so "SEPIA" gives 83 + 69 + 80 + 73 + 65 = 370, and "sepia" the same because
// each letter loses 32. An empty word gives 0, which is no shade or tone code.
uint32_t ImageKeywordCode(std::string_view word) {
    uint32_t code = 0;
    for (char c : word) {
        auto b = static_cast<uint8_t>(c);
        code += b < 'Z' ? b : b - 32u;
    }
    return code;
}

// The two restoring codes also give 0 here, so SetImageShade has to deal with them before it asks
// for a pass count.
int ShadeBlurPasses(int32_t code) {
    switch (code) {
    case ShadeCodeExtraLight:
        return 1;
    case ShadeCodeLight:
        return 2;
    case ShadeCodeMedium:
        return 4;
    case ShadeCodeSemiHeavy:
        return 8;
    case ShadeCodeHeavy:
        return 16;
    case ShadeCodeExtraHeavy:
        return 24;
    case ShadeCodeCloudy:
        return 32;
    default:
        return 0;
    }
}

uint8_t* AllocImagePixels(int width, int height) {
    if (!side_in_range(width) || !side_in_range(height))
        return nullptr;
    return static_cast<uint8_t*>(AllocBlock(image_bytes(width, height)));
}

void FreeImagePixels(uint8_t* allocation) {
    FreeBlock(allocation);
}

// The image takes ownership of the pixels, and DestroyImage will free them through
// FreeImagePixels. Whatever image->pixels held before is overwritten without being freed, hence
// the need for an empty image.
void AdoptDecodedPixels(Image* image, uint8_t* pixels, int width, int height, ImageFormat format) {
    image->pixels = pixels;
    image->pixel_offset = 0;
    image->width = image->original_width = width;
    image->height = image->original_height = height;
    image->format = format;
}

// The output grows faster than the input, so the two must not share a buffer: writing pixel 0
// would already overwrite the first byte of pixel 1.
void ConvertBgrToBgra(const uint8_t* in, uint8_t* out, int count) {
    for (int x = 0; x < count; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
}

Image* AllocImage() {
    auto* image = static_cast<Image*>(AllocBlock(sizeof(Image)));
    if (image)
        image->destroy = DestroyImage;
    return image;
}

int BuildRowTable(Image* image) {
    // An existing table is refused, as replacing it here would lose the only pointer to it. The
    // side checks also mean that an image given its table here has a height of at least 1.
    if (!image || !image->pixels || image->rows || !side_in_range(image->height) ||
        !side_in_range(image->width))
        return 0;
    size_t count = static_cast<size_t>(image->height) * 4;
    image->rows = static_cast<uint8_t**>(AllocBlock(sizeof(uint8_t*) * count));
    if (!image->rows)
        return 0;
    size_t pitch = static_cast<size_t>(image->width) * 4;
    for (int y = 0; y < image->height; ++y)
        image->rows[y] = image->pixels + pitch * y;
    uint8_t* spare = image->pixels + pitch * (static_cast<size_t>(image->height) + 1);
    // With a height of 600 the table has 2400 entries: 0 to 599 are real rows, and 600 to 2399 all
    // point at row 601. Writes through those entries land in spare memory and never show.
    for (size_t y = image->height; y < count; ++y)
        image->rows[y] = spare;
    return 1;
}

int DestroyImage(Image** image) {
    if (!image || !*image)
        return 0;
    Image* record = *image;
    // The backup goes first, while the record holding its pointer still exists; the slot call also
    // nulls that pointer.
    if (record->backup)
        record->backup->destroy(&record->backup);
    FreeBlock(record->rows);
    // The test keeps the offset from being subtracted from a null pointer when the image never got
    // pixels.
    if (record->pixels)
        FreeImagePixels(record->pixels - record->pixel_offset);
    FreeBlock(record);
    *image = nullptr;
    return 1;
}

Image* CreateImage(int width, int height, uint32_t colour, int alpha) {
    if (!side_in_range(width) || !side_in_range(height))
        return nullptr;
    // 801 becomes 804 and 800 stays. The range check can come before the rounding because
    // ImageMaxSide is itself a multiple of 4. The original sizes below record the rounded width,
    // not the one asked for.
    width = (width + 3) & ~3;
    Image* image = AllocImage();
    if (!image)
        return nullptr;
    image->pixels = AllocImagePixels(width, height);
    if (!image->pixels) {
        DestroyImage(&image);
        return nullptr;
    }
    image->format = alpha == 255 ? ImageFormatBlank : ImageFormatBlankAlpha;
    image->width = image->original_width = width;
    image->height = image->original_height = height;
    // AllocImagePixels returns zeroed memory, so colour 0 with alpha 0 needs no fill. Otherwise
    // colour 0x102030 with alpha 255 is stored as 0xFF102030.
    if (colour != 0 || alpha != 0)
        fill_image_pixels(image, colour | static_cast<uint32_t>(alpha) << 24);
    if (!BuildRowTable(image)) {
        DestroyImage(&image);
        return nullptr;
    }
    return image;
}

Image* CaptureScreenImage(int width) {
    if (!side_in_range(width))
        return nullptr;
    Image* image = AllocImage();
    if (!image)
        return nullptr;
    image->pixels = AllocImagePixels(width, ScreenHeight);
    image->format = ImageFormatCapture;
    image->width = image->original_width = width;
    image->height = image->original_height = ScreenHeight;
    if (!image->pixels || !BuildRowTable(image)) {
        DestroyImage(&image);
        return nullptr;
    }
    // A step of 1 << 16 takes the rows one to one; only the width is scaled. If the back buffer
    // cannot be read, the image is still returned, with its pixels all zero.
    sample_back_buffer(image, 1u << 16);
    return image;
}

int RefreshScreenImage(Image* image) {
    if (!image || !image->rows)
        return 0;
    // An image 150 rows high gets a step of 4 << 16 and reads every fourth screen row. The height
    // cannot be 0 here, since BuildRowTable makes no table for such an image.
    sample_back_buffer(image, (static_cast<uint32_t>(ScreenHeight) << 16) / image->height);
    return 1;
}

Image* LoadImageByName(const char* name) {
    if (!name)
        return nullptr;
    // Captures repaint the scene, which takes SceneLock: they run before ImageLock is taken, as
    // SceneLock is never taken inside ImageLock.
    if (std::strcmp(name, "SCREEN") == 0)
        return CaptureScreenImage(ScreenWidth);
    if (std::strcmp(name, "VIDEO") == 0)
        return copy_screen_snapshot();
    AcquireLock(ImageLock);
    char path[2 * FilePathCapacity];
    DataFilePath(name, path, sizeof path);
    FileObject file;
    // A path too long to bind leaves the file unopened; every slot then fails.
    OpenFileObject(&file, path);

    // The cache format is tried first and under the name as given, not the resolved path.
    // ParseImageFileData turns down data without its magic, so an ordinary picture goes on to the
    // decoders.
    Image* image = ReadImageFile(name);
    if (!image && file.FileOpLoad(&file))
        image = decode_loaded_file(&file);
    // Reached on success and failure alike, so the file is released and the lock given back on
    // every way out from here.
    file.FileOpRelease(&file);
    ReleaseLock(ImageLock);
    return image;
}

// Refuses a source that is larger in both directions, but clips one that is larger in only one.
// The rows are copied with memcpy, so the two images must not share pixels.
int BlitImage(Image* destination, const Image* source, int x, int y) {
    if (!destination || !source || !destination->rows || !source->rows)
        return 0;
    if (destination->width < source->width && destination->height < source->height)
        return 0;
    if (x >= destination->width || y >= destination->height)
        return 0;
    if (y < 0)
        y = 0;
    // A negative x clips the source's left columns instead of writing before the row.
    int source_x = 0;
    if (x < 0) {
        source_x = -x;
        x = 0;
        if (source_x >= source->width)
            return 1;
    }
    // With x = -10, a source 100 wide and a destination 64 wide, source_x is 10 and min(90, 64) =
    // 64 columns are copied. The checks above keep both counts positive.
    int columns = std::min(source->width - source_x, destination->width - x);
    int rows = std::min(source->height, destination->height - y);
    for (int row = 0; row < rows; ++row)
        std::memcpy(destination->rows[y + row] + static_cast<size_t>(x) * 4,
                    source->rows[row] + static_cast<size_t>(source_x) * 4,
                    static_cast<size_t>(columns) * 4);
    return 1;
}

// Averages all four channels, alpha included. As results feed later pixels, the blur drifts right
// and down: a lone 90 at (5,5) among zeros turns (4,4) into 10, then (5,4) into (10 + 90) / 9 =
// 11. Reading from a copy would change the look of every shade. Nine bytes add up to at most 2295,
// so the quotient fits a byte.
void BlurImagePass(Image* image) {
    int width = image->width;
    for (int y = 1; y < image->height - 1; ++y) {
        uint8_t* above = image->rows[y - 1];
        uint8_t* row = image->rows[y];
        uint8_t* below = image->rows[y + 1];
        for (int x = 1; x < width - 1; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dx = -1; dx <= 1; ++dx) {
                    int i = (x + dx) * 4 + c;
                    sum += above[i] + row[i] + below[i];
                }
                row[x * 4 + c] = static_cast<uint8_t>(sum / 9);
            }
        }
    }
}

// BlurImagePass leaves the outermost pixels unblurred, so they are replaced by their inner
// neighbours. The column step runs over the first and last rows too, and each corner ends up with
// the pixel diagonally inside it.
void FillImageEdges(Image* image) {
    int width = image->width;
    int height = image->height;
    size_t pitch = static_cast<size_t>(width) * 4;
    if (height >= 2) {
        std::memcpy(image->rows[0], image->rows[1], pitch);
        std::memcpy(image->rows[height - 1], image->rows[height - 2], pitch);
    }
    if (width >= 2) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = image->rows[y];
            std::memcpy(row, row + 4, 4);
            std::memcpy(row + (width - 1) * 4, row + (width - 2) * 4, 4);
        }
    }
}

// Passes run on the current pixels, not on the backup, so LIGHT followed by MEDIUM has blurred the
// picture 2 + 4 = 6 times. An unknown code returns before anything is changed.
int SetImageShade(Image* image, int32_t code) {
    if (!image || !image->rows)
        return 0;
    if (code == ShadeCodeDontCare || code == ShadeCodeNull) {
        if (!image->backup)
            return 0;
        // This removes the tone as well, since the backup predates both effects. The tone is then
        // applied again, and SetImageTone makes a fresh backup because the old one is gone. The
        // recursion ends there, as a stored tone code is never the restoring one.
        restore_from_backup(image);
        image->shade_code = 0;
        if (image->tone_code != 0)
            SetImageTone(image->tone_code, image);
        return 1;
    }
    int passes = ShadeBlurPasses(code);
    if (passes == 0)
        return 0;
    image->shade_code = code;
    // An existing backup is kept: it holds the picture from before the first effect, and a new one
    // would store altered pixels as the original.
    if (!image->backup) {
        image->backup = create_backup(image);
        if (!image->backup)
            return 0;
    }
    // Two rows or fewer have no inner row to blur. The call still succeeds, with the code and
    // backup in place, so a later restore works as usual.
    if (image->height <= 2)
        return 1;
    for (int i = 0; i < passes; ++i)
        BlurImagePass(image);
    FillImageEdges(image);
    return 1;
}

// Mirrors SetImageShade with the arguments the other way round. Filters also work on the current
// pixels, so tones add up: NEGAPOSI applied twice gives back the starting colours.
int SetImageTone(uint32_t code, Image* image) {
    if (!image || !image->rows)
        return 0;
    if (code == ToneCodeNull) {
        if (!image->backup)
            return 0;
        restore_from_backup(image);
        image->tone_code = 0;
        if (image->shade_code != 0)
            SetImageShade(image, image->shade_code);
        return 1;
    }
    int (*filter)(Image*) = nullptr;
    switch (code) {
    case ToneCodeMonochrome:
        filter = FilterMonochrome;
        break;
    case ToneCodeSepia:
        filter = FilterSepia;
        break;
    case ToneCodeNegaPosi:
        filter = FilterNegaPosi;
        break;
    case ToneCodeOmbrelBlue:
        filter = FilterOmbrelBlue;
        break;
    // Returns before the code or the backup is touched, so an unknown tone leaves the image as it
    // was.
    default:
        return 0;
    }
    image->tone_code = code;
    if (!image->backup) {
        image->backup = create_backup(image);
        if (!image->backup)
            return 0;
    }
    return filter(image);
}

int FilterMonochrome(Image* image) {
    const auto& red = ImageLumaTables[ImageLumaRed];
    const auto& green = ImageLumaTables[ImageLumaGreen];
    const auto& blue = ImageLumaTables[ImageLumaBlue];
    return rewrite_pixels(image, [&](uint8_t* p) {
        // No clamp is needed, since the three entries add up to at most 253.
        uint8_t v = static_cast<uint8_t>(blue[p[0]] + green[p[1]] + red[p[2]]);
        p[0] = p[1] = p[2] = v;
    });
}

int FilterSepia(Image* image) {
    const auto& red = ImageLumaTables[3 + ImageLumaRed];
    const auto& green = ImageLumaTables[3 + ImageLumaGreen];
    const auto& blue = ImageLumaTables[3 + ImageLumaBlue];
    return rewrite_pixels(image, [&](uint8_t* p) {
        int v = blue[p[0]] + green[p[1]] + red[p[2]];
        p[0] = static_cast<uint8_t>(v);
        // Green and red are raised by 30 over blue, which gives the warm tint: a grey of 240
        // becomes blue 240 and, after clamping 270, green and red 255.
        p[1] = p[2] = clamp_byte(v + 30);
    });
}

int FilterOmbrelBlue(Image* image) {
    return rewrite_pixels(image, [](uint8_t* p) {
        int v = ImageGreyLevel(p[0], p[1], p[2]);
        // A grey of 200 becomes blue 255 (280 clamped), green 220 and red 200.
        p[0] = clamp_byte(v + 80);
        p[1] = clamp_byte(v + 20);
        p[2] = static_cast<uint8_t>(v);
    });
}

int FilterNegaPosi(Image* image) {
    return rewrite_pixels(image, [](uint8_t* p) {
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(255 - p[1]);
        p[2] = static_cast<uint8_t>(255 - p[2]);
    });
}

} // namespace q2
