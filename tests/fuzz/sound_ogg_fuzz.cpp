// The Ogg Vorbis reader over fuzzed bytes. Every Ogg page carries a checksum, so a mutated page
// is almost always refused before anything reads what it holds: the mutator puts the checksum of
// each page right after mutating, so that inputs reach the Vorbis headers and the audio packets.
// The decoder library is built without coverage, so the target also follows the stream itself,
// page by page and packet by packet, and calls a function of its own for each point an input
// gets to and what the library said of it there: an input that gets further than any before is
// new coverage.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sound/ogg_reader.h"
#include "tests/fuzz/ogg_page_checksums.h"
#include "tests/fuzz/sound_fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// The points an input can get to while the stream is followed.
enum Point : int {
    PageSkipped,    // bytes that are no page were passed over
    PageFlags,      // a page: its first, last and continued flags
    OtherStream,    // a page of another logical stream: a first page or not
    PageTaken,      // the stream took the page or refused it
    PacketGap,      // a packet was lost between pages
    FirstHeader,    // the header packets: taken, not Vorbis, bad, fault, other
    SecondHeader,   //
    ThirdHeader,    //
    Channels,       // 1, 2, 3 to 8, more
    Rate,           // below 8000, to 22050, to 48000, more
    DecoderStarted, // the decoder could be set up for those headers or not
    AudioPacket,    // an audio packet: decoded, not audio, bad, other
    BlockTaken,     // its block taken into the decoder or not
    Samples,        // samples came out of it or none
    Decoded,        // how many packets were decoded so far, in powers of two
    Pages,          // how many pages the input held, in powers of two
};

// Reaching a point with an outcome is a function of its own, so that the coverage of the target
// counts it.
template <int P, int Outcome> [[gnu::noinline]] void reached() {
    static volatile int times = 0;
    times = times + 1;
}

template <int P> void note(int outcome) {
    switch (outcome) {
    case 0:
        reached<P, 0>();
        break;
    case 1:
        reached<P, 1>();
        break;
    case 2:
        reached<P, 2>();
        break;
    case 3:
        reached<P, 3>();
        break;
    case 4:
        reached<P, 4>();
        break;
    case 5:
        reached<P, 5>();
        break;
    case 6:
        reached<P, 6>();
        break;
    default:
        reached<P, 7>();
        break;
    }
}

int power_of_two_bucket(long count) {
    int bucket = 0;
    while (count > 1 && bucket < 7) {
        count >>= 1;
        ++bucket;
    }
    return bucket;
}

int header_outcome(int result) {
    return result == 0               ? 0
           : result == OV_ENOTVORBIS ? 1
           : result == OV_EBADHEADER ? 2
           : result == OV_EFAULT     ? 3
                                     : 4;
}

// Follows the first logical stream of the input through its pages, packets, headers and audio
// packets as far as the library takes it.
class StreamFollower {
  public:
    StreamFollower() {
        ogg_sync_init(&sync_);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~StreamFollower() {
        if (decoding_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        if (streaming_)
            ogg_stream_clear(&stream_);
        ogg_sync_clear(&sync_);
    }

    void Follow(const uint8_t* data, size_t size) {
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(size));
        if (!buffer)
            return;
        std::memcpy(buffer, data, size);
        ogg_sync_wrote(&sync_, static_cast<long>(size));
        long pages = 0;
        ogg_page page;
        for (int found; !stopped_ && (found = ogg_sync_pageout(&sync_, &page)) != 0;) {
            if (found < 0) {
                note<PageSkipped>(0);
                continue;
            }
            ++pages;
            TakePage(&page);
        }
        note<Pages>(power_of_two_bucket(pages));
    }

  private:
    void TakePage(ogg_page* page) {
        note<PageFlags>((ogg_page_bos(page) ? 1 : 0) | (ogg_page_eos(page) ? 2 : 0) |
                        (ogg_page_continued(page) ? 4 : 0));
        if (!streaming_) {
            serial_ = ogg_page_serialno(page);
            ogg_stream_init(&stream_, serial_);
            streaming_ = true;
        } else if (ogg_page_serialno(page) != serial_) {
            note<OtherStream>(ogg_page_bos(page) ? 1 : 0);
            return;
        }
        note<PageTaken>(ogg_stream_pagein(&stream_, page) == 0 ? 0 : 1);
        ogg_packet packet;
        for (int out; !stopped_ && (out = ogg_stream_packetout(&stream_, &packet)) != 0;) {
            if (out < 0)
                note<PacketGap>(0);
            else if (headers_ < 3)
                TakeHeader(&packet);
            else
                TakeAudio(&packet);
        }
    }

    void TakeHeader(ogg_packet* packet) {
        const int outcome = header_outcome(vorbis_synthesis_headerin(&info_, &comment_, packet));
        if (headers_ == 0)
            note<FirstHeader>(outcome);
        else if (headers_ == 1)
            note<SecondHeader>(outcome);
        else
            note<ThirdHeader>(outcome);
        if (outcome != 0) {
            stopped_ = true;
            return;
        }
        if (++headers_ < 3)
            return;
        note<Channels>(info_.channels == 1   ? 0
                       : info_.channels == 2 ? 1
                       : info_.channels <= 8 ? 2
                                             : 3);
        note<Rate>(info_.rate < 8000 ? 0 : info_.rate <= 22050 ? 1 : info_.rate <= 48000 ? 2 : 3);
        decoding_ = vorbis_synthesis_init(&dsp_, &info_) == 0;
        note<DecoderStarted>(decoding_ ? 0 : 1);
        if (!decoding_) {
            stopped_ = true;
            return;
        }
        vorbis_block_init(&dsp_, &block_);
    }

    void TakeAudio(ogg_packet* packet) {
        const int result = vorbis_synthesis(&block_, packet);
        note<AudioPacket>(result == 0               ? 0
                          : result == OV_ENOTAUDIO  ? 1
                          : result == OV_EBADPACKET ? 2
                                                    : 3);
        if (result != 0)
            return;
        note<BlockTaken>(vorbis_synthesis_blockin(&dsp_, &block_) == 0 ? 0 : 1);
        float** pcm = nullptr;
        const int samples = vorbis_synthesis_pcmout(&dsp_, &pcm);
        note<Samples>(samples > 0 ? 1 : 0);
        if (samples > 0)
            vorbis_synthesis_read(&dsp_, samples);
        note<Decoded>(power_of_two_bucket(++decoded_));
    }

    ogg_sync_state sync_;
    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    bool streaming_ = false;
    bool decoding_ = false;
    bool stopped_ = false;
    int serial_ = 0;
    int headers_ = 0;
    long decoded_ = 0;
};

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    // Now and then a page keeps a wrong checksum, so that its refusal is still tried.
    if (seed % 16 != 0)
        oggpages::RepairPageChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StreamFollower().Follow(data, size);
    soundfuzz::ReadWith(q2::OpenOggStream, data, size);
    return 0;
}
