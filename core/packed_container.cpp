/*
 * Turns content into QMSF containers and back. Packing deflates the content, writes the
 * little-endian header in front and substitutes the first bytes of the zlib stream, so the
 * substitution covers compressed data, not plain content. Unpacking checks the header, restores
 * those bytes into a local copy and inflates that copy and the rest of the body as one stream.
 * Both directions must agree on the key's low byte and on PackedScrambleLength. DeflateBuffer
 * works in malloc'ed memory, while finished containers and unpacked contents are AllocBlock
 * blocks.
 */
#include "core/packed_container.h"

#include "core/byte_order.h"
#include "core/heap.h"
#include "core/scramble_table.h"
#include "platform/deflate_limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace q2 {

namespace {

constexpr size_t ZlibPiece = 1024;

// A borrowed run of bytes; two of them let UnpackBuffer feed a restored head and the untouched
// rest without joining them.
struct InputSegment {
    const unsigned char* data;
    size_t length;
};

// Inflate input given in consecutive segments, fed in 1024-byte pieces.
int inflate_segments(unsigned char* output, size_t capacity, const InputSegment* segments,
                     int segmentCount, size_t* produced) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return 0;
    int segment = 0;
    size_t segmentPos = 0;
    size_t outPos = 0;
    unsigned char scratch = 0;
    int ok = 0;
    for (;;) {
        if (zs.avail_in == 0) {
            // Exhausted and empty segments are passed over, such as the head segment of length 0
            // when nothing was substituted. After the last one avail_in stays 0, and inflate ends
            // the loop with Z_BUF_ERROR if the stream is unfinished.
            while (segment < segmentCount && segmentPos >= segments[segment].length) {
                ++segment;
                segmentPos = 0;
            }
            if (segment < segmentCount) {
                size_t piece = std::min(ZlibPiece, segments[segment].length - segmentPos);
                zs.next_in = const_cast<unsigned char*>(segments[segment].data + segmentPos);
                zs.avail_in = static_cast<uInt>(piece);
                segmentPos += piece;
            }
        }
        // With the output full, room is 0 but inflate must still run: it has the stream's closing
        // checksum to read before it reports Z_STREAM_END. The scratch byte only supplies a valid
        // pointer.
        size_t room = std::min(ZlibPiece, capacity - outPos);
        zs.next_out = room ? output + outPos : &scratch;
        zs.avail_out = static_cast<uInt>(room);
        int ret = inflate(&zs, Z_NO_FLUSH);
        outPos += room - zs.avail_out;
        if (ret == Z_STREAM_END) {
            ok = 1;
            break;
        }
        // Z_BUF_ERROR: no progress possible, the input ran out or the output is full.
        if (ret != Z_OK)
            break;
    }
    inflateEnd(&zs);
    if (ok && produced)
        *produced = outPos;
    return ok;
}

} // namespace

int IsPackedContainer(const void* data, size_t length) {
    return data && length >= 4 && std::memcmp(data, "QMSF", 4) == 0 ? 1 : 0;
}

int64_t DeflateBuffer(const void* input, size_t inputLength, unsigned char** outBuffer) {
    if (!input || !outBuffer)
        return 0;
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    unsigned char* out = nullptr;
    size_t outLength = 0;
    size_t inPos = 0;
    const auto* in = static_cast<const unsigned char*>(input);
    int ret = Z_OK;
    bool failed = false;
    // Runs at least once, so an empty input still reaches Z_FINISH and yields a valid stream.
    do {
        size_t piece = std::min(ZlibPiece, inputLength - inPos);
        zs.next_in = const_cast<unsigned char*>(in + inPos);
        zs.avail_in = static_cast<uInt>(piece);
        inPos += piece;
        // An input of 2500 bytes goes in as 1024, 1024 and 452; only the last piece carries
        // Z_FINISH.
        int flush = inPos == inputLength ? Z_FINISH : Z_NO_FLUSH;
        do {
            // A failed realloc leaves the old buffer allocated, so out keeps pointing at it for
            // the free below.
            auto* grown = static_cast<unsigned char*>(std::realloc(out, outLength + ZlibPiece));
            if (!grown) {
                failed = true;
                break;
            }
            out = grown;
            zs.next_out = out + outLength;
            zs.avail_out = ZlibPiece;
            ret = deflate(&zs, flush);
            // Z_BUF_ERROR is no failure here: when the output ended exactly at a full piece, the
            // next call just finds nothing left to write.
            if (ret == Z_STREAM_ERROR) {
                failed = true;
                break;
            }
            outLength += ZlibPiece - zs.avail_out;
        } while (zs.avail_out == 0);
    } while (!failed && ret != Z_STREAM_END && inPos < inputLength);
    deflateEnd(&zs);
    if (failed || ret != Z_STREAM_END || outLength == 0) {
        std::free(out);
        return 0;
    }
    *outBuffer = out;
    return static_cast<int64_t>(outLength);
}

