#include "platform/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"

namespace plat {
namespace {

// Longest single wait of the decode thread: pauses, seeks and the close are seen within it
// even when the injected clock stands still.
constexpr uint32_t kPaceSliceMs = 10;
// A frame is taken to last what the film states for it, else one frame of its stream's rate,
// else this; never more than kLongestFrameMs.
constexpr int64_t kDefaultFrameMs = 40;
constexpr int64_t kLongestFrameMs = 10000;
// A step from one frame's stamp to the next one's that goes forward by no more than this many
// times what the first frame lasts (plus one slice) is always believed: a decoder that drops a
// damaged frame leaves a gap of a frame or two. A longer step (a held still, a slide show, a
// variable rate) is believed where the film says it fits (see step_fits); a damaged stamp's
// step of minutes or hours does not.
constexpr int64_t kBelievedFrames = 4;
// A frame stamped this far ahead of the film's sound as read so far, while that sound goes on,
// is out of place: muxers lay sound and pictures of the same time close together.
constexpr int64_t kSoundLeadMs = 2000;
// Sound read to within this of its stated end has ended (its last packets may fall short of
// the end the container states by a codec frame or two).
constexpr int64_t kSoundEndSlackMs = 250;
// Sound ring: two seconds of float samples, written ahead of the play cursor.
constexpr uint32_t kSoundRingMs = 2000;
constexpr int kAvioBufferBytes = 64 * 1024;

struct MemorySource {
    std::vector<uint8_t> Bytes;
    int64_t Offset = 0;
};

int read_memory(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<MemorySource*>(opaque);
    int64_t left = static_cast<int64_t>(source->Bytes.size()) - source->Offset;
    if (left <= 0)
        return AVERROR_EOF;
    int count = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buffer, source->Bytes.data() + source->Offset, static_cast<size_t>(count));
    source->Offset += count;
    return count;
}

int64_t seek_memory(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(opaque);
    int64_t size = static_cast<int64_t>(source->Bytes.size());
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size;
    int64_t target = whence == SEEK_SET   ? offset
                     : whence == SEEK_CUR ? source->Offset + offset
                     : whence == SEEK_END ? size + offset
                                          : -1;
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    source->Offset = target;
    return target;
}

} // namespace

struct VideoPlayer {
    VideoOptions Options;
    VideoClock Clock = nullptr;
    MemorySource Memory;
    AVIOContext* Io = nullptr;
    AVFormatContext* Format = nullptr;
    AVCodecContext* Video = nullptr;
    int VideoStream = -1;
    AVCodecContext* Sound = nullptr;
    int SoundStream = -1;
    SwsContext* Scaler = nullptr;
    AVFrame* Decoded = nullptr;
    AVFrame* Spare = nullptr;
    AVFrame* SoundFrame = nullptr;
    AVPacket* Packet = nullptr;
    bool Draining = false; // the demuxer is at its end; the decoder gives what it still holds
    // The stamp and length (in the video stream's units) of the picture decoded last: a picture
    // without a stamp of its own follows it (decode thread). No stamp: none decoded yet.
    int64_t LastDecodedTs = AV_NOPTS_VALUE;
    int64_t LastDecodedLength = 0;
    int Width = 0;
    int Height = 0;
    int Pitch = 0;
    int64_t DurationMs = 0;
    // On the video stream's timeline (ms from its first stamp): where the film ends by its
    // container or its video stream, whichever says later (0: neither says), and where its
    // sound track ends by its own stream (0: not stated, or no sound track).
    int64_t LengthMs = 0;
    int64_t SoundLengthMs = 0;
    // The film's sound track (played or not), and the end of what the demuxer has read of it
    // so far on the same timeline; -1 until a packet of it is read after the open or a seek.
    int SoundTrack = -1;
    int64_t SoundReadMs = -1;

    // The held frame and the one being converted; FrameMutex guards Front, Serial, Position.
    std::vector<uint8_t> Front;
    std::vector<uint8_t> Back;
    mutable std::mutex FrameMutex;
    uint64_t Serial = 0;
    std::atomic<int64_t> PositionMs{0};
    // The held frame's place on the clock the frames are paced by: its stamp, moved by every
    // step between stamps that was not believed (see kBelievedFrames). Written with PositionMs.
    std::atomic<int64_t> PacedMs{0};
    int64_t HeldLastsMs = kDefaultFrameMs; // what the held frame lasts (decode thread)
    // Where the held frame stands on the film's timeline for the step to the next one: its
    // stamp, or, where the step to it did not fit, where it was placed (the frame before's place
    // plus what that lasted). Decode thread.
    int64_t FitMs = 0;
    Handle FrameEvent = kNoHandle;

