#pragma once
// The element encoding of the frames file's node records: little-endian integers of 4, 2 and 1
// bytes, IEEE doubles, texts as their bytes followed by four zero bytes, presence words (1 when
// the block follows). The writer never passes the end of its record slot and the reader trusts
// nothing it reads: each call returns 0 and leaves the position as it was when the element does
// not fit.
#include <cstdint>
#include <cstring>

#include "core/byte_order.h"
#include "core/byte_record.h"

namespace q2 {

// Widths of a node record's texts, terminator included: the creator statement and the parent
// path, the folder, name and alias, the face name, easing names, the rule image's name, the
// effect's name and a cache file's name.
inline constexpr size_t StatementWidth = 1024;
inline constexpr size_t PathWidth = 1024;
inline constexpr size_t NameWidth = 128;
inline constexpr size_t FaceWidth = 32;
inline constexpr size_t EasingWidth = 16;
inline constexpr size_t RuleWidth = 260;
inline constexpr size_t EffectWidth = 64;
inline constexpr size_t CacheNameWidth = 1024;

using SnapshotWriter = ByteRecordWriter;
using SnapshotReader = ByteRecordReader;

inline int PutU32(SnapshotWriter* w, uint32_t v) {
    return RecordPutU32(w, v);
}
inline int PutI32(SnapshotWriter* w, int32_t v) {
    return RecordPutU32(w, static_cast<uint32_t>(v));
}
inline int PutU16(SnapshotWriter* w, uint16_t v) {
    uint8_t b[2];
    WriteU16Le(b, v);
    return RecordPutBytes(w, b, 2);
}
inline int PutU8(SnapshotWriter* w, uint8_t v) {
    return RecordPutBytes(w, &v, 1);
}
inline int PutDouble(SnapshotWriter* w, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(bits >> (8 * i));
    return RecordPutBytes(w, b, 8);
}
// The text's bytes (up to its terminator, at most `width` - 1 of them) and four zero bytes.
inline int PutText(SnapshotWriter* w, const char* text, size_t width) {
    const size_t n = text ? strnlen(text, width ? width - 1 : 0) : 0;
    uint8_t* const start = w ? w->Position : nullptr;
    if (RecordPutBytes(w, text, n) && RecordPutU32(w, 0))
        return 1;
    if (w && start)
        w->Position = start;
    return 0;
}

inline int GetU32(SnapshotReader* r, uint32_t* v) {
    return RecordGetU32(r, v);
}
inline int GetI32(SnapshotReader* r, int32_t* v) {
    uint32_t u = 0;
    if (!RecordGetU32(r, &u))
        return 0;
    *v = static_cast<int32_t>(u);
    return 1;
}
inline int GetBytes(SnapshotReader* r, void* out, size_t n) {
    if (!r || !r->Position || !r->End || static_cast<size_t>(r->End - r->Position) < n)
        return 0;
    if (n)
        std::memcpy(out, r->Position, n);
    r->Position += n;
    return 1;
}
inline int GetU16(SnapshotReader* r, uint16_t* v) {
    uint8_t b[2];
    if (!GetBytes(r, b, 2))
        return 0;
    *v = ReadU16Le(b);
    return 1;
}
inline int GetU8(SnapshotReader* r, uint8_t* v) {
    return GetBytes(r, v, 1);
}
inline int GetDouble(SnapshotReader* r, double* v) {
    uint8_t b[8];
    if (!GetBytes(r, b, 8))
        return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t{b[i]} << (8 * i);
    std::memcpy(v, &bits, 8);
    return 1;
}
// A text of the record into `out` (`width` bytes, terminator included; a longer text is cut in
// the copy and passed over whole), then the three zero bytes after its terminator. 0 when the
// record holds no terminator or the padding is missing or not zero.
inline int GetText(SnapshotReader* r, char* out, size_t width) {
    const uint8_t* const start = r ? r->Position : nullptr;
    if (!RecordGetText(r, out, width))
        return 0;
    uint8_t pad[3] = {1, 1, 1};
    if (GetBytes(r, pad, 3) && (pad[0] | pad[1] | pad[2]) == 0)
        return 1;
    r->Position = start;
    if (out && width)
        out[0] = 0;
    return 0;
}

} // namespace q2
