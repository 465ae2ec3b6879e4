/*
 * Turns a description of a picture into the bytes of an image file, held in memory from start to
 * finish. A test fills in a spec, or passes plain arguments for BMP, and gets a byte vector to
 * hand to a decoder. Samples are packed rows, top row first, without padding; the builders do not
 * check their length, so the caller must supply enough for the chosen size and layout. The
 * reference decode returns its rows in the same packed form, so both sides can be indexed alike.
 */
#pragma once
// Image files made by the tests themselves: PNG through libpng's writer, JPEG through libjpeg's
// compressor, BMP byte by byte, and libjpeg's own decode of JPEG bytes as the reference.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// The defaults describe a 1x1 8-bit RGB picture but leave samples empty, so a caller has to fill
// them. A 3x2 RGB picture needs 18 bytes; five 2-bit pixels need 2 bytes per row.
struct PngSpec {
    int width = 1;
    int height = 1;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    double gamma = 0; // > 0: write a gAMA chunk
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;    // palette alpha entries
    std::vector<uint8_t> samples; // packed rows as the colour type and depth lay them out
};

inline void png_write_bytes(png_structp png, png_bytep data, size_t length) {
    // The pointer is the output vector registered in MakePng. libpng delivers the file in pieces,
    // so each call appends.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered, so there is nothing to flush. An explicit function is still passed because
// libpng's default one treats the output pointer as a FILE.
inline void png_flush_none(png_structp) {}

inline Bytes MakePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. The caller then gets an empty vector instead
    // of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_write_bytes, png_flush_none);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Optional chunks have to be set before png_write_info, which writes them out ahead of the
    // pixels.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.trns.empty())
        png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    if (spec.gamma > 0)
        png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    // Asking libpng for the row size covers the different layouts: 9 bytes for three RGB pixels, 2
    // bytes for five 2-bit indices.
    size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(spec.height);
    for (int y = 0; y < spec.height; ++y)
        rows[y] = const_cast<png_bytep>(spec.samples.data() + row_bytes * y);
    // Takes the rows of the whole picture at once because an interlaced file goes over them in
    // several passes.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An opaque RGB PNG of one colour (0xRRGGBB).
inline Bytes MakeSolidPng(int width, int height, uint32_t rgb) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colour_type = PNG_COLOR_TYPE_RGB;
    for (int i = 0; i < width * height; ++i) {
        // The casts keep the low byte: for 0x112233 the three values are 0x11, 0x22 and 0x33.
        spec.samples.push_back(static_cast<uint8_t>(rgb >> 16));
        spec.samples.push_back(static_cast<uint8_t>(rgb >> 8));
        spec.samples.push_back(static_cast<uint8_t>(rgb));
    }
    return MakePng(spec);
}

struct JpegSpec {
    int width = 1;
    int height = 1;
    int components = 3; // 3 RGB, 1 grey, 4 CMYK
    bool jfif = true;   // JFIF APP0 right after start-of-image
    bool exif = false;  // an Exif APP1 instead
    bool progressive = false;
    // When not empty, it takes the place of the script that progressive would set up.
    std::vector<jpeg_scan_info> scans; // an explicit progressive scan script
    std::vector<uint8_t> samples;
};

inline Bytes MakeJpeg(const JpegSpec& spec) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and replaces it as the file grows. Pointer and size are final
    // only after jpeg_finish_compress, and freeing the buffer is left to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = spec.width;
    info.image_height = spec.height;
    info.input_components = spec.components;
    info.in_color_space =
        spec.components == 3 ? JCS_RGB : (spec.components == 1 ? JCS_GRAYSCALE : JCS_CMYK);
    // Needs the input colour space set above. It also chooses a JFIF setting of its own, off for
    // CMYK, so the spec's choice has to be applied afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&info);
    if (!spec.scans.empty()) {
        info.scan_info = spec.scans.data();
        info.num_scans = static_cast<int>(spec.scans.size());
    }
    info.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // Extra markers are allowed only between jpeg_start_compress and the first row.
    if (spec.exif) {
        static const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    size_t stride = static_cast<size_t>(spec.width) * spec.components;
    // libjpeg advances next_scanline itself as rows are written.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// libjpeg's own decode with its memory source: width, height and packed RGB or grey rows.
struct JpegReference {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> samples;
};

// Uses libjpeg's standard error handler, which ends the process on a fatal error, so the input
// must be something libjpeg can decode. Data that stops early only causes a warning, and the
// result still has its full height.
inline JpegReference DecodeJpegReference(const Bytes& bytes) {
    JpegReference out;
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes are settled by jpeg_start_decompress, so they are read after it.
    out.width = info.output_width;
    out.height = info.output_height;
    out.components = info.output_components;
    size_t stride = static_cast<size_t>(out.width) * out.components;
    out.samples.resize(stride * out.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.samples.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// Stores the low byte first: 0x4D41 becomes 0x41, 0x4D. The vector must already reach past the
// field, as neither helper extends it.
inline void put_u16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with a 40-byte information header; rows are given top row first and stored bottom-up,
// each padded to 4 bytes with padding_byte. Palette entries are B, G, R words.
inline Bytes MakeBmp(int width, int height, int bits, const std::vector<uint8_t>& top_rows,
                     const std::vector<uint32_t>& palette = {}, uint8_t padding_byte = 0xAB) {
    // Rounds a row up to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and become 12.
    size_t row_bytes = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
    size_t offset = 54 + palette.size() * 4;
    // Starting from zeros leaves the unwritten header fields at 0, including the compression field
    // at 30, which means uncompressed.
    Bytes b(offset + row_bytes * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 2, static_cast<uint32_t>(b.size()));
    put_u32(b, 10, static_cast<uint32_t>(offset));
    put_u32(b, 14, 40);
    put_u32(b, 18, static_cast<uint32_t>(width));
    put_u32(b, 22, static_cast<uint32_t>(height));
    put_u16(b, 26, 1);
    put_u16(b, 28, static_cast<uint16_t>(bits));
    put_u32(b, 46, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i)
        put_u32(b, 54 + i * 4, palette[i]);
    size_t packed = static_cast<size_t>(width) * bits / 8;
    for (int y = 0; y < height; ++y) {
        // Row 0 goes to the last slot. In a 3x2 24-bit file it lands at 54 + 12 = 66 and row 1 at
        // 54.
        uint8_t* row = b.data() + offset + row_bytes * (height - 1 - y);
        std::memcpy(row, top_rows.data() + packed * y, packed);
        // The nonzero default makes padding visible if a decoder takes it for pixels.
        std::memset(row + packed, padding_byte, row_bytes - packed);
    }
    return b;
}

} // namespace fixtures