    // Control, guarded by ControlMutex; the decode thread sleeps on Wake.
    mutable std::mutex ControlMutex;
    std::condition_variable Wake;
    bool Playing = false;
    bool Closing = false;
    bool SeekPending = false;
    int64_t SeekTargetMs = 0;
    uint64_t SeekRequested = 0;
    uint64_t SeekDone = 0;
    std::atomic<bool> Ended{false};
    std::atomic<int64_t> EndedAtMs{0}; // the paced time the end came at, once it has come
    bool BaseValid = false;
    uint32_t BaseClock = 0; // clock reading at which paced time 0 is due
    // Paced time at which the frames stood still (the open, a pause, a seek): a play goes on
    // from there, so the held frame lasts what it had left.
    int64_t StoppedAtMs = 0;
    std::thread Thread;

    // Sound ring (decode thread only, apart from the buffer's own calls).
    int32_t SoundBuffer = -1;
    int SoundChannels = 0;
    uint32_t SoundRingBytes = 0;
    uint32_t SoundWrite = 0;
    uint32_t SoundQueued = 0;
    uint32_t SoundLastPlay = 0;
    std::vector<float> SoundPending;
    bool SoundRunning = false;
};

namespace {

int64_t frame_timestamp_ms(const VideoPlayer* p, const AVFrame* frame) {
    const AVStream* stream = p->Format->streams[p->VideoStream];
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return p->PositionMs.load();
    if (stream->start_time != AV_NOPTS_VALUE)
        ts -= stream->start_time;
    return std::max<int64_t>(0, av_rescale_q(ts, stream->time_base, AVRational{1, 1000}));
}

// What the frame lasts in ms: its own stated length, else one frame of the stream's rate.
int64_t frame_lasts_ms(const VideoPlayer* p, const AVFrame* frame) {
    const AVStream* stream = p->Format->streams[p->VideoStream];
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100) // renamed there, the old name deprecated
    const int64_t stated = frame->duration;
#else
    const int64_t stated = frame->pkt_duration;
#endif
    int64_t ms = stated > 0 ? av_rescale_q(stated, stream->time_base, AVRational{1, 1000}) : 0;
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (ms <= 0 && rate.num > 0 && rate.den > 0)
            ms = av_rescale(1000, rate.den, rate.num);
    return ms > 0 ? std::min(ms, kLongestFrameMs) : kDefaultFrameMs;
}

// Sound samples of any sample format as interleaved floats.
void append_sound_samples(VideoPlayer* p, const AVFrame* frame) {
    int channels = p->SoundChannels;
    auto format = static_cast<AVSampleFormat>(frame->format);
    bool planar = av_sample_fmt_is_planar(format) != 0;
    int bytes = av_get_bytes_per_sample(format);
    if (bytes <= 0)
        return;
    AVSampleFormat packed = av_get_packed_sample_fmt(format);
    size_t base = p->SoundPending.size();
    p->SoundPending.resize(base + static_cast<size_t>(frame->nb_samples) * channels);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const uint8_t* at =
                planar ? frame->extended_data[c] + static_cast<size_t>(i) * bytes
                       : frame->extended_data[0] + (static_cast<size_t>(i) * channels + c) * bytes;
            float value = 0;
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                value = (static_cast<int>(*at) - 128) / 128.0f;
                break;
            case AV_SAMPLE_FMT_S16: {
                int16_t v;
                std::memcpy(&v, at, 2);
                value = v / 32768.0f;
                break;
            }
            case AV_SAMPLE_FMT_S32: {
                int32_t v;
                std::memcpy(&v, at, 4);
                value = static_cast<float>(v / 2147483648.0);
                break;
            }
            case AV_SAMPLE_FMT_FLT:
                std::memcpy(&value, at, 4);
                break;
            case AV_SAMPLE_FMT_DBL: {
                double v;
                std::memcpy(&v, at, 8);
                value = static_cast<float>(v);
                break;
            }
            default:
                break;
            }
            p->SoundPending[base + static_cast<size_t>(i) * channels + c] = value;
        }
    }
}

void decode_sound_packet(VideoPlayer* p, const AVPacket* packet) {
    if (!p->Sound || avcodec_send_packet(p->Sound, packet) < 0)
        return;
    while (avcodec_receive_frame(p->Sound, p->SoundFrame) == 0) {
        append_sound_samples(p, p->SoundFrame);
        av_frame_unref(p->SoundFrame);
    }
}

