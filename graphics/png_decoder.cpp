#include "graphics/png_decoder.h"

#include "core/file_object.h"
#include "core/heap.h"
#include "graphics/image.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace q2 {

namespace {

constexpr double PngScreenGamma = 2.2;

// Everything the decode touches between setjmp and a possible longjmp, reached through one
// pointer so the jumping frame holds nothing that needs volatile or a destructor.
struct PngDecodeState {
    PngMemorySource source;
    png_structp png;
    png_infop info;
    uint8_t* pixels;
    uint8_t** row_pointers; // into pixels, for interlaced files
    int width;
    int height;
};

// Copies the requested bytes and advances; a request past the copy's end is a decoding error.
void PngReadData(png_structp png, png_bytep buffer, size_t length) {
    auto* source = static_cast<PngMemorySource*>(png_get_io_ptr(png));
    size_t left = source->size - static_cast<size_t>(source->read - source->copy);
    if (length > left)
        png_error(png, "read past end of data");
    std::memcpy(buffer, source->read, length);
    source->read += length;
}

void on_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// Rows are decoded straight into the image as B, G, R, A (a 255 filler after opaque pixels).
// Fully transparent pixels are cleared to all zero; the even-width padding pixel is opaque black
// for an opaque file and stays zero for one with alpha.
void finish_png_row(uint8_t* row, int file_width, int width, bool alpha) {
    if (alpha) {
        for (int x = 0; x < file_width; ++x, row += 4) {
            if (row[3] == 0)
                std::memset(row, 0, 4);
        }
    } else if (width > file_width) {
        row[file_width * 4 + 3] = 255;
    }
}

// The libpng calls. A libpng error jumps back here; the caller frees what the state holds.
int run_png_decode(PngDecodeState* state) {
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!state->png)
        return 0;
    state->info = png_create_info_struct(state->png);
    if (!state->info)
        return 0;
    png_structp png = state->png;
    png_infop info = state->info;
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_set_user_limits(png, ImageMaxSide, ImageMaxSide);
    png_set_read_fn(png, &state->source, PngReadData);
    png_read_info(png, info);

    png_uint_32 file_width = 0, file_height = 0;
    int depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(png, info, &file_width, &file_height, &depth, &colour_type, &interlace, nullptr,
                 nullptr);
    bool alpha;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_bgr(png);
        png_set_palette_to_rgb(png);
        alpha = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    } else if (colour_type == PNG_COLOR_TYPE_RGB || colour_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_bgr(png);
        alpha = colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
    } else {
        return 0;
    }
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (depth == 16)
        png_set_strip_16(png);
    double file_gamma = 0;
    if (png_get_gAMA(png, info, &file_gamma))
        png_set_gamma(png, PngScreenGamma, file_gamma);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    int width = (static_cast<int>(file_width) + 1) & ~1;
    int height = static_cast<int>(file_height);
    if (width <= 0 || width > ImageMaxSide || height <= 0 || height > ImageMaxSide)
        return 0;
    size_t stride = static_cast<size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != static_cast<size_t>(file_width) * 4)
        return 0;

    state->pixels = AllocImagePixels(width, height);
    if (!state->pixels)
        return 0;
    if (passes > 1) {
        // Later passes fill in rows that earlier ones began, so the whole picture is read first.
        state->row_pointers = static_cast<uint8_t**>(AllocBlock(sizeof(uint8_t*) * height));
        if (!state->row_pointers)
            return 0;
        for (int y = 0; y < height; ++y)
            state->row_pointers[y] = state->pixels + stride * y;
        png_read_image(png, state->row_pointers);
        for (int y = 0; y < height; ++y)
            finish_png_row(state->row_pointers[y], static_cast<int>(file_width), width, alpha);
    } else {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = state->pixels + stride * y;
            png_read_row(png, row, nullptr);
            finish_png_row(row, static_cast<int>(file_width), width, alpha);
        }
    }
    png_read_end(png, nullptr);
    state->width = width;
    state->height = height;
    return 1;
}

} // namespace

int CopyPngSource(PngMemorySource* source, const FileObject* file) {
    if (!source)
        return 0;
    *source = {};
    if (!file || !file->DataBuffer || file->DataSize == 0)
        return 0;
    source->copy = static_cast<uint8_t*>(AllocBlock(file->DataSize));
    if (!source->copy)
        return 0;
    std::memcpy(source->copy, file->DataBuffer, file->DataSize);
    source->read = source->copy;
    source->size = file->DataSize;
    return 1;
}

void FreePngSource(PngMemorySource* source) {
    if (!source)
        return;
    FreeBlock(source->copy);
    *source = {};
}

int DecodePng(Image* image, FileObject* file) {
    if (!image || image->pixels || !file || !file->DataBuffer || file->DataSize < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(file->DataBuffer), 0, 8) != 0)
        return 0;
    PngDecodeState state;
    std::memset(&state, 0, sizeof state);
    if (!CopyPngSource(&state.source, file))
        return 0;
    int ok = run_png_decode(&state);
    if (state.png)
        png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
    FreePngSource(&state.source);
    FreeBlock(state.row_pointers);
    if (!ok) {
        FreeImagePixels(state.pixels);
        return 0;
    }
    AdoptDecodedPixels(image, state.pixels, state.width, state.height, ImageFormatPng);
    return 1;
}

int DecodePngData(Image* image, const uint8_t* data, size_t size) {
    FileObject view;
    return ViewBytesAsFile(&view, data, size) ? DecodePng(image, &view) : 0;
}

} // namespace q2