int InflateBuffer(void* output, const void* input, size_t inputLength, size_t outputCapacity,
                  size_t* produced) {
    if (!output || !input)
        return 0;
    InputSegment segment{static_cast<const unsigned char*>(input), inputLength};
    return inflate_segments(static_cast<unsigned char*>(output), outputCapacity, &segment, 1,
                            produced);
}

int PackBuffer(const void* content, uint32_t contentLength, uint32_t key, char** outContainer,
               uint32_t* outContainerLength) {
    if (!content || !outContainer || !outContainerLength || contentLength == 0)
        return 0;
    unsigned char* compressed = nullptr;
    int64_t n = DeflateBuffer(content, contentLength, &compressed);
    if (n <= 0)
        return 0;
    if (static_cast<uint64_t>(n) + PackedHeaderSize > UINT32_MAX) {
        std::free(compressed);
        return 0;
    }
    auto* block = static_cast<char*>(AllocBlock(static_cast<size_t>(n) + PackedHeaderSize));
    if (!block) {
        std::free(compressed);
        return 0;
    }
    std::memcpy(block, "QMSF", 4);
    WriteU32Le(block + 4, contentLength);
    WriteU32Le(block + 8, 1);
    WriteU32Le(block + 12, 1);
    std::memcpy(block + PackedHeaderSize, compressed, static_cast<size_t>(n));
    std::free(compressed);
    // Just the low byte selects the substitution: for the same content, keys 0x1234 and 0x34 give
    // the same container.
    const auto k = static_cast<uint8_t>(key & 0xFF);
    auto* body = reinterpret_cast<unsigned char*>(block + PackedHeaderSize);
    size_t scrambled = std::min<size_t>(static_cast<size_t>(n), PackedScrambleLength);
    for (size_t i = 0; i < scrambled; ++i)
        body[i] = ScrambleByte(body[i], k);
    *outContainer = block;
    *outContainerLength = static_cast<uint32_t>(n + PackedHeaderSize);
    return 1;
}

int UnpackBuffer(uint32_t* outContentLength, const char* container, uint32_t containerLength,
                 uint32_t key, char** outContent) {
    if (!outContentLength || !container || !outContent || containerLength < PackedHeaderSize ||
        !IsPackedContainer(container, containerLength))
        return 0;
    const uint32_t contentLength = ReadU32Le(container + 4);
    const bool scrambled = ReadU32Le(container + 8) != 0;
    const bool compressed = ReadU32Le(container + 12) != 0;
    const auto* body = reinterpret_cast<const unsigned char*>(container + PackedHeaderSize);
    const size_t bodyLength = containerLength - PackedHeaderSize;

    // A length the body cannot hold is refused before anything is allocated for it.
    if (compressed ? contentLength > bodyLength * plat::MaxInflateRatio
                   : contentLength > bodyLength)
        return 0;

    // The substituted head is restored into a copy so the caller's buffer stays as it was.
    unsigned char head[PackedScrambleLength];
    const size_t headLength = scrambled ? std::min<size_t>(bodyLength, PackedScrambleLength) : 0;
    const auto k = static_cast<uint8_t>(key & 0xFF);
    for (size_t i = 0; i < headLength; ++i)
        head[i] = UnscrambleByte(body[i], k);

    // The extra byte leaves a terminator behind text content and gives an empty content a block of
    // non-zero size.
    auto* content = static_cast<char*>(AllocBlock(static_cast<size_t>(contentLength) + 1));
    if (!content)
        return 0;
    if (compressed) {
        InputSegment segments[2] = {{head, headLength},
                                    {body + headLength, bodyLength - headLength}};
        size_t produced = 0;
        // The capacity equals the claimed length, so a longer stream fails inside
        // inflate_segments; a shorter one ends cleanly and is caught by comparing produced.
        if (!inflate_segments(reinterpret_cast<unsigned char*>(content), contentLength, segments, 2,
                              &produced) ||
            produced != contentLength) {
            FreeBlock(content);
            return 0;
        }
    } else {
        // An uncompressed content may be shorter than the restored head; taking the smaller length
        // keeps the second copy's size from wrapping below zero.
        size_t fromHead = std::min<size_t>(headLength, contentLength);
        std::memcpy(content, head, fromHead);
        std::memcpy(content + fromHead, body + fromHead, contentLength - fromHead);
    }
    *outContentLength = contentLength;
    *outContent = content;
    return 1;
}

} // namespace q2