// Writes what fits of the pending samples into the ring ahead of the play cursor, and starts or
// stops the buffer with the film.
void pump_sound(VideoPlayer* p, bool playing) {
    if (p->SoundBuffer < 0)
        return;
    uint32_t play = 0, write = 0;
    AudioBufferGetPosition(p->SoundBuffer, &play, &write);
    uint32_t consumed = (play + p->SoundRingBytes - p->SoundLastPlay) % p->SoundRingBytes;
    p->SoundLastPlay = play;
    if (consumed >= p->SoundQueued) {
        // Ran dry: new samples go right at the cursor.
        p->SoundQueued = 0;
        p->SoundWrite = play;
    } else {
        p->SoundQueued -= consumed;
    }
    uint32_t block = static_cast<uint32_t>(p->SoundChannels) * 4;
    uint32_t room = p->SoundRingBytes - p->SoundQueued - block;
    uint32_t bytes =
        std::min<uint32_t>(room / block * block, static_cast<uint32_t>(p->SoundPending.size() * 4));
    if (bytes > 0) {
        if (AudioBufferWrite(p->SoundBuffer, p->SoundWrite, p->SoundPending.data(), bytes)) {
            p->SoundPending.erase(p->SoundPending.begin(), p->SoundPending.begin() + bytes / 4);
            p->SoundWrite = (p->SoundWrite + bytes) % p->SoundRingBytes;
            p->SoundQueued += bytes;
        }
    }
    // Silence ahead of the written samples, so a pause in the stream never replays old ones.
    uint32_t gap = std::min<uint32_t>(p->SoundRingBytes - p->SoundQueued, block * 4096);
    if (gap > 0)
        AudioBufferWrite(p->SoundBuffer, p->SoundWrite, nullptr, gap);
    bool want = playing && (p->SoundQueued > 0 || !p->Ended.load());
    if (want && !p->SoundRunning) {
        AudioBufferPlay(p->SoundBuffer, 1);
        p->SoundRunning = true;
    } else if (!want && p->SoundRunning) {
        AudioBufferStop(p->SoundBuffer);
        p->SoundRunning = false;
    }
}

void reset_sound(VideoPlayer* p) {
    p->SoundPending.clear();
    if (p->Sound)
        avcodec_flush_buffers(p->Sound);
    if (p->SoundBuffer < 0)
        return;
    AudioBufferStop(p->SoundBuffer);
    p->SoundRunning = false;
    AudioBufferSetPosition(p->SoundBuffer, 0);
    p->SoundWrite = 0;
    p->SoundQueued = 0;
    p->SoundLastPlay = 0;
}

// A time of stream index in its own units as ms on the video stream's timeline.
int64_t film_time_ms(const VideoPlayer* p, int index, int64_t ts) {
    const AVStream* video = p->Format->streams[p->VideoStream];
    const int64_t origin = video->start_time != AV_NOPTS_VALUE
                               ? av_rescale_q(video->start_time, video->time_base, {1, 1000})
                               : 0;
    return av_rescale_q(ts, p->Format->streams[index]->time_base, {1, 1000}) - origin;
}

void note_sound_read(VideoPlayer* p, const AVPacket* packet) {
    if (packet->pts == AV_NOPTS_VALUE)
        return;
    const int64_t end =
        film_time_ms(p, p->SoundTrack, packet->pts + std::max<int64_t>(0, packet->duration));
    p->SoundReadMs = std::max(p->SoundReadMs, end);
}

// A picture the decoder gives without a stamp (the last one of an MPEG-1 stream) comes when the
// picture before it has lasted; the stamp it is given is what every reader of it then sees.
void stamp_decoded_picture(VideoPlayer* p) {
    AVFrame* f = p->Decoded;
    if (f->best_effort_timestamp == AV_NOPTS_VALUE)
        f->best_effort_timestamp = f->pts;
    if (f->best_effort_timestamp == AV_NOPTS_VALUE && p->LastDecodedTs != AV_NOPTS_VALUE)
        f->best_effort_timestamp = p->LastDecodedTs + p->LastDecodedLength;
    if (f->best_effort_timestamp == AV_NOPTS_VALUE)
        return;
    const AVStream* stream = p->Format->streams[p->VideoStream];
    p->LastDecodedTs = f->best_effort_timestamp;
    p->LastDecodedLength =
        av_rescale_q(frame_lasts_ms(p, f), AVRational{1, 1000}, stream->time_base);
}

