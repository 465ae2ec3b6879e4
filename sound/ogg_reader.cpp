#include "sound/ogg_reader.h"

#include <algorithm>

#include "core/file_object.h"
#include "core/heap.h"
#include "sound/sound_channel.h"

namespace q2 {

size_t OggFileRead(void* destination, size_t elementSize, size_t count, void* file) {
    auto* f = static_cast<FileObject*>(file);
    return f->FileOpRead(f, destination, elementSize, count);
}

int OggFileSeek(void* file, ogg_int64_t offset, int origin) {
    auto* f = static_cast<FileObject*>(file);
    // Sound files stay below 4 GB: only the low 32 bits of the offset travel.
    return f->FileOpSeek(f, static_cast<int32_t>(static_cast<uint32_t>(offset)), origin);
}

int OggFileClose(void* file) {
    auto* f = static_cast<FileObject*>(file);
    return f->FileOpClose(f);
}

long OggFileTell(void* file) {
    auto* f = static_cast<FileObject*>(file);
    return static_cast<long>(f->FileOpTell(f));
}

const ov_callbacks OggFileCallbacks = {OggFileRead, OggFileSeek, OggFileClose, OggFileTell};

int OpenOggStream(SoundChannel* channel) {
    if (!channel)
        return 0;
    FileObject* file = &channel->File;
    if (file->FileOpSeek(file, 0, SeekFromStart) != 0)
        return 0;
    auto* vf = static_cast<OggVorbis_File*>(AllocBlock(sizeof(OggVorbis_File)));
    if (!vf)
        return 0;
    // A failed open has cleared the decoder itself and leaves closing the file to the caller:
    // it stays open, so the WAV reader can go on.
    if (ov_open_callbacks(file, vf, nullptr, 0, OggFileCallbacks) != 0) {
        FreeBlock(vf);
        return 0;
    }
    vorbis_info* info = ov_info(vf, -1);
    ogg_int64_t total = ov_pcm_total(vf, -1);
    if (!ov_seekable(vf) || !info || info->channels < 1 || info->channels > 8 || info->rate < 1 ||
        total < 0) {
        ov_clear(vf); // closes the file through OggFileClose; open it again for the next reader
        FreeBlock(vf);
        file->FileOpOpen(file);
        return 0;
    }
    uint16_t blockAlign = static_cast<uint16_t>(info->channels * 2);
    // PCM positions are 32-bit byte counts; longer streams play their first 4 GB. A damaged
    // stream may claim any sample count or position: both are bounded before they are bytes.
    const uint64_t lastFrame = 0xFFFFFFFFu / blockAlign;
    auto pcm_bytes = [&](ogg_int64_t frames) {
        return static_cast<uint32_t>(
            frames <= 0
                ? 0
                : std::min<uint64_t>(static_cast<uint64_t>(frames), lastFrame) * blockAlign);
    };
    channel->DecoderState = vf;
    channel->Format.FormatTag = 1;
    channel->Format.Channels = static_cast<uint16_t>(info->channels);
    channel->Format.SamplesPerSec = static_cast<uint32_t>(info->rate);
    channel->Format.BitsPerSample = 16;
    channel->Format.BlockAlign = blockAlign;
    channel->Format.AvgBytesPerSec = static_cast<uint32_t>(info->rate) * blockAlign;
    channel->Format.CbSize = 0;
    channel->DataSize = pcm_bytes(total);
    channel->FormatStatus = FormatStatusReady;
    channel->DataStart = pcm_bytes(ov_pcm_tell(vf));
    channel->SeekSlot = SeekOggPcm;
    channel->ReadSlot = ReadOggPcm;
    channel->CloseSlot = CloseOggStream;
    ov_pcm_seek(vf, 0);
    return 1;
}

uint32_t ReadOggPcm(SoundChannel* channel, void* buffer, uint32_t length) {
    if (!channel || !channel->DecoderState)
        return 0;
    auto* vf = static_cast<OggVorbis_File*>(channel->DecoderState);
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        int piece = static_cast<int>(std::min<uint32_t>(length - done, 4096));
        int section = 0;
        long got = ov_read(vf, out + done, piece, 0, 2, 1, &section);
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

int SeekOggPcm(SoundChannel* channel, uint32_t bytePosition) {
    if (!channel || !channel->DecoderState || channel->Format.BlockAlign == 0)
        return 0;
    ov_pcm_seek(static_cast<OggVorbis_File*>(channel->DecoderState),
                bytePosition / channel->Format.BlockAlign);
    return 1;
}

int CloseOggStream(SoundChannel* channel) {
    if (channel && channel->DecoderState)
        ov_clear(static_cast<OggVorbis_File*>(channel->DecoderState));
    return 1;
}

} // namespace q2
