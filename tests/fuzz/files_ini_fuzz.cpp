// System.ini settings from arbitrary text: the section readers that touch no files.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/heap.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"

using namespace q2;

// Runs the input through four section readers and one key lookup as in-memory System.ini text,
// then calls two checks on the resulting Settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileObject ini;
    OpenFileObject(&ini, "./system/System.ini");
    // One byte more than the input, so size 0 still requests a block; DataSize leaves that byte
    // out.
    ini.DataBuffer = static_cast<char*>(AllocBlock(size + 1));
    if (!ini.DataBuffer)
        return 0;
    std::memcpy(ini.DataBuffer, data, size);
    ini.DataSize = static_cast<uint32_t>(size);
    // Settings outlives the call, so values from the previous input would otherwise carry over.
    std::memset(&Settings, 0, sizeof Settings);
    ReadProductSection(&ini);
    ReadFontSection(&ini);
    ReadSoundSection(&ini);
    ReadVoiceSection(&ini);
    char value[IniValueLimit];
    ReadIniValue(ini.DataBuffer, IniSectionSave, "enable", value, sizeof value, IniText);
    IsSafePathComponent(Settings.ProductBrand);
    IsVoiceEnabledFor(Settings.ProductName);
    ini.FileOpRelease(&ini);
    return 0;
}