// The next decoded picture into p->Decoded: 1, or 0 once the film has none left (or its data
// breaks off).
int decode_next_picture(VideoPlayer* p) {
    for (;;) {
        int got = avcodec_receive_frame(p->Video, p->Decoded);
        if (got == 0) {
            stamp_decoded_picture(p);
            return 1;
        }
        if (got != AVERROR(EAGAIN) || p->Draining)
            return 0;
        int read = av_read_frame(p->Format, p->Packet);
        if (read < 0) {
            p->Draining = true;
            avcodec_send_packet(p->Video, nullptr);
            continue;
        }
        if (p->Packet->stream_index == p->SoundTrack)
            note_sound_read(p, p->Packet);
        if (p->Packet->stream_index == p->VideoStream)
            avcodec_send_packet(p->Video, p->Packet); // a broken packet is skipped
        else if (p->Packet->stream_index == p->SoundStream)
            decode_sound_packet(p, p->Packet);
        av_packet_unref(p->Packet);
    }
}

// Converts the picture (p->Decoded unless another is named) into Back and makes it the held
// frame, placed paceShiftMs from its stamp on the pacing clock. The picture is let go.
int hold_decoded_picture(VideoPlayer* p, int64_t paceShiftMs = 0, AVFrame* picture = nullptr) {
    AVFrame* f = picture ? picture : p->Decoded;
    AVPixelFormat out = p->Options.Layout == kVideoBgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    p->Scaler =
        sws_getCachedContext(p->Scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                             p->Width, p->Height, out, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!p->Scaler)
        return 0;
    uint8_t* planes[4] = {p->Back.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {p->Pitch, 0, 0, 0};
    sws_scale(p->Scaler, f->data, f->linesize, 0, f->height, planes, pitches);
    int64_t ms = frame_timestamp_ms(p, f);
    p->HeldLastsMs = frame_lasts_ms(p, f);
    p->FitMs = ms;
    av_frame_unref(f);
    {
        std::lock_guard<std::mutex> guard(p->FrameMutex);
        p->Front.swap(p->Back);
        ++p->Serial;
        p->PositionMs.store(ms);
        p->PacedMs.store(ms + paceShiftMs);
    }
    SetEvent(p->FrameEvent);
    return 1;
}

int64_t paced_end(const VideoPlayer* p);

// Puts the demuxer where the film's data is read from after a seek to ms (the start for a
// negative one) and decodes the first picture from there into p->Decoded; 0 when none comes.
int read_from(VideoPlayer* p, int64_t ms) {
    const AVStream* stream = p->Format->streams[p->VideoStream];
    if (ms >= 0) {
        int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE)
            ts += stream->start_time;
        av_seek_frame(p->Format, p->VideoStream, ts, AVSEEK_FLAG_BACKWARD);
    } else {
        av_seek_frame(p->Format, -1, 0, AVSEEK_FLAG_BYTE);
    }
    avcodec_flush_buffers(p->Video);
    p->Draining = false;
    p->LastDecodedTs = AV_NOPTS_VALUE;
    av_frame_unref(p->Decoded);
    return decode_next_picture(p);
}

// Moves the demuxer to a place whose first picture is at or before ms and leaves that picture in
// p->Decoded (0 when the film gives none). A demuxer that finds its place by estimate (a program
// stream) may land a group of pictures late: the seek then starts further back, and at last from
// the film's first byte where its format allows; where no place comes before ms, the earliest
// found is taken.
int land_by(VideoPlayer* p, int64_t ms) {
    constexpr int64_t kFirstStepBackMs = 1000;
    const bool byteSeeks = !(p->Format->iformat->flags & AVFMT_NO_BYTE_SEEK);
    int64_t from = ms;
    int64_t best = ms;
    int64_t bestFirst = INT64_MAX;
    for (int64_t back = kFirstStepBackMs;; back *= 2) {
        // A place past the film's last picture gives none: that is late too.
        const int got = read_from(p, from);
        const int64_t first = got ? frame_timestamp_ms(p, p->Decoded) : INT64_MAX;
        if (first <= ms)
            return 1;
        if (first < bestFirst) {
            bestFirst = first;
            best = from;
        }
        if (from < 0 || (from == 0 && !byteSeeks))
            break;
        from = ms - back > 0 ? ms - back : from > 0 ? 0 : -1;
    }
    return bestFirst != INT64_MAX && read_from(p, best);
}

