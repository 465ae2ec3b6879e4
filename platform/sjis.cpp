#include "platform/sjis.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace plat {
namespace {

// One converter per direction for the whole run, used by one thread at a time and never closed.
// A converter opened and closed per call loads and unloads glibc's conversion modules, and a
// close on one thread unloads the modules another thread loaded (SDL's, on the UI thread) under
// a lock of the loader's that the thread checker does not see.
struct Converter {
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    std::mutex mutex;
    iconv_t cd;
};

Converter& sjis_to_utf8() {
    static Converter* converter = new Converter("UTF-8", "CP932");
    return *converter;
}

Converter& utf8_to_sjis() {
    static Converter* converter = new Converter("CP932", "UTF-8");
    return *converter;
}

// One conversion; undecodable input is replaced by '?' and skipped (one byte, or the whole
// UTF-8 sequence when converting from UTF-8).
std::string convert(Converter& converter, std::string_view in, bool fromUtf8, int* complete) {
    std::string out;
    int ok = 1;
    iconv_t cd = converter.cd;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (complete)
            *complete = 0;
        return out;
    }
    std::lock_guard<std::mutex> hold(converter.mutex);
    // Each conversion starts in the initial state, whatever the last one left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated at the end): replace and step over the bad input.
        ok = 0;
        out.push_back('?');
        size_t skip = 1;
        if (fromUtf8) {
            unsigned char lead = static_cast<unsigned char>(*src);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            size_t i = 1;
            while (i < skip && i < srcLeft && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80)
                ++i;
            skip = i;
        }
        if (skip > srcLeft)
            skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (complete)
        *complete = ok;
    return out;
}

} // namespace

std::string SjisToUtf8(std::string_view sjis, int* complete) {
    return convert(sjis_to_utf8(), sjis, false, complete);
}

std::string Utf8ToSjis(std::string_view utf8, int* complete) {
    return convert(utf8_to_sjis(), utf8, true, complete);
}

} // namespace plat
