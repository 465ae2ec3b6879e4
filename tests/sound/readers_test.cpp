// WAV and Ogg Vorbis readers: formats, exact PCM, refusals, and every truncation of a file.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include "core/file_object.h"
#include "core/heap.h"
#include "sound/ogg_reader.h"
#include "sound/sound_channel.h"
#include "sound/wav_reader.h"
#include "tests/fuzz/ogg_page_checksums.h"
#include "tests/sound/sound_support.h"

using namespace q2;

namespace {

// A bare channel record over one file, for the readers alone.
struct ReaderChannel {
    // The fixture owns this record outright. It stays a raw pointer because the readers and their
    // slots take a SoundChannel pointer.
    SoundChannel* Channel = new SoundChannel();
    // Only the file is opened here, and no reader is chosen. Each test calls OpenWaveStream or
    // OpenOggStream itself, so a refusal can be checked on the very channel that was refused.
    explicit ReaderChannel(const std::string& path) {
        OpenFileObject(&Channel->File, path.c_str());
        opened = Channel->File.FileOpOpen(&Channel->File) != 0;
    }
    ~ReaderChannel() {
        // The order matters: the reader's close slot runs first, while its decoder state and file
        // still exist, then the state, the file and the record go. The slot is tested because a
        // channel whose file was refused may have none.
        if (Channel->CloseSlot)
            Channel->CloseSlot(Channel);
        FreeBlock(Channel->DecoderState);
        ReleaseFileObject(&Channel->File);
        delete Channel;
    }
    // Rewinds to the start of the sound and reads to the end, so it can follow an earlier read.
    // The seek takes the same measure as DataStart: a file offset for a WAV (44 for a plain
    // header), a byte of decoded PCM for an Ogg.
    std::string ReadAll() {
        std::string out;
        Channel->SeekSlot(Channel, Channel->DataStart);
        // 3000 bytes is a whole number of frames for the 1, 2 and 4 byte frames used here. The
        // 1500 frames of the PCM test therefore arrive as half a piece, one full piece or two.
        char piece[3000];
        for (;;) {
            // A return of 0 is the only way out of the loop, so a reader that failed to report its
            // end would hang the test.
            uint32_t got = Channel->ReadSlot(Channel, piece, sizeof piece);
            if (got == 0)
                break;
            out.append(piece, got);
        }
        return out;
    }
    bool opened = false;
};

class SoundReaders : public ::testing::Test {
  protected:
    void SetUp() override { folder = soundtest::PrepareEngine(folderGuard, "readers"); }
    // Writes into the test's folder but returns a path relative to the working directory, so it
    // depends on PrepareEngine having made that folder the current one.
    std::string Write(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(folder + "/" + name, bytes);
        return "./" + name;
    }
    testsupport::TempFolder folderGuard;
    std::string folder;
};

struct PcmCase {
    uint16_t Channels;
    uint16_t Bits;
    uint32_t Rate;
};

TEST_F(SoundReaders, WavPcmFormatsReadBackExactly) {
    const PcmCase cases[] = {{1, 8, 11025}, {2, 8, 22050}, {1, 16, 22050}, {2, 16, 44100}};
    for (const PcmCase& c : cases) {
        soundtest::WavSpec spec;
        spec.Channels = c.Channels;
        spec.Bits = c.Bits;
        spec.Rate = c.Rate;
        // Evaluated from the left, this gives 1500 whole frames: 1 * 8 / 8 * 1500 is 1500 bytes,
        // and 2 * 16 / 8 * 1500 is 6000.
        std::string pcm = soundtest::PcmPattern(c.Channels * c.Bits / 8 * 1500);
        ReaderChannel reader(Write("t.wav", soundtest::MakeWav(spec, pcm)));
        ASSERT_TRUE(reader.opened);
        ASSERT_EQ(OpenWaveStream(reader.Channel), 1) << c.Channels << "/" << c.Bits;
        const WaveFormat& f = reader.Channel->Format;
        EXPECT_EQ(f.Channels, c.Channels);
        EXPECT_EQ(f.BitsPerSample, c.Bits);
        EXPECT_EQ(f.SamplesPerSec, c.Rate);
        EXPECT_EQ(f.BlockAlign, c.Channels * c.Bits / 8);
        EXPECT_EQ(reader.Channel->FormatStatus, FormatStatusReady);
        // The plain header is 12 bytes of RIFF and WAVE, 24 of format chunk (8 of chunk header and
        // 16 of fields) and 8 of data chunk header.
        EXPECT_EQ(reader.Channel->DataStart, 44u);
        EXPECT_EQ(reader.Channel->DataSize, pcm.size());
        EXPECT_EQ(reader.ReadAll(), pcm);
    }
}

TEST_F(SoundReaders, WavChunksBeforeTheFormatArePassedOver) {
    soundtest::WavSpec spec;
    // A chunk of 16 bytes: its name, the little-endian size 8 and eight bytes of content. The
    // explicit length is needed because the size holds zero bytes, at which a plain C string would
    // end. The sound then starts at 44 + 16 = 60.
    spec.Before = std::string("LIST\x08\0\0\0INFOabcd", 16);
    std::string pcm = soundtest::PcmPattern(400);
    ReaderChannel reader(Write("list.wav", soundtest::MakeWav(spec, pcm)));
    ASSERT_EQ(OpenWaveStream(reader.Channel), 1);
    EXPECT_EQ(reader.Channel->DataStart, 60u);
    EXPECT_EQ(reader.ReadAll(), pcm);
}

TEST_F(SoundReaders, WavFilesWithoutRiffWaveOrAPlainPcmFormatAreRefused) {
    std::string pcm = soundtest::PcmPattern(200);
    soundtest::WavSpec extensible;
    extensible.Tag = WaveFormatExtensible;
    soundtest::WavSpec longFormat;
    // The tag stays at its default here, so the size of the format chunk alone causes the refusal.
    longFormat.FmtSize = 18;
    std::string notRiff = soundtest::MakeWav({}, pcm);
    notRiff[0] = 'X';
    std::string notWave = soundtest::MakeWav({}, pcm);
    // Byte 9 is the A of WAVE, which fills bytes 8 to 11 of the file.
    notWave[9] = 'X';
    struct Case {
        const char* Name;
        std::string Bytes;
        // What the refusal leaves in FormatStatus: the extensible tag is reported as -2, while the
        // other refusals leave 0.
        int16_t Status;
    };
    const Case cases[] = {{"extensible", soundtest::MakeWav(extensible, pcm), -2},
                          {"fmt size 18", soundtest::MakeWav(longFormat, pcm), 0},
                          {"no RIFF", notRiff, 0},
                          {"no WAVE", notWave, 0},
                          {"empty", "", 0}};
    for (const Case& c : cases) {
        ReaderChannel reader(Write("bad.wav", c.Bytes));
        EXPECT_EQ(OpenWaveStream(reader.Channel), 0) << c.Name;
        EXPECT_EQ(reader.Channel->FormatStatus, c.Status) << c.Name;
    }
}

// A file cut inside its headers is refused; one cut inside its sound keeps the whole sample
// frames it holds (mono 16-bit: two bytes a frame) and reads back exactly those.
TEST_F(SoundReaders, TruncatedWavsAreRefusedOrKeepTheFramesTheyHold) {
    const std::string pcm = soundtest::PcmPattern(64);
    std::string whole = soundtest::MakeWav({}, pcm);
    const size_t header = whole.size() - pcm.size();
    ASSERT_EQ(header, 44u);
    // Runs from the empty file to the whole one, lengths 0 to 108, both included. At 44 the header
    // is complete and the sound is empty, which still opens, with a DataSize of 0.
    for (size_t length = 0; length <= whole.size(); ++length) {
        ReaderChannel reader(Write("cut.wav", whole.substr(0, length)));
        if (length < header) {
            EXPECT_EQ(OpenWaveStream(reader.Channel), 0) << length;
            // The same cut file goes through the full channel creation too, which has to pass the
            // reader's refusal on as a null channel.
            SoundChannel* channel = CreateSoundChannel("SE", "cut.wav");
            EXPECT_EQ(channel, nullptr) << length;
            DestroyChannel(&channel);
            continue;
        }
        ASSERT_EQ(OpenWaveStream(reader.Channel), 1) << length;
        // Integer division drops an odd last byte: a file of 47 bytes holds 3 bytes of sound, so 3
        // / 2 * 2 = 2 are kept.
        const size_t frames = (length - header) / 2 * 2;
        EXPECT_EQ(reader.Channel->DataSize, frames) << length;
        EXPECT_EQ(reader.ReadAll().substr(0, frames), pcm.substr(0, frames)) << length;
    }
}

// vorbisfile's own decode of the same bytes, from memory.
std::string ReferenceDecode(const std::string& bytes, vorbis_info* infoOut) {
    // The read position lives beside the bytes because vorbisfile passes only this one pointer to
    // the callbacks, and reading, seeking and telling must agree on it.
    struct Source {
        const std::string* Bytes;
        size_t Position;
    } source{&bytes, 0};
    // The callbacks follow fread, fseek and ftell. The close callback is null because the bytes
    // belong to the caller.
    ov_callbacks callbacks{
        [](void* dst, size_t size, size_t count, void* s) -> size_t {
            auto* src = static_cast<Source*>(s);
            size_t want = size * count;
            size_t left = src->Bytes->size() - src->Position;
            // Near the end the copy is cut to what is left, and at the end it is 0, which
            // vorbisfile takes as the end of the data.
            size_t n = std::min(want, left);
            std::memcpy(dst, src->Bytes->data() + src->Position, n);
            src->Position += n;
            return size ? n / size : 0;
        },
        [](void* s, ogg_int64_t offset, int whence) -> int {
            auto* src = static_cast<Source*>(s);
            int64_t base = whence == 0   ? 0
                           : whence == 1 ? static_cast<int64_t>(src->Position)
                                         : static_cast<int64_t>(src->Bytes->size());
            int64_t to = base + offset;
            // A target outside the data is refused and leaves the position alone. The position
            // just past the last byte is allowed, since vorbisfile seeks to the end to measure the
            // stream.
            if (to < 0 || to > static_cast<int64_t>(src->Bytes->size()))
                return -1;
            src->Position = static_cast<size_t>(to);
            return 0;
        },
        nullptr,
        [](void* s) -> long { return static_cast<long>(static_cast<Source*>(s)->Position); }};
    OggVorbis_File vf;
    // An empty string stands for a failed open; the caller asserts that the result is not empty
    // before comparing with it.
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0)
        return "";
    *infoOut = *ov_info(&vf, -1);
    std::string out;
    char piece[4096];
    int section = 0;
    long got;
    // Asks for little-endian, 16-bit, signed samples (0, 2, 1), the layout the Ogg reader is
    // compared against. The loop ends at 0, the end of the stream, and also at a negative error
    // code.
    while ((got = ov_read(&vf, piece, sizeof piece, 0, 2, 1, &section)) > 0)
        out.append(piece, static_cast<size_t>(got));
    ov_clear(&vf);
    return out;
}

