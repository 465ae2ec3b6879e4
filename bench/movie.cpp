// Cost of a film frame of 800x600: the player's decode and conversion to three-byte rows plus the
// engine's conversion into the node's picture, beside libswscale's conversion alone and the
// engine's conversion alone. share_of_30fps is the processor time of both threads per frame
// times 30: the fraction of one core a film of 30 frames a second takes.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/video.h"
#include "scenegraph/movie_player.h"
#include "tests/support/film_encoder.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int W = 800;
constexpr int H = 600;
constexpr int Frames = 60;

// A clock a thousand times too fast: every frame is due at once, so the decode thread runs
// flat out.
uint32_t FastClock() {
    return plat::TimeMs() * 1000u;
}

// The film lives in a folder of the run's own, removed with it when the program ends.
const std::string& FilmPath() {
    static testsupport::TempFolder folder("bench-movie");
    static const std::string path = [] {
        if (folder.path().empty()) {
            std::fprintf(stderr, "cannot make a folder for the film\n");
            return std::string();
        }
        std::string p = folder / "film.avi";
        testsupport::FilmPlan plan;
        plan.Width = W;
        plan.Height = H;
        plan.Frames = Frames;
        plan.FramesPerSecond = 30;
        plan.Codec = "mpeg4";
        plan.PixelFormat = "yuv420p";
        // Moving diagonal bands with noise-like detail, so the encoder has real work to store.
        plan.Pixel = [](int i, int x, int y) {
            uint32_t v = static_cast<uint32_t>((x + 2 * y + 7 * i) * 2654435761u);
            return ((x + y + 4 * i) & 64 ? 0x604020u : 0x2040A0u) ^ (v >> 26);
        };
        if (!testsupport::WriteFilm(p, plan))
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

double ProcessCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void BM_DecodeAndConvertFrame(benchmark::State& state) {
    plat::VideoOptions options;
    options.Clock = FastClock;
    plat::VideoPlayer* video = plat::VideoOpenFile(FilmPath().c_str(), options);
    if (!video) {
        state.SkipWithError("film did not open");
        return;
    }
    q2::Image* image = q2::CreateImage(W, H, 0, 255);
    q2::MovieRenderer renderer{};
    renderer.Video = video;
    renderer.FramePixels = image->pixels;
    renderer.FrameRows = image->rows;
    renderer.FrameWidth = W;
    renderer.FrameHeight = H;
    plat::VideoPlay(video);
    uint64_t last = 0;
    int64_t frames = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        plat::VideoFrame frame{};
        for (;;) {
            if (plat::VideoEnded(video)) {
                state.PauseTiming();
                plat::VideoSeek(video, 0, 10000);
                state.ResumeTiming();
            }
            plat::VideoLockFrame(video, &frame);
            if (frame.Serial != last)
                break;
            plat::VideoUnlockFrame(video);
            plat::WaitForOne(plat::VideoFrameEvent(video), 100);
            plat::ResetEvent(plat::VideoFrameEvent(video));
        }
        q2::ConvertMovieFrame(frame.Pixels, frame.Pitch, &renderer);
        last = frame.Serial;
        plat::VideoUnlockFrame(video);
        ++frames;
    }
    state.SetItemsProcessed(frames);
    // Both threads' processor time per frame, times 30 frames a second.
    const double cpuPerFrame = (ProcessCpuSeconds() - cpuStart) / static_cast<double>(frames);
    state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1000;
    state.counters["share_of_30fps"] = cpuPerFrame * 30;
    plat::VideoClose(video);
    q2::DestroyImage(&image);
}
BENCHMARK(BM_DecodeAndConvertFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// One decoded picture of the film, for the conversions alone.
AVFrame* DecodedPicture() {
    static AVFrame* picture = [] {
        AVFormatContext* format = nullptr;
        AVFrame* frame = av_frame_alloc();
        if (avformat_open_input(&format, FilmPath().c_str(), nullptr, nullptr) < 0)
            return frame;
        avformat_find_stream_info(format, nullptr);
        const AVStream* stream = format->streams[0];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, stream->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            if (avcodec_receive_frame(context, frame) == 0)
                break;
        }
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return frame;
    }();
    return picture;
}

void BM_SwscaleToBgr24Alone(benchmark::State& state) {
    AVFrame* picture = DecodedPicture();
    if (picture->width != W) {
        state.SkipWithError("no picture");
        return;
    }
    SwsContext* scaler = sws_getContext(W, H, static_cast<AVPixelFormat>(picture->format), W, H,
                                        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int pitch = W * 3;
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * H);
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {pitch, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(scaler, picture->data, picture->linesize, 0, H, planes, pitches);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(scaler);
}
BENCHMARK(BM_SwscaleToBgr24Alone)->Unit(benchmark::kMillisecond);

void BM_MovieFrameIntoPictureAlone(benchmark::State& state) {
    const int pitch = W * 3;
    std::vector<uint8_t> frame(static_cast<size_t>(pitch) * H);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 31);
    q2::Image* image = q2::CreateImage(W, H, 0, 255);
    q2::MovieRenderer renderer{};
    renderer.FramePixels = image->pixels;
    renderer.FrameRows = image->rows;
    renderer.FrameWidth = W;
    renderer.FrameHeight = H;
    renderer.AlphaMode = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        q2::ConvertMovieFrame(frame.data(), pitch, &renderer);
        benchmark::DoNotOptimize(image->pixels);
    }
    state.SetItemsProcessed(state.iterations());
    q2::DestroyImage(&image);
}
BENCHMARK(BM_MovieFrameIntoPictureAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
