// Rule pictures for the transition tests: 24-bit BMP bytes whose columns are grey levels, the
// same in every row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q2::test {

inline std::string GreyColumnsBmp(const std::vector<uint8_t>& columns, int height) {
    const int width = static_cast<int>(columns.size());
    const int rowBytes = (width * 3 + 3) & ~3;
    std::string b(54 + static_cast<size_t>(rowBytes) * height, '\0');
    auto u32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    u32(2, static_cast<uint32_t>(b.size()));
    u32(10, 54);
    u32(14, 40);
    u32(18, static_cast<uint32_t>(width));
    u32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                b[54 + static_cast<size_t>(y) * rowBytes + x * 3 + c] =
                    static_cast<char>(columns[x]);
    return b;
}

} // namespace q2::test
