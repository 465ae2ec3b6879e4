// Fuzzes the INI reader and the colour and path parsers with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // First byte: output size; second: where the key and section names are cut from the text.
    const int outSize = data[0] % 70;
    const size_t cut = data[1] % (size - 1);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string names = text.substr(0, cut < text.size() ? cut : text.size());
    const size_t half = names.size() / 2;
    std::string section = names.substr(0, half);
    std::string key = names.substr(half);

    char out[70];
    q2::ReadIniValue(text.c_str(), section.c_str(), key.c_str(), out, outSize, q2::IniText);
    int32_t number = 0;
    q2::ReadIniValue(text.c_str(), section.c_str(), key.c_str(), &number, 4, q2::IniInteger);

    uint32_t colour = 0;
    int32_t alpha = 0;
    q2::ParseColour(text.c_str(), &colour, &alpha);
    q2::FileNameOfPath(text.c_str(), outSize, out);
    q2::IsIntegerText(text.c_str());
    q2::ByteSum(text.c_str());
    std::string upper = text;
    q2::UpperCaseText(upper.data());
    return 0;
}
