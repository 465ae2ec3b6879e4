/*
 * Encodes small test films from a plan's colour function, and damages time stamps in finished
 * films held in memory. WriteFilm opens the encoders and the muxer, then alternates one picture
 * with the tone up to that picture's end, so both streams advance together; Drain passes each
 * frame through its encoder to the muxer. The Encoder on WriteFilm's stack holds what the helpers
 * share and frees it on every way out. The stamp editors walk the container's bytes and change one
 * stamp in place. Further functions fill plans, tell their lengths and read a film back.
 */
#include "tests/support/film_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

namespace testsupport {
namespace {

// Owns the contexts and the packet, so an early return in WriteFilm needs no clean-up of its own.
// The two streams belong to Format and go with it. Closing does not finish the film:
// av_write_trailer has to run before the destructor does.
struct Encoder {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* Sound = nullptr;
    AVStream* VideoStream = nullptr;
    AVStream* SoundStream = nullptr;
    AVPacket* Packet = nullptr;
    int64_t PacketDuration = 0; // stated on every video packet, in the codec's time base; 0: none
    int64_t ToneWritten = 0;    // samples of the tone written
    int64_t ToneEnd = 0;        // samples the tone lasts
    ~Encoder() {
        avcodec_free_context(&Video);
        avcodec_free_context(&Sound);
        av_packet_free(&Packet);
        if (Format) {
            // avformat_free_context leaves pb open, so the file is closed first; pb is still null
            // when WriteFilm gave up before avio_open.
            if (Format->pb)
                avio_closep(&Format->pb);
            avformat_free_context(Format);
        }
    }
};

// Hands one frame to the encoder and writes the packets it has ready: none while it holds frames
// back, or several. A null frame flushes the encoder, after which it takes no more. codec and
// stream must belong together, as stamps are converted from one's time base to the other's.
bool Drain(Encoder& e, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    for (;;) {
        int got = avcodec_receive_packet(codec, e.Packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // The duration is in the codec's time base, so it is set before the rescaling, which
        // converts it along with the stamps.
        if (codec == e.Video && e.PacketDuration > 0)
            e.Packet->duration = e.PacketDuration;
        av_packet_rescale_ts(e.Packet, codec->time_base, stream->time_base);
        e.Packet->stream_index = stream->index;
        if (av_interleaved_write_frame(e.Format, e.Packet) < 0)
            return false;
    }
}

// Writes the tone's samples up to sample upto (at most its end), in frames of the encoder's size;
// a short last frame only once the film is done.
bool WriteTone(Encoder& e, int hz, int64_t upto, bool last) {
    upto = std::min(upto, e.ToneEnd);
    const int frameSize = e.Sound->frame_size > 0 ? e.Sound->frame_size : 0;
    while (e.ToneWritten < upto) {
        int64_t count = upto - e.ToneWritten;
        // An encoder of fixed frame size takes a short frame only as its last, so the remainder
        // waits for the next call. With AAC's 1024 samples and 1764 due after the first picture at
        // 25 a second, one frame goes out and 740 samples wait.
        if (frameSize > 0 && count < frameSize && !last)
            return true;
        if (frameSize > 0)
            count = std::min<int64_t>(count, frameSize);
        AVFrame* sound = av_frame_alloc();
        sound->format = e.Sound->sample_fmt;
        sound->sample_rate = 44100;
        av_channel_layout_default(&sound->ch_layout, 2);
        sound->nb_samples = static_cast<int>(count);
        bool ok = av_frame_get_buffer(sound, 0) >= 0;
        const bool planarFloat = e.Sound->sample_fmt == AV_SAMPLE_FMT_FLTP;
        for (int s = 0; ok && s < count; ++s) {
            // The phase comes from the sample's place in the whole tone, so the wave runs on
            // without a jump from frame to frame.
            const double v = 8000 * std::sin(2 * M_PI * hz * (e.ToneWritten + s) / 44100.0);
            // Planar float has one plane a channel and a range of -1 to 1, so the peak of 8000
            // becomes about 0.244; the 16-bit form interleaves both channels in one plane.
            if (planarFloat) {
                for (int c = 0; c < 2; ++c)
                    reinterpret_cast<float*>(sound->data[c])[s] = static_cast<float>(v / 32768.0);
            } else {
                auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
                samples[s * 2] = samples[s * 2 + 1] = static_cast<int16_t>(v);
            }
        }
        sound->pts = e.ToneWritten;
        ok = ok && Drain(e, e.Sound, e.SoundStream, sound);
        av_frame_free(&sound);
        if (!ok)
            return false;
        e.ToneWritten += count;
    }
    return true;
}

} // namespace

int FilmLengthMs(const FilmPlan& plan) {
    if (!plan.FrameMs.empty())
        return std::accumulate(plan.FrameMs.begin(), plan.FrameMs.end(), 0);
    return plan.Frames * 1000 / plan.FramesPerSecond;
}

// Swaps the last frame's stamped length for one nominal frame: {1000, 3000, 1000} at 25 a second
// gives 5000 - 1000 + 40 = 4040.
int PicturesLengthMs(const FilmPlan& plan) {
    if (plan.FrameMs.empty())
        return FilmLengthMs(plan);
    return FilmLengthMs(plan) - plan.FrameMs.back() + 1000 / plan.FramesPerSecond;
}

// The order matters: options are set before avcodec_open2, both streams exist before the header,
// and both encoders are flushed before the trailer. A failure after avio_open leaves a partial
// file behind.
bool WriteFilm(const std::string& path, const FilmPlan& plan) {
    av_log_set_level(AV_LOG_QUIET);
    Encoder e;
    const std::string container = !plan.Container.empty()      ? plan.Container
                                  : plan.Codec == "ffv1"       ? "matroska"
                                  : plan.Codec == "mpeg1video" ? "mpeg"
                                                               : "avi";
    if (avformat_alloc_output_context2(&e.Format, nullptr, container.c_str(), path.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.Codec.c_str());
    AVPixelFormat format = av_get_pix_fmt(plan.PixelFormat.c_str());
    if (!codec || format == AV_PIX_FMT_NONE)
        return false;
    e.VideoStream = avformat_new_stream(e.Format, nullptr);
    e.Video = avcodec_alloc_context3(codec);
    e.Packet = av_packet_alloc();
    if (!e.VideoStream || !e.Video || !e.Packet)
        return false;
    const bool stamped = !plan.FrameMs.empty();
    const int frames = stamped ? static_cast<int>(plan.FrameMs.size()) : plan.Frames;
    // A stamped film counts time in the largest unit that every length and the nominal frame
    // are whole numbers of, as a film cut from stills does: in nominal frames where it can.
    int unitMs = 1000 / plan.FramesPerSecond;
    // Lengths of 40 and 300 at 25 a second give a unit of 20 ms: the frames last 2 and 15 units,
    // and each packet states 40 / 20 = 2.
    for (int ms : plan.FrameMs)
        unitMs = std::gcd(unitMs, ms);
    e.Video->width = plan.Width;
    e.Video->height = plan.Height;
    e.Video->pix_fmt = format;
    e.Video->time_base = stamped ? av_make_q(unitMs, 1000) : AVRational{1, plan.FramesPerSecond};
    e.Video->framerate = AVRational{plan.FramesPerSecond, 1};
    e.Video->gop_size = 5;
    if (plan.BFrames > 0)
        e.Video->max_b_frames = plan.BFrames;
    e.Video->bit_rate = 4000000;
    if (stamped)
        e.PacketDuration = 1000 / plan.FramesPerSecond / unitMs;
    if (e.Format->oformat->flags & AVFMT_GLOBALHEADER)
        e.Video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A program stream's muxer sizes its buffers by the encoder's buffer properties, which reach
    // it as side data of the stream (the encoder takes a buffer size only with a rate).
    const bool programStream = container == "mpeg";
    if (programStream) {
        e.Video->rc_buffer_size = 2 * 1024 * 1024;
        e.Video->rc_max_rate = 2 * e.Video->bit_rate;
    }
    if (avcodec_open2(e.Video, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(e.VideoStream->codecpar, e.Video) < 0)
        return false;
    for (int i = 0; programStream && i < e.Video->nb_coded_side_data; ++i) {
        const AVPacketSideData& side = e.Video->coded_side_data[i];
        if (uint8_t* copy = av_stream_new_side_data(e.VideoStream, side.type, side.size))
            std::memcpy(copy, side.data, side.size);
    }
    e.VideoStream->time_base = e.Video->time_base;
    // A stamped film states its nominal rate, which a Matroska film keeps as every frame's length.
    if (stamped)
        e.VideoStream->avg_frame_rate = AVRational{plan.FramesPerSecond, 1};
    if (plan.ToneHz > 0) {
        // An MP4 holds no PCM here, and a program stream's muxer has no room for it.
        const AVCodecID id = container == "mp4" ? AV_CODEC_ID_AAC
                             : programStream    ? AV_CODEC_ID_MP2
                                                : AV_CODEC_ID_PCM_S16LE;
        const AVCodec* sound = avcodec_find_encoder(id);
        // Added second, so the video keeps the first track, which is the one ShiftMatroskaStamp
        // looks for.
        e.SoundStream = avformat_new_stream(e.Format, nullptr);
        e.Sound = sound ? avcodec_alloc_context3(sound) : nullptr;
        if (!e.Sound || !e.SoundStream)
            return false;
        e.Sound->sample_fmt = id == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        e.Sound->sample_rate = 44100;
        e.Sound->bit_rate = 128000;
        av_channel_layout_default(&e.Sound->ch_layout, 2);
        e.Sound->time_base = AVRational{1, 44100};
        if (e.Format->oformat->flags & AVFMT_GLOBALHEADER)
            e.Sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.Sound, sound, nullptr) < 0 ||
            avcodec_parameters_from_context(e.SoundStream->codecpar, e.Sound) < 0)
            return false;
        e.SoundStream->time_base = e.Sound->time_base;
        // ToneMs wins over the film's length; a tone that outlasts the pictures is finished after
        // the loop. 5000 ms make 220500 samples.
        e.ToneEnd = plan.ToneMs > 0 ? 44100LL * plan.ToneMs / 1000
                    : stamped       ? 44100LL * FilmLengthMs(plan) / 1000
                                    : 44100LL * frames / plan.FramesPerSecond;
    }
    // avformat_write_header may replace the streams' time bases, which is why Drain reads them for
    // each packet.
    if (avio_open(&e.Format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(e.Format, nullptr) < 0)
        return false;

    AVFrame* rgb = av_frame_alloc();
    AVFrame* frame = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = frame->width = plan.Width;
    rgb->height = frame->height = plan.Height;
    frame->format = format;
    bool ok = av_frame_get_buffer(rgb, 0) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    SwsContext* scaler = sws_getContext(plan.Width, plan.Height, AV_PIX_FMT_RGB24, plan.Width,
                                        plan.Height, format, SWS_POINT, nullptr, nullptr, nullptr);
    ok = ok && scaler;
    int64_t stampMs = 0;
    for (int i = 0; ok && i < frames; ++i) {
        for (int y = 0; y < plan.Height; ++y) {
            uint8_t* row = rgb->data[0] + static_cast<size_t>(y) * rgb->linesize[0];
            for (int x = 0; x < plan.Width; ++x) {
                uint32_t c = plan.Pixel(i, x, y);
                row[x * 3] = static_cast<uint8_t>(c >> 16);
                row[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(c);
            }
        }
        // The encoder may still hold the last picture's buffer, for reordering say; this gives the
        // frame a fresh one instead of overwriting it.
        ok = av_frame_make_writable(frame) >= 0;
        sws_scale(scaler, rgb->data, rgb->linesize, 0, plan.Height, frame->data, frame->linesize);
        frame->pts = stamped ? stampMs / unitMs : i;
        ok = ok && Drain(e, e.Video, e.VideoStream, frame);
        // From here stampMs is this picture's end, up to which the tone is due; above it was the
        // picture's start.
        stampMs += stamped ? plan.FrameMs[static_cast<size_t>(i)] : 0;
        const int64_t soundUpto =
            stamped ? 44100LL * stampMs / 1000 : 44100LL * (i + 1) / plan.FramesPerSecond;
        if (ok && e.Sound)
            ok = WriteTone(e, plan.ToneHz, soundUpto, false);
    }
    // The video encoder gives up its held pictures, then the tone's rest goes out with its short
    // last frame, and only then is the sound encoder flushed, as it takes nothing afterwards.
    ok = ok && Drain(e, e.Video, e.VideoStream, nullptr);
    ok = ok && (!e.Sound || WriteTone(e, plan.ToneHz, e.ToneEnd, true));
    ok = ok && (!e.Sound || Drain(e, e.Sound, e.SoundStream, nullptr));
    sws_freeContext(scaler);
    av_frame_free(&rgb);
    av_frame_free(&frame);
    return ok && av_write_trailer(e.Format) >= 0;
}

// Walks the stream packet by packet and counts, from 0, only video packets that carry a stamp. The
// film changes only when the result is true.
bool FlipStampBit(std::vector<uint8_t>& film, int packet, int bit) {
    if (bit < 0 || bit > 32)
        return false;
    int seen = 0;
    size_t at = 0;
    while (at + 6 <= film.size()) {
        if (film[at] != 0 || film[at + 1] != 0 || film[at + 2] != 1)
            return false;
        const uint8_t code = film[at + 3];
        if (code == 0xBA) { // an MPEG-1 pack header: 12 bytes
            // 0010 in the top bits marks the MPEG-1 form; a pack header states no length, so
            // another form would put the walk out of step.
            if ((film[at + 4] & 0xF0) != 0x20)
                return false;
            at += 12;
            continue;
        }
        if (code == 0xB9) // the end of the stream
            return false;
        const size_t body = at + 6;
        const size_t end = body + (static_cast<size_t>(film[at + 4]) << 8 | film[at + 5]);
        if (end > film.size())
            return false;
        size_t p = body;
        while (code == 0xE0 && p < end && film[p] == 0xFF) // stuffing
            ++p;
        if (code == 0xE0 && p + 2 <= end && (film[p] & 0xC0) == 0x40) // buffer size
            p += 2;
        // 001 in the top bits means a presentation stamp, with or without a decoding stamp after
        // it; only the first is changed. seen++ stands last so that unstamped packets do not
        // count.
        if (code == 0xE0 && p + 5 <= end && (film[p] & 0xE0) == 0x20 && seen++ == packet) {
            // Bits 32..30, 29..15 and 14..0 of the stamp, each part followed by a marker bit.
            if (bit >= 30) {
                film[p] ^= static_cast<uint8_t>(1 << (bit - 30 + 1));
            } else {
                // Both lower parts are 15 bits above a marker in two bytes, hence the + 1. Bit 20
                // has place 6 in the word at p + 1, so byte p + 2 is flipped with 0x40.
                const size_t word = bit >= 15 ? p + 1 : p + 3;
                const int place = (bit >= 15 ? bit - 15 : bit) + 1;
                film[place >= 8 ? word : word + 1] ^= static_cast<uint8_t>(1 << (place % 8));
            }
            return true;
        }
        at = end;
    }
    return false;
}

namespace {

// An element's id or size in Matroska's variable-length form at film[at]: the value (for a
// size, without its length marker) and the bytes it took; false when it does not fit.
bool read_ebml_number(const std::vector<uint8_t>& film, size_t at, bool isSize, uint64_t* value,
                      size_t* length) {
    // A first byte of 0 has no length marker; refusing it also keeps the search below within eight
    // steps.
    if (at >= film.size() || film[at] == 0)
        return false;
    size_t n = 1;
    while (!(film[at] & (0x80 >> (n - 1))))
        ++n;
    if (at + n > film.size())
        return false;
    // An id keeps its marker, as the constants below do. The size bytes 41 02 are two long and
    // give 0x01, then 0x102 = 258.
    uint64_t v = isSize ? film[at] & (0xFFu >> n) : film[at];
    for (size_t i = 1; i < n; ++i)
        v = v << 8 | film[at + i];
    *value = v;
    *length = n;
    return true;
}

constexpr uint64_t kEbmlSegment = 0x18538067;
constexpr uint64_t kEbmlCluster = 0x1F43B675;
constexpr uint64_t kEbmlBlockGroup = 0xA0;
constexpr uint64_t kEbmlBlock = 0xA1;
constexpr uint64_t kEbmlSimpleBlock = 0xA3;

// Walks the elements in [at, end), entering the segment, its clusters and block groups; calls
// block(offset of a block's body, its end) for each block. False on a malformed element.
template <typename Block>
bool walk_ebml(const std::vector<uint8_t>& film, size_t at, size_t end, Block&& block) {
    while (at < end) {
        uint64_t id = 0, size = 0;
        size_t idLength = 0, sizeLength = 0;
        if (!read_ebml_number(film, at, false, &id, &idLength) ||
            !read_ebml_number(film, at + idLength, true, &size, &sizeLength))
            return false;
        const size_t body = at + idLength + sizeLength;
        if (size > end - body)
            return false;
        const size_t next = body + static_cast<size_t>(size);
        if (id == kEbmlSegment || id == kEbmlCluster || id == kEbmlBlockGroup) {
            if (!walk_ebml(film, body, next, block))
                return false;
        } else if ((id == kEbmlSimpleBlock || id == kEbmlBlock) && !block(body, next)) {
            // This ends only the current level: the callers above see true and go on to the next
            // cluster, so block can be called again after it has returned false.
            return true;
        }
        at = next;
    }
    return true;
}

} // namespace

// The walk's own result is not used: shifted tells whether the block was found and changed. After
// the hit seen is past packet, so later clusters change nothing.
bool ShiftMatroskaStamp(std::vector<uint8_t>& film, int packet, int ms) {
    int seen = 0;
    bool shifted = false;
    // A block: the track number, then its stamp as 16 signed bits from its cluster's.
    walk_ebml(film, 0, film.size(), [&](size_t body, size_t end) {
        uint64_t track = 0;
        size_t length = 0;
        if (!read_ebml_number(film, body, true, &track, &length) || track != 1 ||
            body + length + 2 > end || seen++ != packet)
            return true;
        const size_t at = body + length;
        // Stamp bytes FF F6 are -10; with ms = 40 they become 30, written as 00 1E. ms is added
        // unscaled, which fits ticks of 1 ms, Matroska's default.
        const int stamp = static_cast<int16_t>(film[at] << 8 | film[at + 1]) + ms;
        if (stamp >= -32768 && stamp <= 32767) {
            film[at] = static_cast<uint8_t>(static_cast<uint16_t>(stamp) >> 8);
            film[at + 1] = static_cast<uint8_t>(stamp);
            shifted = true;
        }
        return false;
    });
    return shifted;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

FilmPlan CounterFilm(int frames) {
    FilmPlan plan;
    plan.Width = 16;
    plan.Height = 16;
    plan.Frames = frames;
    plan.FramesPerSecond = 25;
    // Only the low byte of red survives when WriteFilm stores it: frame 13 has 260 and is drawn
    // with 4.
    plan.Pixel = [](int i, int, int) { return static_cast<uint32_t>(20 * i) << 16 | 0x00C80Au; };
    return plan;
}

FilmPlan ProgramStreamFilm(int frames) {
    FilmPlan plan = CounterFilm(frames);
    plan.Width = 64;
    plan.Height = 48;
    plan.Codec = "mpeg1video";
    plan.PixelFormat = "yuv420p";
    // A hash of place and frame: it looks like noise, yet every run draws the same film.
    plan.Pixel = [](int i, int x, int y) {
        return ((static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                (static_cast<uint32_t>(i) * 83492791u)) &
               0xFFFFFFu;
    };
    return plan;
}

FilmPlan HeldFramesFilm(const std::string& container) {
    FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.Codec = "libx264";
    plan.Container = container;
    plan.PixelFormat = "yuv420p";
    // The frames start at 0, 1000 and 4000 ms, which in units of 40 ms are the stamps 0, 25 and
    // 100.
    plan.FrameMs = {1000, 3000, 1000};
    plan.ToneHz = 440;
    plan.Pixel = [](int i, int, int) {
        return i == 0 ? 0xFF0000u : i == 1 ? 0x00FF00u : 0x0000FFu;
    };
    return plan;
}

FilmPlan VariableRateFilm(const std::string& container) {
    FilmPlan plan = HeldFramesFilm(container);
    plan.Width = 32;
    plan.Height = 24;
    plan.FrameMs.clear();
    for (int i = 0; i < 40; ++i)
        plan.FrameMs.push_back(i % 2 ? 300 : 40);
    plan.Pixel = [](int i, int, int) { return static_cast<uint32_t>(6 * i) << 16 | 0x40u; };
    return plan;
}

} // namespace testsupport
