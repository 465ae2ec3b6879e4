#include "graphics/jpeg_decoder.h"

#include "core/file_object.h"
#include "graphics/image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace q2 {

namespace {

constexpr uint8_t JfifSignature[11] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10,
                                       'J',  'F',  'I',  'F',  0x00};

// A progressive file may carry any number of scans, each one a pass over the whole picture;
// beyond this many the data is treated as broken rather than decoded for minutes.
constexpr int JpegScanLimit = 500;
// Multi-scan files keep their coefficients in memory; beyond this the decode fails cleanly
// instead of exhausting the heap.
constexpr long JpegMemoryLimit = 512L * 1024 * 1024;

const JOCTET g_fake_end_marker[2] = {0xFF, JPEG_EOI};

// The source manager handed to libjpeg, with the memory source and the input buffer of one
// decode. Kept per decode rather than static: once the quit flag is set the image lock no longer
// keeps decodes apart.
struct JpegSourceManager {
    jpeg_source_mgr manager; // first member: libjpeg hands back its address
    JpegMemorySource memory;
    JOCTET input[JpegInputChunk];
};

JpegSourceManager* source_of(j_decompress_ptr info) {
    return reinterpret_cast<JpegSourceManager*>(info->src);
}

struct JpegErrorManager {
    jpeg_error_mgr standard;
    jmp_buf jump;
};

// Everything the decode touches between setjmp and a possible longjmp lives here, reached through
// one pointer, so nothing in the jumping frame needs volatile or a destructor.
struct JpegDecodeState {
    jpeg_decompress_struct info;
    JpegErrorManager error;
    JpegSourceManager source;
    jpeg_progress_mgr progress;
    int created;
    uint8_t* pixels;
    int width;
    int height;
};

void on_jpeg_error_exit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegErrorManager*>(info->err);
    longjmp(error->jump, 1);
}

// Warnings (a truncated file, a bad marker) are not errors for the caller; stay quiet.
void on_jpeg_output_message(j_common_ptr) {}

void on_jpeg_progress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->progressive_mode && decompress->input_scan_number > JpegScanLimit)
        ERREXIT(info, JERR_NOT_COMPILED);
}

void JpegInitSource(j_decompress_ptr info) {
    info->src->next_input_byte = source_of(info)->input;
    info->src->bytes_in_buffer = 0;
}

// Hands over the next chunk; once the data is used up, an end-of-image marker ends the picture
// (libjpeg fills the missing rows) instead of reading on.
boolean JpegFillInput(j_decompress_ptr info) {
    JpegMemorySource& source = source_of(info)->memory;
    JOCTET* input = source_of(info)->input;
    size_t remaining = source.size - source.position;
    if (remaining == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        info->src->next_input_byte = g_fake_end_marker;
        info->src->bytes_in_buffer = sizeof g_fake_end_marker;
        return TRUE;
    }
    size_t count = remaining < JpegInputChunk ? remaining : JpegInputChunk;
    std::memcpy(input, source.data + source.position, count);
    source.position += count;
    info->src->next_input_byte = input;
    info->src->bytes_in_buffer = count;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* src = info->src;
    size_t left = static_cast<size_t>(count);
    while (left > src->bytes_in_buffer) {
        left -= src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        JpegFillInput(info);
        // The fake end marker is never skipped over.
        if (src->next_input_byte == g_fake_end_marker)
            return;
    }
    src->next_input_byte += left;
    src->bytes_in_buffer -= left;
}

void term_jpeg_source(j_decompress_ptr) {}

// The libjpeg calls. A fatal error jumps back here; the object is destroyed and the caller frees
// the pixels. C-compatible: no object with a destructor lives in this frame.
int run_jpeg_decode(JpegDecodeState* state) {
    j_decompress_ptr info = &state->info;
    info->err = jpeg_std_error(&state->error.standard);
    state->error.standard.error_exit = on_jpeg_error_exit;
    state->error.standard.output_message = on_jpeg_output_message;
    if (setjmp(state->error.jump)) {
        if (state->created)
            jpeg_destroy_decompress(info);
        state->created = 0;
        return 0;
    }
    jpeg_create_decompress(info);
    state->created = 1;
    info->mem->max_memory_to_use = JpegMemoryLimit;
    state->progress.progress_monitor = on_jpeg_progress;
    info->progress = &state->progress;

    jpeg_source_mgr& source = state->source.manager;
    source.init_source = JpegInitSource;
    source.fill_input_buffer = JpegFillInput;
    source.skip_input_data = JpegSkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = term_jpeg_source;
    source.next_input_byte = nullptr;
    source.bytes_in_buffer = 0;
    info->src = &source;

    jpeg_read_header(info, TRUE);
    jpeg_calc_output_dimensions(info);
    int components = info->output_components;
    if ((components != 3 && components != 1) || info->output_width > ImageMaxSide ||
        info->output_height > ImageMaxSide) {
        jpeg_destroy_decompress(info);
        state->created = 0;
        return 0;
    }
    jpeg_start_decompress(info);
    int width = static_cast<int>(info->output_width);
    int height = static_cast<int>(info->output_height);
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                info->output_width * components, 1);
    state->pixels = AllocImagePixels(width, height);
    if (!state->pixels) {
        jpeg_destroy_decompress(info);
        state->created = 0;
        return 0;
    }
    while (info->output_scanline < info->output_height) {
        uint8_t* out = state->pixels + static_cast<size_t>(info->output_scanline) * width * 4;
        if (jpeg_read_scanlines(info, row, 1) != 1)
            break;
        const uint8_t* in = row[0];
        if (components == 3) {
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        } else {
            for (int x = 0; x < width; ++x, ++in, out += 4) {
                out[0] = out[1] = out[2] = *in;
                out[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    state->created = 0;
    state->width = width;
    state->height = height;
    return 1;
}

} // namespace

int IsJfif(const FileObject* file) {
    return file && file->DataBuffer && file->DataSize >= sizeof JfifSignature &&
           std::memcmp(file->DataBuffer, JfifSignature, sizeof JfifSignature) == 0;
}

int IsJfifData(const uint8_t* data, size_t size) {
    FileObject view;
    return ViewBytesAsFile(&view, data, size) && IsJfif(&view);
}

int SetJpegSource(JpegMemorySource* source, const FileObject* file) {
    if (!source || !file)
        return 0;
    source->data = reinterpret_cast<const uint8_t*>(file->DataBuffer);
    source->position = 0;
    source->size = file->DataSize;
    return 1;
}

int DecodeJpeg(FileObject* file, Image* image) {
    if (!image || image->pixels || !IsJfif(file))
        return 0;
    JpegDecodeState state;
    std::memset(&state, 0, sizeof state);
    SetJpegSource(&state.source.memory, file);
    int ok = run_jpeg_decode(&state);
    if (!ok) {
        FreeImagePixels(state.pixels);
        return 0;
    }
    AdoptDecodedPixels(image, state.pixels, state.width, state.height, ImageFormatJpeg);
    return 1;
}

int DecodeJpegData(const uint8_t* data, size_t size, Image* image) {
    FileObject view;
    return ViewBytesAsFile(&view, data, size) ? DecodeJpeg(&view, image) : 0;
}

} // namespace q2
