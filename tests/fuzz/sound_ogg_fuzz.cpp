#include "sound/ogg_reader.h"
#include "tests/fuzz/sound_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    soundfuzz::ReadWith(q2::OpenOggStream, data, size);
    return 0;
}