// Holds the picture whose time holds ms: the last one stamped at or before it (the film's first
// where that comes after ms). A picture after it already decoded stays in p->Decoded as the next
// one (*nextHeld); the film stands at ms, so the held picture lasts what it has left from there.
// Where the film ends before ms, its last picture is held and the film has ended if its end is
// due by ms. Returns the paced time the film stands at: ms, or the held frame's where that is
// later.
int64_t seek_to(VideoPlayer* p, int64_t ms, bool* nextHeld) {
    *nextHeld = false;
    reset_sound(p);
    p->SoundReadMs = -1;
    p->Ended.store(false);
    av_frame_unref(p->Spare);
    for (int got = land_by(p, ms); got; got = decode_next_picture(p)) {
        const int64_t stamp = frame_timestamp_ms(p, p->Decoded);
        if (stamp > ms && p->Spare->width > 0) {
            hold_decoded_picture(p, 0, p->Spare);
            *nextHeld = true;
            return ms;
        }
        if (stamp >= ms) {
            hold_decoded_picture(p);
            return std::max(p->PacedMs.load(), ms);
        }
        av_frame_unref(p->Spare);
        av_frame_move_ref(p->Spare, p->Decoded);
    }
    if (p->Spare->width > 0 && hold_decoded_picture(p, 0, p->Spare) && paced_end(p) > ms)
        return ms;
    p->EndedAtMs.store(std::min(paced_end(p), ms));
    p->Ended.store(true);
    SetEvent(p->FrameEvent);
    return std::max(p->PacedMs.load(), ms);
}

uint32_t read_clock(const VideoPlayer* p) {
    return p->Clock();
}

// Whether the step from fromMs to the next frame's stamp nextMs is the film's own: it goes
// forward, and a step longer than a few frames of the held one ends within the film's stated
// length and, while the film's sound goes on, not far ahead of where that sound has been read
// to. A film that states no length believes only the short steps.
bool step_fits(const VideoPlayer* p, int64_t fromMs, int64_t nextMs) {
    const int64_t step = nextMs - fromMs;
    if (step < 0)
        return false;
    if (step <= kBelievedFrames * p->HeldLastsMs + kPaceSliceMs)
        return true;
    if (p->LengthMs <= 0 || nextMs > p->LengthMs)
        return false;
    const bool soundGoesOn = p->SoundReadMs >= 0 && p->SoundLengthMs > 0 &&
                             p->SoundReadMs < p->SoundLengthMs - kSoundEndSlackMs;
    return !soundGoesOn || nextMs <= p->SoundReadMs + kSoundLeadMs;
}

// Where the next frame (stamped nextMs) goes on the pacing clock, and where it stands for the
// step after it (*fitMs). A damaged film's stamps may jump minutes ahead or back: a step that
// does not fit the film is not waited for; the next frame then comes when the held one has
// lasted. The step after such a frame is measured from where it was placed, so a frame after
// one damaged stamp keeps its own place; where that step does not fit either (the film's
// stamps go on from another time), from the damaged stamp, and the frames after it keep their
// distances from it.
int64_t paced_place(const VideoPlayer* p, int64_t nextMs, int64_t* fitMs) {
    const int64_t held = p->PositionMs.load();
    *fitMs = nextMs;
    for (const int64_t from : {p->FitMs, held})
        if (step_fits(p, from, nextMs))
            return p->PacedMs.load() + (nextMs - from);
    *fitMs = p->FitMs + p->HeldLastsMs;
    return p->PacedMs.load() + p->HeldLastsMs;
}

// Where the end goes on the pacing clock once the last frame is held: when that frame has
// lasted, or, where the player plays the film's sound and that runs on past it within the film's
// length, when the sound read has ended. The sound keeps the film's own time, which is the pacing
// clock's: damaged stamps move only the pictures on it. A sound that is not played holds nothing.
int64_t paced_end(const VideoPlayer* p) {
    const int64_t end = p->PacedMs.load() + p->HeldLastsMs;
    if (p->LengthMs <= 0 || p->SoundStream < 0)
        return end;
    return std::max(end, std::min(p->SoundReadMs, p->LengthMs));
}

