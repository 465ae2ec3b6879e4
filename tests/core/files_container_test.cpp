/*
 * Checks how content is packed into a QMSF container and unpacked again, together with the
 * scramble tables and zlib wrappers beneath that. Pack and Unpack put the engine's calls behind
 * strings and give the blocks back, while ReferenceDeflate, Unscramble and Inflate work from zlib
 * and the inverse table directly, so that expected bytes do not come from the packer under test.
 * Some tests pin exact stored bytes, because existing files must keep loading; others alter or cut
 * a container and expect a refusal.
 */
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/scramble_table.h"
#include "tests/core/files_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <zlib.h>

using namespace q2;
using files_test::NoiseBytes;
using files_test::SampleText;
using files_test::U32At;

namespace {

// Blocks handed out by PackBuffer and UnpackBuffer go back through FreeBlock, not delete or free.
// unique_ptr skips the call for a null pointer.
struct BlockDeleter {
    void operator()(char* block) const { FreeBlock(block); }
};
using Block = std::unique_ptr<char, BlockDeleter>;

// Gives an empty string when packing is refused; a real result has at least its 16-byte header.
// The returned string is a copy, complete before owned frees the block.
std::string Pack(const std::string& content, uint32_t key) {
    char* container = nullptr;
    uint32_t length = 0;
    if (!PackBuffer(content.data(), static_cast<uint32_t>(content.size()), key, &container,
                    &length))
        return {};
    Block owned(container);
    return std::string(container, length);
}

// Unpacks from an exactly sized heap copy, so any read past the data is caught by ASan.
bool Unpack(const std::string& container, uint32_t key, std::string* content) {
    std::vector<char> exact(container.begin(), container.end());
    uint32_t length = 0;
    char* out = nullptr;
    if (!UnpackBuffer(&length, exact.data(), static_cast<uint32_t>(exact.size()), key, &out))
        return false;
    Block owned(out);
    // The terminator lies one past the counted length, so the block must hold length + 1 bytes.
    EXPECT_EQ(out[length], '\0') << "content block is terminated";
    // Callers that only want the verdict pass null.
    if (content)
        content->assign(out, length);
    return true;
}

// length must be at least the inflated size: with less room uncompress fails and the marker text
// comes back instead of partial content.
std::string Inflate(const std::string& stream, size_t length) {
    std::string out(length, '\0');
    // Goes in as the capacity and comes out as the number of bytes produced.
    uLongf outLength = length;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outLength,
                   reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK)
        return "<damaged>";
    out.resize(outLength);
    return out;
}

// Level 6 is part of the expected format here: tests compare the stream byte for byte, so another
// level could break them though it inflates to the same content. compressBound covers the worst
// case, so the buffer cannot be too small.
std::string ReferenceDeflate(const std::string& content) {
    uLongf length = compressBound(content.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(content.data()), content.size(), 6);
    out.resize(length);
    return out;
}

// Undoes the substitution in reverse order: table lookup first, then the key's low byte is
// subtracted modulo 256. If the lookup gives 0x10 and the key byte is 0xA5, the result wraps to
// 0x6B. count must not exceed the body's size.
std::string Unscramble(std::string body, uint32_t key, size_t count) {
    for (size_t i = 0; i < count; ++i)
        body[i] = static_cast<char>(static_cast<uint8_t>(
            InverseScrambleTable[static_cast<uint8_t>(body[i])] - (key & 0xFF)));
    return body;
}

// The round trip over all 256 values proves that no two bytes share a substitute, as one inverse
// entry cannot give back two values. It would also pass for any other matching pair of tables, so
// the checksum pins this one.
TEST(PackedContainer, ScrambleTableIsAPermutationWithItsInverse) {
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(InverseScrambleTable[ScrambleTable[i]], i);
    // The table every stored file was written with.
    EXPECT_EQ(crc32(0, ScrambleTable.data(), static_cast<uInt>(ScrambleTable.size())), 0xF56F8AAEu);
}

// A container as every writer so far has packed it: the content's zlib stream with each byte
// substituted after adding the key's low byte (0x78).
TEST(PackedContainer, ASmallContainerKeepsItsStoredBytes) {
    // The explicit length is needed because the header holds zero bytes, where a plain literal
    // would end. It is 16 header bytes plus 24 of body, and the length field 0x10 is the 16
    // characters of the content.
    const std::string stored("QMSF\x10\0\0\0\x01\0\0\0\x01\0\0\0"
                             "\xE8\xBB\x09\x9D\xDE\x83\x83\x5D\x4B\x9D\x28\xCA"
                             "\x5C\xFA\x18\x18\xAF\xBF\xBC\x64\x90\x81\x4E\x3D",
                             40);
    EXPECT_TRUE(Pack("hello, container", 0x12345678u) == stored);
    std::string back;
    ASSERT_TRUE(Unpack(stored, 0x12345678u, &back));
    EXPECT_EQ(back, "hello, container");
}

