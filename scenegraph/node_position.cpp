#include <cstdint>
#include <cstring>

#include "core/text_helpers.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"

namespace q2 {

namespace {

constexpr int PositionTextLimit = 512;

// One axis of the position grammar: screen size, the box the words refer to and the node's own
// size along it.
struct Axis {
    int32_t ScreenSize;  // 800 or 600
    int32_t ScreenHalf;  // 400 or 300
    int32_t Box;         // RX or RY
    int32_t BoxSize;     // RW or RH
    int32_t Own;         // OW or OH
    int32_t Inherited;   // the node's X or Y before parsing
    int32_t ParentValue; // parent X or Y
    const char* Centre;  // CENTER or MIDDLE
    const char* Low;     // LEFT or TOP
    const char* High;    // RIGHT or BOTTOM
};

int32_t clamp32(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t clamp32(double value) {
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value); // truncates toward zero
}

// Halving rounds toward minus infinity.
int32_t half(int32_t value) {
    return value >> 1;
}

// The integer at text: an optional sign, then digits; saturating.
int64_t read_integer(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        if (value < (int64_t{1} << 40))
            value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

// 1 when text is the word followed by its end, a tab or a blank.
bool is_word(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0)
        return false;
    return text[n] == 0 || text[n] == '\t' || text[n] == ' ';
}

// The '@' and '#' forms after their first character. 1 with *value set, 0 for a text the
// grammar does not read; *unchanged is set when the text ends without 'P' or '%'.
enum class Suffix { None, Pixels, Percent };

bool read_suffixed(const char* rest, Suffix* suffix) {
    for (const char* p = rest; *p; ++p) {
        if ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-')
            continue;
        if (*p == 'P') {
            *suffix = Suffix::Pixels;
            return true;
        }
        if (*p == '%') {
            *suffix = Suffix::Percent;
            return true;
        }
        return false; // any other character: not a position
    }
    *suffix = Suffix::None;
    return true;
}

// The new value along one axis; false for a text that is no position.
bool parse_axis(const char* text, const Axis& a, bool hasSprite, int32_t* out) {
    if (IsIntegerText(text)) {
        *out = clamp32(int64_t{a.Inherited} + read_integer(text));
        return true;
    }
    if (text[0] == '@') {
        const char* rest = text + 1;
        if (IsIntegerText(rest)) {
            *out = clamp32(int64_t{a.ParentValue} + read_integer(rest));
            return true;
        }
        Suffix suffix;
        if (!read_suffixed(rest, &suffix))
            return false;
        const int64_t n = read_integer(rest);
        if (suffix == Suffix::Pixels)
            *out = clamp32(int64_t{a.Inherited} + n);
        else if (suffix == Suffix::Percent)
            *out = clamp32(a.Inherited + static_cast<double>(n) / 100.0 * a.ScreenSize);
        else
            *out = a.Inherited;
        return true;
    }
    if (text[0] == '#') {
        if (!hasSprite)
            return false;
        const char* rest = text + 1;
        Suffix suffix;
        if (!read_suffixed(rest, &suffix))
            return false;
        const int64_t n = read_integer(rest);
        const int64_t centring = int64_t{a.ScreenHalf} - half(a.Own);
        if (suffix == Suffix::Pixels)
            *out = clamp32(n + centring);
        else if (suffix == Suffix::Percent)
            *out =
                clamp32(int64_t{clamp32(static_cast<double>(n) / 100.0 * a.ScreenSize)} + centring);
        else
            *out = a.Inherited;
        return true;
    }
    if (is_word(text, a.Centre)) {
        *out = a.ScreenHalf - half(a.Own);
        return true;
    }
    if (is_word(text, "INHERIT")) {
        *out = clamp32(int64_t{a.ParentValue} + half(a.BoxSize) - half(a.Own));
        return true;
    }
    struct Place {
        const char* Prefix;
        int Side; // 0 low, 1 high
        int64_t Value;
    };
    const int64_t low = a.Box, high = int64_t{a.Box} + a.BoxSize;
    const Place places[] = {
        {"IN", 0, low},   {"IN", 1, high - a.Own},      {"OUT", 0, low - a.Own},
        {"OUT", 1, high}, {"ON", 0, low - half(a.Own)}, {"ON", 1, high - half(a.Own)},
    };
    for (const Place& place : places) {
        const size_t n = std::strlen(place.Prefix);
        if (std::strncmp(text, place.Prefix, n) != 0)
            continue;
        if (is_word(text + n, place.Side ? a.High : a.Low)) {
            *out = clamp32(place.Value);
            return true;
        }
    }
    return false;
}

// The box the words refer to: the parent's picture, the parent's region when it passes its
// position on, else the screen.
RegionRect reference_box(const SceneNode* parent) {
    if (parent && parent->Sprite && parent->Sprite->Picture)
        return {parent->X, parent->Y, parent->Sprite->Picture->width,
                parent->Sprite->Picture->height};
    if (parent && parent->Propagate && parent->ViewRegion)
        return parent->ViewRegion->Bounds;
    return ScreenRegion.Bounds;
}

bool copy_upper(const char* text, char* out) {
    if (!text || !*text)
        return false;
    const size_t length = std::strlen(text);
    if (length >= PositionTextLimit)
        return false;
    std::memcpy(out, text, length + 1);
    UpperCaseText(out);
    return true;
}

} // namespace

int ParseNodePosition(const char* xText, const char* yText, SceneNode* node) {
    if (!node)
        return 0;
    char x[PositionTextLimit], y[PositionTextLimit];
    if (!copy_upper(xText, x) || !copy_upper(yText, y))
        return 0;
    const SceneNode* parent = node->Parent;
    const RegionRect box = reference_box(parent);
    int32_t ownWidth = 0, ownHeight = 0;
    const bool hasSprite = node->Sprite && node->Sprite->Picture;
    if (hasSprite) {
        ownWidth = node->Sprite->Picture->width;
        ownHeight = node->Sprite->Picture->height;
    } else {
        const ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
        ownWidth = region->Bounds.Width;
        ownHeight = region->Bounds.Height;
    }
    const int32_t parentX = parent ? parent->X : 0;
    const int32_t parentY = parent ? parent->Y : 0;
    const Axis horizontal{ScreenWidth, ScreenWidth / 2, box.X,    box.Width, ownWidth,
                          node->X,     parentX,         "CENTER", "LEFT",    "RIGHT"};
    const Axis vertical{ScreenHeight, ScreenHeight / 2, box.Y,    box.Height, ownHeight,
                        node->Y,      parentY,          "MIDDLE", "TOP",      "BOTTOM"};
    int32_t newX = 0, newY = 0;
    if (!parse_axis(x, horizontal, hasSprite, &newX) || !parse_axis(y, vertical, hasSprite, &newY))
        return 0;
    node->X = newX;
    node->Y = newY;
    const bool inherits = parent && parent->Propagate;
    node->OriginX = inherits ? parentX : 0;
    node->OriginY = inherits ? parentY : 0;
    return 1;
}

} // namespace q2