TEST_F(SoundReaders, OggDecodesAsVorbisfileDoes) {
    struct Case {
        int Channels;
        long Rate;
    };
    for (Case c : {Case{1, 22050}, Case{2, 44100}}) {
        std::string ogg = soundtest::MakeOgg(c.Channels, c.Rate, 9000);
        vorbis_info info{};
        std::string expected = ReferenceDecode(ogg, &info);
        ASSERT_FALSE(expected.empty());
        ReaderChannel reader(Write("t.ogg", ogg));
        ASSERT_EQ(OpenOggStream(reader.Channel), 1);
        const WaveFormat& f = reader.Channel->Format;
        EXPECT_EQ(f.Channels, c.Channels);
        EXPECT_EQ(f.SamplesPerSec, static_cast<uint32_t>(c.Rate));
        EXPECT_EQ(f.BitsPerSample, 16);
        EXPECT_EQ(f.BlockAlign, c.Channels * 2);
        EXPECT_EQ(f.AvgBytesPerSec, static_cast<uint32_t>(c.Rate * c.Channels * 2));
        // DataSize counts decoded bytes, not bytes of the compressed file.
        EXPECT_EQ(reader.Channel->DataSize, expected.size());
        EXPECT_EQ(reader.ReadAll(), expected);
        // A seek back into the stream reads the same bytes again.
        uint32_t at = 2000u * f.BlockAlign;
        reader.Channel->SeekSlot(reader.Channel, at);
        std::string again(400, '\0');
        // One call must fill all 400 bytes (200 mono or 100 stereo frames), although a single
        // ov_read may return fewer.
        ASSERT_EQ(reader.Channel->ReadSlot(reader.Channel, again.data(), 400), 400u);
        EXPECT_EQ(again, expected.substr(at, 400));
    }
}

