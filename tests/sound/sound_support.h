/*
 * Builds sound data in memory and sets up the engine state the sound tests start from. PutU16 and
 * PutU32 append numbers low byte first, and MakeWav puts a RIFF header together from them around
 * samples such as those of PcmPattern. MakeOgg instead runs a sine through the whole libvorbis
 * chain, from samples to blocks to packets to Ogg pages. PrepareEngine changes state shared by the
 * whole process: the engine's globals and the current folder.
 */
#pragma once
// Fixtures of the sound tests: WAV files built in memory, an Ogg Vorbis stream encoded with
// libvorbisenc, and an engine ready for channels (events, thread list, a temporary folder).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "tests/support/poll_until.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace soundtest {

inline void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

inline void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A deterministic PCM pattern of frames x block align bytes.
inline std::string PcmPattern(uint32_t bytes, uint32_t seed = 7) {
    std::string pcm(bytes, '\0');
    uint32_t x = seed;
    for (uint32_t i = 0; i < bytes; ++i) {
        // The product wraps modulo 2^32. The byte comes from bits 16 to 23, because the lowest
        // bits of such a generator repeat after very few steps.
        x = x * 1103515245u + 12345u;
        pcm[i] = static_cast<char>(x >> 16);
    }
    return pcm;
}

// The defaults describe mono 16-bit PCM. FmtSize goes into the header as it stands: MakeWav writes
// 16 bytes of format fields whatever it says.
struct WavSpec {
    uint16_t Tag = 1;
    uint16_t Channels = 1;
    uint32_t Rate = 22050;
    uint16_t Bits = 16;
    uint32_t FmtSize = 16;
    std::string Before; // chunks placed before "fmt "
};

inline std::string MakeWav(const WavSpec& spec, const std::string& pcm) {
    std::string body = "WAVE" + spec.Before + "fmt ";
    PutU32(body, spec.FmtSize);
    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, and so 176400 bytes a second at 44100
    // Hz.
    uint16_t align = static_cast<uint16_t>(spec.Channels * spec.Bits / 8);
    PutU16(body, spec.Tag);
    PutU16(body, spec.Channels);
    PutU32(body, spec.Rate);
    PutU32(body, spec.Rate * align);
    PutU16(body, align);
    PutU16(body, spec.Bits);
    body += "data";
    PutU32(body, static_cast<uint32_t>(pcm.size()));
    body += pcm;
    std::string file = "RIFF";
    // The RIFF size leaves out its own 8 bytes of tag and size: with an empty Before it is 36 plus
    // the PCM bytes.
    PutU32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// A short Ogg Vorbis stream of a sine pair, encoded at the given rate and channels.
inline std::string MakeOgg(int channels, long rate, int frames) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::string out;
    // Without force a page comes out only once enough packets have gathered; with it, a
    // part-filled page is written too.
    auto flushPages = [&](bool force) {
        ogg_page page;
        while (force ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.append(reinterpret_cast<char*>(page.header), page.header_len);
            out.append(reinterpret_cast<char*>(page.body), page.body_len);
        }
    };
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    // Vorbis wants the audio to begin on a fresh page, so the headers are forced out first.
    flushPages(true);
    const int piece = 1024;
    for (int done = 0; done <= frames; done += piece) {
        int count = done < frames ? std::min(piece, frames - done) : 0;
        if (count > 0) {
            // The encoder owns this buffer, one array per channel. The phase counts from done + i,
            // so the sine runs on unbroken across pieces.
            float** buffer = vorbis_analysis_buffer(&vd, count);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < count; ++i)
                    buffer[c][i] =
                        0.3f * static_cast<float>(std::sin((done + i) * (0.05 + 0.02 * c)));
            vorbis_analysis_wrote(&vd, count);
        } else {
            // Zero samples tell the encoder that the input has ended.
            vorbis_analysis_wrote(&vd, 0);
        }
        // One piece may complete no block or several, so blocks are drained before more samples go
        // in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                flushPages(false);
            }
        }
        if (count == 0)
            break;
    }
    flushPages(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Threads, events and sound settings as a running game has them; files go to a fresh folder
// (kept by the guard) which becomes the current folder.
inline std::string PrepareEngine(testsupport::TempFolder& folder, const std::string& tag) {
    // The engine is set up once per process; the settings below are put back on each call, so one
    // test's changes don't reach the next.
    static bool ready = false;
    if (!ready) {
        q2::ResetCoreRecord();
        q2::InitThreadsAndLocks();
        q2::InitEngineEvents();
        ready = true;
    }
    for (int i = 0; i < 3; ++i) {
        q2::Settings.SoundEnable[i] = 1;
        q2::Settings.SoundVolume[i] = 1000;
        q2::Settings.SoundPan[i] = 0;
        q2::Settings.SoundFrequency[i] = 1000;
    }
    q2::Core.EngineState = q2::StateRunning;
    folder.Make("sound-" + tag);
    std::filesystem::current_path(folder.path());
    return folder.path();
}

} // namespace soundtest