// Byte layout: "QMSF", content length, scrambled 1, compressed 1, then the zlib stream of the
// content with its first min(n, 4096) bytes substituted with the key's low byte.
TEST(PackedContainer, WrittenContainerHasTheGoldenLayout) {
    struct Case {
        std::string content;
        uint32_t key;
    };
    // A low key byte of 0 adds nothing, so the second case shows the table substitution alone
    // still changes the body.
    const Case cases[] = {
        {"hello, container", 0x12345678u},
        {SampleText(3000), 0xFFFFFF00u},
        {NoiseBytes(9000), 0x000000A5u}, // body longer than 4096
    };
    for (const Case& c : cases) {
        std::string packed = Pack(c.content, c.key);
        // Also stops here if Pack failed, before substr(16) could throw on a shorter string.
        ASSERT_GE(packed.size(), 16u);
        EXPECT_EQ(packed.substr(0, 4), "QMSF");
        EXPECT_EQ(U32At(packed, 4), c.content.size());
        EXPECT_EQ(U32At(packed, 8), 1u);
        EXPECT_EQ(U32At(packed, 12), 1u);
        std::string body = packed.substr(16);
        const std::string reference = ReferenceDeflate(c.content);
        // Equal sizes are required first, since the offsets below are taken from body and applied
        // to both strings.
        ASSERT_EQ(body.size(), reference.size());
        const size_t scrambled = std::min<size_t>(body.size(), 4096);
        EXPECT_EQ(Unscramble(body, c.key, scrambled), reference);
        EXPECT_EQ(body.substr(scrambled), reference.substr(scrambled)) << "only 4096 substituted";
        EXPECT_NE(body.substr(0, scrambled), reference.substr(0, scrambled));
        EXPECT_EQ(Inflate(Unscramble(body, c.key, scrambled), c.content.size()), c.content);
    }
}

// The block of zero bytes shows that the stored length, not a terminator, decides where content
// ends.
TEST(PackedContainer, PackThenUnpackGivesTheSameBytes) {
    const std::string contents[] = {"x", SampleText(100), SampleText(70000), NoiseBytes(10000),
                                    std::string(5000, '\0')};
    for (const std::string& content : contents) {
        std::string packed = Pack(content, 0xCAFEBABEu);
        std::string back;
        ASSERT_TRUE(Unpack(packed, 0xCAFEBABEu, &back)) << content.size();
        EXPECT_EQ(back, content);
    }
}

// 0x11111142 and 0x99999942 share the low byte 0x42. Undoing with 0x43 makes each substituted byte
// come out one too low, so zlib's leading 0x78 turns into 0x77, which is not a deflate header.
TEST(PackedContainer, OnlyTheKeysLowestByteMatters) {
    std::string packed = Pack(SampleText(500), 0x11111142u);
    EXPECT_EQ(Pack(SampleText(500), 0x99999942u), packed);
    EXPECT_NE(Pack(SampleText(500), 0x11111143u), packed);
    std::string back;
    EXPECT_TRUE(Unpack(packed, 0x42u, &back));
    EXPECT_FALSE(Unpack(packed, 0x43u, &back)) << "wrong key leaves a damaged stream";
}

TEST(PackedContainer, EmptyContentAndNullPointersAreRefused) {
    char* container = reinterpret_cast<char*>(0x1);
    // Seeded with 7 so that a write by a refused call would show.
    uint32_t length = 7;
    EXPECT_EQ(PackBuffer("abc", 0, 1, &container, &length), 0);
    EXPECT_EQ(PackBuffer(nullptr, 3, 1, &container, &length), 0);
    EXPECT_EQ(PackBuffer("abc", 3, 1, nullptr, &length), 0);
    EXPECT_EQ(length, 7u);
    char* content = nullptr;
    EXPECT_EQ(UnpackBuffer(nullptr, "QMSF", 4, 1, &content), 0);
    EXPECT_EQ(UnpackBuffer(&length, nullptr, 20, 1, &content), 0);
}

TEST(PackedContainer, OtherMagicIsRefusedWithoutChange) {
    std::string packed = Pack(SampleText(400), 7);
    // Turns the magic into QMSG and leaves the rest valid, so only the magic can cause the
    // refusal.
    packed[3] = 'G';
    const std::string before = packed;
    std::vector<char> buffer(packed.begin(), packed.end());
    uint32_t length = 99;
    char* content = nullptr;
    EXPECT_EQ(
        UnpackBuffer(&length, buffer.data(), static_cast<uint32_t>(buffer.size()), 7, &content), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), before);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(content, nullptr);
}

// Undoing the substitution in the caller's buffer would leave a body that no longer matches its
// scrambled flag, and a second unpack would fail.
TEST(PackedContainer, UnpackLeavesTheCallersContainerUnchanged) {
    std::string packed = Pack(SampleText(6000), 0x31);
    std::vector<char> buffer(packed.begin(), packed.end());
    uint32_t length = 0;
    char* content = nullptr;
    ASSERT_EQ(
        UnpackBuffer(&length, buffer.data(), static_cast<uint32_t>(buffer.size()), 0x31, &content),
        1);
    FreeBlock(content);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), packed);
}