// A damaged stream may claim any granule position on its pages, its checksums right. PCM
// positions are 32-bit byte counts of whole frames: a stream that claims to start or end beyond
// them starts and ends at the last whole frame they reach, as a stream longer than 4 GB plays
// its first 4 GB, and it reads to its end.
TEST_F(SoundReaders, OggPositionsADamagedStreamClaimsStayWithinThePcmRange) {
    int opened = 0;
    // Each claim is far beyond 32 bits: even the smallest, 2^40 frames of 2 bytes, would be 2^41
    // bytes.
    for (const int64_t claimed : {int64_t{0x4A33000000000001}, INT64_MAX, int64_t{1} << 40}) {
        SCOPED_TRACE(claimed);
        // The granule position fills bytes 6 to 13 of a page header, lowest byte first, so the
        // loop below stores byte i of the claim shifted down by 8 * i.
        std::string ogg = soundtest::MakeOgg(1, 8000, 600);
        // Every page after the first (the headers') claims the position.
        for (size_t at = ogg.find("OggS", 1); at != std::string::npos;
             at = ogg.find("OggS", at + 1))
            for (int i = 0; i < 8; ++i)
                ogg[at + 6 + i] = static_cast<char>(static_cast<uint64_t>(claimed) >> (8 * i));
        // The page checksum covers the position just overwritten. Without the repair libogg would
        // pass over these pages and the claims would never reach the reader.
        oggpages::RepairPageChecksums(reinterpret_cast<uint8_t*>(ogg.data()), ogg.size());
        ReaderChannel reader(Write("claims.ogg", ogg));
        // Refusing a claim is allowed, so such a round is skipped; the count checked after the
        // loop keeps the test from passing with every claim refused.
        if (OpenOggStream(reader.Channel) != 1)
            continue;
        ++opened;
        const uint32_t align = reader.Channel->Format.BlockAlign;
        ASSERT_EQ(align, 2u);
        // With 2-byte frames the last whole frame boundary is 0xFFFFFFFF / 2 * 2 = 4294967294.
        EXPECT_EQ(reader.Channel->DataStart, 0xFFFFFFFFu / align * align);
        EXPECT_EQ(reader.Channel->DataSize, 0xFFFFFFFFu / align * align);
        // An upper bound only: the stream holds 600 real frames, 1200 bytes, whatever its pages
        // claim. That ReadAll returns at all shows that the reader finds an end.
        EXPECT_LE(reader.ReadAll().size(), 600u * align);
    }
    EXPECT_GT(opened, 0) << "a stream that claims a position is still a stream";
}