void decode_loop(VideoPlayer* p) {
    pthread_setname_np(pthread_self(), "video-decode");
    bool haveNext = false;
    bool haveEnd = false; // the last frame is held; the end is due at nextPacedMs
    int64_t nextMs = 0;
    int64_t nextPacedMs = 0;
    int64_t nextFitMs = 0;
    std::unique_lock<std::mutex> lock(p->ControlMutex);
    for (;;) {
        if (p->Closing)
            break;
        if (p->SeekPending) {
            int64_t target = p->SeekTargetMs;
            uint64_t request = p->SeekRequested;
            p->SeekPending = false;
            lock.unlock();
            if (haveNext)
                av_frame_unref(p->Decoded);
            haveNext = false;
            haveEnd = false;
            const int64_t at = seek_to(p, target, &haveNext);
            if (haveNext) {
                nextMs = frame_timestamp_ms(p, p->Decoded);
                nextPacedMs = paced_place(p, nextMs, &nextFitMs);
            }
            lock.lock();
            p->SeekDone = request;
            p->StoppedAtMs = at;
            p->BaseClock = read_clock(p) - static_cast<uint32_t>(at);
            p->BaseValid = true;
            p->Wake.notify_all();
            continue;
        }
        bool playing = p->Playing;
        lock.unlock();
        pump_sound(p, playing);
        lock.lock();
        if (!p->Playing || p->Ended.load() || p->Closing || p->SeekPending) {
            if (!p->Closing && !p->SeekPending)
                p->Wake.wait_for(lock, std::chrono::milliseconds(kPaceSliceMs));
            continue;
        }
        if (!haveNext && !haveEnd) {
            lock.unlock();
            int got = decode_next_picture(p);
            if (got) {
                nextMs = frame_timestamp_ms(p, p->Decoded);
                nextPacedMs = paced_place(p, nextMs, &nextFitMs);
            } else {
                nextPacedMs = paced_end(p);
            }
            lock.lock();
            haveNext = got != 0;
            haveEnd = got == 0;
        }
        uint32_t now = read_clock(p);
        if (!p->BaseValid) {
            p->BaseClock = now - static_cast<uint32_t>(p->PacedMs.load());
            p->BaseValid = true;
        }
        int64_t due = nextPacedMs - static_cast<int64_t>(static_cast<uint32_t>(now - p->BaseClock));
        if (due > 0) {
            p->Wake.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(due, kPaceSliceMs)));
            continue;
        }
        if (haveEnd) {
            haveEnd = false;
            p->EndedAtMs.store(nextPacedMs);
            p->Ended.store(true);
            SetEvent(p->FrameEvent);
            continue;
        }
        lock.unlock();
        hold_decoded_picture(p, nextPacedMs - nextMs);
        p->FitMs = nextFitMs;
        haveNext = false;
        lock.lock();
    }
    if (haveNext)
        av_frame_unref(p->Decoded);
}

void free_player(VideoPlayer* p) {
    if (p->SoundBuffer >= 0)
        AudioBufferRelease(p->SoundBuffer);
    sws_freeContext(p->Scaler);
    av_frame_free(&p->Decoded);
    av_frame_free(&p->Spare);
    av_frame_free(&p->SoundFrame);
    av_packet_free(&p->Packet);
    avcodec_free_context(&p->Video);
    avcodec_free_context(&p->Sound);
    avformat_close_input(&p->Format);
    if (p->Io) {
        av_freep(&p->Io->buffer);
        avio_context_free(&p->Io);
    }
    if (p->FrameEvent != kNoHandle)
        CloseHandle(p->FrameEvent);
    delete p;
}

AVCodecContext* open_decoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->thread_count = 1;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

void open_sound(VideoPlayer* p) {
    int index = av_find_best_stream(p->Format, AVMEDIA_TYPE_AUDIO, -1, p->VideoStream, nullptr, 0);
    if (index < 0)
        return;
    p->Sound = open_decoder(p->Format->streams[index]);
    if (!p->Sound)
        return;
    int channels = std::clamp(p->Sound->ch_layout.nb_channels, 1, 8);
    int rate = p->Sound->sample_rate;
    if (rate < static_cast<int>(kAudioFrequencyMin) ||
        rate > static_cast<int>(kAudioFrequencyMax)) {
        avcodec_free_context(&p->Sound);
        return;
    }
    AudioFormat format{kAudioFormatFloat, static_cast<uint16_t>(channels),
                       static_cast<uint32_t>(rate), static_cast<uint16_t>(channels * 4), 32};
    uint32_t ring = static_cast<uint32_t>(static_cast<uint64_t>(rate) * kSoundRingMs / 1000) *
                    format.BlockAlign;
    p->SoundBuffer = AudioBufferCreate(format, ring);
    if (p->SoundBuffer < 0) {
        avcodec_free_context(&p->Sound);
        return;
    }
    p->SoundStream = index;
    p->SoundChannels = channels;
    p->SoundRingBytes = ring;
    p->SoundFrame = av_frame_alloc();
}

// Where the stream index ends by its own stated start and duration, on the video stream's
// timeline; 0 when it does not say.
int64_t stream_end_ms(const VideoPlayer* p, int index) {
    const AVStream* stream = p->Format->streams[index];
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return 0;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return std::max<int64_t>(0, film_time_ms(p, index, start + stream->duration));
}

void note_stated_lengths(VideoPlayer* p) {
    const AVFormatContext* f = p->Format;
    // Where the file states no length (a program stream), the demuxer guesses one from the
    // stamps it finds, damaged ones too: only a stated length is taken.
    if (f->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return;
    int64_t container = 0;
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0) {
        const int64_t start = f->start_time != AV_NOPTS_VALUE ? f->start_time : 0;
        const AVStream* video = f->streams[p->VideoStream];
        const int64_t origin =
            video->start_time != AV_NOPTS_VALUE
                ? av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q)
                : 0;
        container = std::max<int64_t>(0, (start + f->duration - origin) / (AV_TIME_BASE / 1000));
    }
    p->LengthMs = std::max(container, stream_end_ms(p, p->VideoStream));
    if (p->SoundTrack >= 0)
        p->SoundLengthMs = stream_end_ms(p, p->SoundTrack);
}