// Containers are built by hand because PackBuffer sets both flags to 1. The pair 2 and 7 shows
// that any non-zero value tried here counts as set.
TEST(PackedContainer, FlagsZeroMeanPlainAndUnsubstitutedBodies) {
    const std::string plain = "stored without compression";
    const uint32_t key = 0x5A;
    struct Case {
        uint32_t scrambled;
        uint32_t compressed;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{2, 7}}) {
        // Compression comes before substitution, as in the packer. The body is far below 4096
        // bytes, so substituting all of it is right.
        std::string body = c.compressed ? ReferenceDeflate(plain) : plain;
        if (c.scrambled)
            for (char& b : body)
                b = static_cast<char>(ScrambleByte(static_cast<uint8_t>(b), key));
        std::string container = "QMSF" + std::string(12, '\0') + body;
        // The length field holds the plain size even when the body is compressed.
        files_test::PutU32At(container, 4, static_cast<uint32_t>(plain.size()));
        files_test::PutU32At(container, 8, c.scrambled);
        files_test::PutU32At(container, 12, c.compressed);
        std::string back;
        ASSERT_TRUE(Unpack(container, key, &back)) << c.scrambled << c.compressed;
        EXPECT_EQ(back, plain);
    }
}

// The cuts run through the header, an empty body at 16, and the whole stream. The last ones remove
// only part of zlib's closing checksum, and even those must fail.
TEST(PackedContainer, EveryTruncationFailsCleanly) {
    for (const std::string& content : {SampleText(300), NoiseBytes(5000)}) {
        const std::string packed = Pack(content, 0x77);
        for (size_t cut = 0; cut < packed.size(); ++cut)
            EXPECT_FALSE(Unpack(packed.substr(0, cut), 0x77, nullptr)) << "cut at " << cut;
    }
}

// Changed header fields: magic and lengths are checked; flag values other than 0 still count
// as set, so they keep loading.
TEST(PackedContainer, ChangedHeaderFieldsFailOrKeepLoading) {
    const std::string content = SampleText(2000);
    const std::string packed = Pack(content, 0x66);
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool loads;
    };
    // The inflated size must equal the length field exactly, so both 2001 and 1999 fail for 2000
    // bytes. 0x100 has a zero low byte yet loads, so the flag must be tested as a full 32-bit
    // value.
    const Case cases[] = {
        {"magic", 0, 0x46534D52u /* RMSF */, false},
        {"length + 1", 4, static_cast<uint32_t>(content.size() + 1), false},
        {"length - 1", 4, static_cast<uint32_t>(content.size() - 1), false},
        {"length 0", 4, 0, false},
        {"length huge", 4, 0xFFFFFFFFu, false},
        {"scrambled 0", 8, 0, false},
        {"compressed 0", 12, 0, false},
        {"scrambled 2", 8, 2, true},
        {"compressed 0x100", 12, 0x100, true},
    };
    for (const Case& c : cases) {
        std::string changed = packed;
        files_test::PutU32At(changed, c.offset, c.value);
        std::string back;
        EXPECT_EQ(Unpack(changed, 0x66, &back), c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(back, content) << c.what;
        }
    }
}

TEST(PackedContainer, DamagedStreamFails) {
    std::string packed = Pack(SampleText(3000), 0x10);
    // XOR with a non-zero value is sure to change the byte, and the substitution is one-to-one, so
    // the stream changes as well.
    packed[packed.size() / 2] ^= 0x55;
    EXPECT_FALSE(Unpack(packed, 0x10, nullptr));
}

// Capacity equal to the content is enough. One byte less is refused rather than cut short, and so
// is a stream that lacks its last byte. The produced count may be left out.
TEST(PackedContainer, InflateRefusesOutputPastItsCapacity) {
    const std::string content = SampleText(5000);
    const std::string stream = ReferenceDeflate(content);
    std::string out(content.size(), '\0');
    size_t produced = 0;
    EXPECT_EQ(InflateBuffer(out.data(), stream.data(), stream.size(), out.size(), &produced), 1);
    EXPECT_EQ(produced, content.size());
    EXPECT_EQ(out, content);
    EXPECT_EQ(InflateBuffer(out.data(), stream.data(), stream.size(), out.size() - 1), 0);
    EXPECT_EQ(InflateBuffer(out.data(), stream.data(), stream.size() - 1, out.size()), 0);
}

TEST(PackedContainer, DeflateMakesAZlibStream) {
    // Empty input still gives a non-empty stream here, while PackBuffer refuses it.
    for (size_t length : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{50000}}) {
        const std::string content = NoiseBytes(length, static_cast<uint32_t>(length));
        unsigned char* out = nullptr;
        int64_t n = DeflateBuffer(content.data(), content.size(), &out);
        ASSERT_GT(n, 0);
        std::string stream(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        // This buffer comes from malloc's family, unlike the container blocks that need FreeBlock.
        std::free(out);
        EXPECT_EQ(stream, ReferenceDeflate(content)) << length;
    }
}

} // namespace