TEST_F(SoundReaders, OggReaderLeavesOtherFilesToTheWavReader) {
    std::string pcm = soundtest::PcmPattern(300);
    ReaderChannel reader(Write("w.wav", soundtest::MakeWav({}, pcm)));
    // The refused attempt must leave the channel and its open file fit for the WAV reader, which
    // is tried next on the same record.
    EXPECT_EQ(OpenOggStream(reader.Channel), 0);
    EXPECT_EQ(reader.Channel->DecoderState, nullptr);
    ASSERT_EQ(OpenWaveStream(reader.Channel), 1);
    EXPECT_EQ(reader.ReadAll(), pcm);
}

TEST_F(SoundReaders, ChannelFindsNamesWithWavBeforeOgg) {
    Write("both.wav", soundtest::MakeWav({}, soundtest::PcmPattern(8000)));
    Write("both.ogg", soundtest::MakeOgg(1, 22050, 4000));
    Write("only.ogg", soundtest::MakeOgg(2, 44100, 4000));
    Write("plain", soundtest::MakeWav({}, soundtest::PcmPattern(8000)));
    struct Case {
        const char* Kind;
        const char* Name;
        const char* Path;
    };
    // A name without an extension prefers the .wav when both exist and falls back to the .ogg. A
    // file under the bare name is found too, and a name that already carries its extension is
    // taken as written.
    const Case cases[] = {{"SE", "both", "./both.wav"},
                          {"BGM", "only", "./only.ogg"},
                          {"VOICE", "plain", "./plain"},
                          {"SE1", "both.ogg", "./both.ogg"}};
    for (const Case& c : cases) {
        SoundChannel* channel = CreateSoundChannel(c.Kind, c.Name);
        ASSERT_NE(channel, nullptr) << c.Name;
        EXPECT_STREQ(channel->Path, c.Path);
        EXPECT_EQ(channel->State, ChannelReady);
        // DestroyChannel takes the address of the pointer so that it can clear it, which the next
        // check relies on.
        EXPECT_EQ(DestroyChannel(&channel), 1);
        EXPECT_EQ(channel, nullptr);
    }
    EXPECT_EQ(CreateSoundChannel("SE", "missing"), nullptr);
}

TEST_F(SoundReaders, WideAndFloatFormatsOpenAsTheyStand) {
    struct Case {
        uint16_t Tag;
        uint16_t Bits;
        bool Opens;
    };
    // Whole-byte samples of 24 bits and 32-bit samples under tag 3 open. The 12-bit and 4-bit
    // cases, whose samples do not fill whole bytes, give no channel.
    for (Case c : {Case{1, 24, true}, Case{3, 32, true}, Case{1, 12, false}, Case{2, 4, false}}) {
        soundtest::WavSpec spec;
        spec.Tag = c.Tag;
        spec.Bits = c.Bits;
        spec.Channels = 2;
        Write("wide.wav",
              soundtest::MakeWav(spec, soundtest::PcmPattern(spec.Channels * c.Bits / 8 * 4410)));
        SoundChannel* channel = CreateSoundChannel("SE", "wide");
        EXPECT_EQ(channel != nullptr, c.Opens) << c.Tag << "/" << c.Bits;
        if (channel) {
            // The channel keeps the tag and width of the file, with no conversion to 16 bits in
            // its format.
            EXPECT_EQ(channel->Format.FormatTag, c.Tag);
            EXPECT_EQ(channel->Format.BitsPerSample, c.Bits);
        }
        DestroyChannel(&channel);
    }
}

} // namespace
