/*
 * Steps Position through a caller's buffer, checking the bytes left before each copy, so a failed
 * call leaves Position where it was.
 */
#include "core/byte_record.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

namespace q2 {

int RecordPutU32(ByteRecordWriter* writer, uint32_t value) {
    uint8_t bytes[4];
    WriteU32Le(bytes, value);
    return RecordPutBytes(writer, bytes, 4);
}

int RecordPutBytes(ByteRecordWriter* writer, const void* bytes, size_t length) {
    // Position must not lie past End: the distance is compared as an unsigned size, where a
    // negative one would count as huge room.
    if (!writer || !writer->Position || !writer->End ||
        static_cast<size_t>(writer->End - writer->Position) < length)
        return 0;
    // An empty block may come with a null source, which memcpy must not be given.
    if (length)
        std::memcpy(writer->Position, bytes, length);
    writer->Position += length;
    return 1;
}

int RecordGetU32(ByteRecordReader* reader, uint32_t* value) {
    if (!reader || !reader->Position || !reader->End || reader->End - reader->Position < 4)
        return 0;
    *value = ReadU32Le(reader->Position);
    reader->Position += 4;
    return 1;
}

int RecordGetText(ByteRecordReader* reader, char* out, size_t size) {
    if (!reader || !reader->Position || !reader->End || !out || size == 0)
        return 0;
    const auto* zero = static_cast<const uint8_t*>(
        std::memchr(reader->Position, 0, static_cast<size_t>(reader->End - reader->Position)));
    if (!zero)
        return 0;
    const size_t length = static_cast<size_t>(zero - reader->Position);
    // With size 4 and the text "abcdef", kept is 3: out gets "abc" and a zero, while Position
    // moves 7 bytes.
    const size_t kept = std::min(length, size - 1);
    std::memcpy(out, reader->Position, kept);
    out[kept] = 0;
    reader->Position = zero + 1;
    return 1;
}

} // namespace q2
