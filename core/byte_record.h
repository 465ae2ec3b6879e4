#pragma once
// Bounded records of little-endian words and texts inside a caller's buffer, as the scene
// snapshot and the effects' saved states are written. The writer refuses to pass its end; the
// reader trusts nothing it reads.
#include <cstddef>
#include <cstdint>

namespace q2 {

struct ByteRecordWriter {
    uint8_t* Position;
    uint8_t* End;
};
struct ByteRecordReader {
    const uint8_t* Position;
    const uint8_t* End;
};

// 1 when written; 0 (nothing written) when the bytes do not fit.
int RecordPutU32(ByteRecordWriter* writer, uint32_t value);
int RecordPutBytes(ByteRecordWriter* writer, const void* bytes, size_t length);
// 1 when read; 0 (position kept) when fewer than four bytes are left.
int RecordGetU32(ByteRecordReader* reader, uint32_t* value);
// A text of at most (size - 1) bytes followed by a zero byte; longer texts are cut in the copy but
// skipped whole. 0 when no zero byte is left in the record.
int RecordGetText(ByteRecordReader* reader, char* out, size_t size);

} // namespace q2