// What the pictures of a film that states no length last, added up packet by packet: its
// demuxer's estimate goes by the last stamps it finds near the file's end, and pictures that
// share a packet, or come after the last stamped one in the stream's order, carry none. A
// packet that states no length lasts one frame of the stream's rate. The lengths, unlike the
// stamps, are what the pictures are paced by where the stamps are damaged. The demuxer is back
// at the film's first byte afterwards; 0 where its format cannot go back there.
int64_t pictures_length_ms(VideoPlayer* p) {
    if (p->Format->iformat->flags & AVFMT_NO_BYTE_SEEK)
        return 0;
    const AVStream* stream = p->Format->streams[p->VideoStream];
    int64_t oneFrame = av_rescale_q(kDefaultFrameMs, AVRational{1, 1000}, stream->time_base);
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (rate.num > 0 && rate.den > 0) {
            oneFrame = av_rescale_q(1, av_inv_q(rate), stream->time_base);
            break;
        }
    int64_t total = 0;
    while (av_read_frame(p->Format, p->Packet) >= 0) {
        if (p->Packet->stream_index == p->VideoStream)
            total += p->Packet->duration > 0 ? p->Packet->duration : oneFrame;
        av_packet_unref(p->Packet);
    }
    if (av_seek_frame(p->Format, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return 0;
    return av_rescale_q(total, stream->time_base, AVRational{1, 1000});
}

VideoPlayer* open_player(VideoPlayer* p, const char* path) {
    av_log_set_level(AV_LOG_QUIET);
    p->Clock = p->Options.Clock ? p->Options.Clock : TimeMs;
    if (!path) {
        auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferBytes));
        p->Io = buffer ? avio_alloc_context(buffer, kAvioBufferBytes, 0, &p->Memory, read_memory,
                                            nullptr, seek_memory)
                       : nullptr;
        if (!p->Io)
            av_free(buffer);
        p->Format = p->Io ? avformat_alloc_context() : nullptr;
        if (!p->Format) {
            free_player(p);
            return nullptr;
        }
        p->Format->pb = p->Io;
        p->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // A film reaches no network and no other file: a path is a local file's, and a playlist
    // inside film bytes opens nothing it names.
    AVDictionary* limits = nullptr;
    av_dict_set(&limits, "protocol_whitelist", path ? "file" : "none", 0);
    std::string url = path ? std::string("file:") + path : std::string();
    // avformat_open_input frees the context itself when it fails.
    const int opened = avformat_open_input(&p->Format, url.c_str(), nullptr, &limits);
    av_dict_free(&limits);
    if (opened < 0 || avformat_find_stream_info(p->Format, nullptr) < 0) {
        free_player(p);
        return nullptr;
    }
    p->VideoStream = av_find_best_stream(p->Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (p->VideoStream >= 0)
        p->Video = open_decoder(p->Format->streams[p->VideoStream]);
    p->Decoded = av_frame_alloc();
    p->Spare = av_frame_alloc();
    p->Packet = av_packet_alloc();
    p->FrameEvent = CreateEvent(0);
    if (!p->Video || !p->Decoded || !p->Spare || !p->Packet || p->FrameEvent == kNoHandle) {
        free_player(p);
        return nullptr;
    }
    // Where the file states no length, the film lasts at least what its pictures do.
    int64_t duration = p->Format->duration;
    p->DurationMs = duration > 0 ? duration / (AV_TIME_BASE / 1000) : 0;
    if (p->Format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        p->DurationMs = std::max(p->DurationMs, pictures_length_ms(p));
    p->SoundTrack =
        av_find_best_stream(p->Format, AVMEDIA_TYPE_AUDIO, -1, p->VideoStream, nullptr, 0);
    if (p->Options.WithSound)
        open_sound(p);
    // The film opens only when its first picture decodes; its size is the picture's.
    if (!decode_next_picture(p) || p->Decoded->width <= 0 || p->Decoded->height <= 0 ||
        p->Decoded->width > 16384 || p->Decoded->height > 16384) {
        free_player(p);
        return nullptr;
    }
    const bool scaled = p->Options.OutWidth > 0 && p->Options.OutHeight > 0 &&
                        p->Options.OutWidth <= 16384 && p->Options.OutHeight <= 16384;
    p->Width = scaled ? p->Options.OutWidth : p->Decoded->width;
    p->Height = scaled ? p->Options.OutHeight : p->Decoded->height;
    int bytesPerPixel = p->Options.Layout == kVideoBgra ? 4 : 3;
    p->Pitch = (p->Width * bytesPerPixel + 3) & ~3;
    p->Front.assign(static_cast<size_t>(p->Pitch) * p->Height, 0);
    p->Back.assign(p->Front.size(), 0);
    note_stated_lengths(p);
    if (!hold_decoded_picture(p)) {
        free_player(p);
        return nullptr;
    }
    p->Thread = std::thread(decode_loop, p);
    return p;
}

} // namespace

VideoPlayer* VideoOpenFile(const char* path, const VideoOptions& options) {
    if (!path || !*path)
        return nullptr;
    auto* p = new VideoPlayer;
    p->Options = options;
    return open_player(p, path);
}

VideoPlayer* VideoOpenMemory(const void* bytes, size_t size, const VideoOptions& options) {
    if (!bytes || size == 0)
        return nullptr;
    auto* p = new VideoPlayer;
    p->Options = options;
    const auto* from = static_cast<const uint8_t*>(bytes);
    p->Memory.Bytes.assign(from, from + size);
    return open_player(p, nullptr);
}

void VideoClose(VideoPlayer* player) {
    if (!player)
        return;
    {
        std::lock_guard<std::mutex> guard(player->ControlMutex);
        player->Closing = true;
        player->Wake.notify_all();
    }
    if (player->Thread.joinable())
        player->Thread.join();
    free_player(player);
}

int VideoWidth(const VideoPlayer* player) {
    return player ? player->Width : 0;
}
int VideoHeight(const VideoPlayer* player) {
    return player ? player->Height : 0;
}
int64_t VideoDurationMs(const VideoPlayer* player) {
    return player ? player->DurationMs : 0;
}

int VideoPlay(VideoPlayer* player) {
    if (!player)
        return 0;
    std::lock_guard<std::mutex> guard(player->ControlMutex);
    if (!player->Playing) {
        player->BaseClock = player->Clock() - static_cast<uint32_t>(player->StoppedAtMs);
        player->BaseValid = true;
    }
    player->Playing = true;
    player->Wake.notify_all();
    return 1;
}

int VideoPause(VideoPlayer* player) {
    if (!player)
        return 0;
    std::lock_guard<std::mutex> guard(player->ControlMutex);
    if (player->Playing && player->BaseValid)
        player->StoppedAtMs = static_cast<uint32_t>(player->Clock() - player->BaseClock);
    player->Playing = false;
    player->Wake.notify_all();
    return 1;
}

int VideoIsPlaying(const VideoPlayer* player) {
    if (!player)
        return 0;
    std::lock_guard<std::mutex> guard(player->ControlMutex);
    return player->Playing ? 1 : 0;
}

int VideoSeek(VideoPlayer* player, int64_t ms, uint32_t timeoutMs) {
    if (!player)
        return 0;
    std::unique_lock<std::mutex> lock(player->ControlMutex);
    player->SeekPending = true;
    player->SeekTargetMs = std::max<int64_t>(0, ms);
    uint64_t request = ++player->SeekRequested;
    player->Wake.notify_all();
    return player->Wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return player->SeekDone >= request; })
               ? 1
               : 0;
}

int64_t VideoPositionMs(const VideoPlayer* player) {
    return player ? player->PositionMs.load() : 0;
}

int64_t VideoTimeMs(const VideoPlayer* player) {
    if (!player)
        return 0;
    std::lock_guard<std::mutex> guard(player->ControlMutex);
    if (player->Ended.load())
        return std::max(player->EndedAtMs.load(), player->DurationMs);
    if (!player->Playing || !player->BaseValid)
        return player->StoppedAtMs;
    return static_cast<uint32_t>(player->Clock() - player->BaseClock);
}

int VideoEnded(const VideoPlayer* player) {
    return player && player->Ended.load() ? 1 : 0;
}

Handle VideoFrameEvent(const VideoPlayer* player) {
    return player ? player->FrameEvent : kNoHandle;
}

void VideoLockFrame(VideoPlayer* player, VideoFrame* frame) {
    player->FrameMutex.lock();
    frame->Pixels = player->Serial ? player->Front.data() : nullptr;
    frame->Pitch = player->Pitch;
    frame->Width = player->Width;
    frame->Height = player->Height;
    frame->PositionMs = player->PositionMs.load();
    frame->Serial = player->Serial;
}

void VideoUnlockFrame(VideoPlayer* player) {
    player->FrameMutex.unlock();
}

} // namespace plat
