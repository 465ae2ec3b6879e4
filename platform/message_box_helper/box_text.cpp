#include "platform/message_box_helper/box_text.h"

#include <algorithm>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Bytes of the UTF-8 character that starts at the byte (a stray continuation byte counts alone).
size_t character_bytes(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The offsets at which the text's characters end, in order.
std::vector<size_t> character_ends(std::string_view text) {
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size();) {
        i = std::min(text.size(), i + character_bytes(static_cast<unsigned char>(text[i])));
        ends.push_back(i);
    }
    return ends;
}

// The longest run of whole characters from the start that is no wider than maxWidth (the first
// character however wide it is); its length in bytes.
size_t fitting_prefix(std::string_view text, int maxWidth, const MeasureText& measure) {
    std::vector<size_t> ends = character_ends(text);
    // No character is narrower than a pixel: a longer run never fits, and a long text is not
    // measured whole for every line it gives.
    ends.resize(std::min(ends.size(), static_cast<size_t>(std::max(1, maxWidth))));
    // Widths grow with the run, so the longest run that fits is found by halving.
    size_t low = 0, high = ends.size() - 1;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (measure(text.substr(0, ends[middle])) <= maxWidth)
            low = middle;
        else
            high = middle - 1;
    }
    return ends[low];
}

std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Breaks one line of the text into the lines it needs, adding them to lines.
void wrap_line(std::string_view line, int maxWidth, const MeasureText& measure,
               std::vector<std::string>& lines) {
    if (line.empty()) {
        lines.emplace_back();
        return;
    }
    while (!line.empty()) {
        const size_t fits = fitting_prefix(line, maxWidth, measure);
        if (fits == line.size()) {
            lines.emplace_back(line);
            return;
        }
        // The last blank that the part before it fits ahead of: the one just past the fitting run
        // counts too.
        size_t blank = std::string_view::npos;
        for (size_t i = std::min(fits, line.size() - 1); i > 0; --i) {
            if (is_blank(line[i]) && !without_trailing_blanks(line.substr(0, i)).empty()) {
                blank = i;
                break;
            }
        }
        size_t next;
        if (blank != std::string_view::npos) {
            lines.emplace_back(without_trailing_blanks(line.substr(0, blank)));
            next = blank;
            while (next < line.size() && is_blank(line[next]))
                ++next;
        } else {
            lines.emplace_back(line.substr(0, fits));
            next = fits;
        }
        line.remove_prefix(next);
    }
}

// The line's last characters that fit beside the mark in front of them.
std::string mark_before_end(const std::string& line, int maxWidth, const MeasureText& measure) {
    std::string_view rest = line;
    while (!rest.empty() && measure(std::string(MoreTextMark) + std::string(rest)) > maxWidth)
        rest.remove_prefix(
            std::min(rest.size(), character_bytes(static_cast<unsigned char>(rest.front()))));
    while (!rest.empty() && is_blank(rest.front()))
        rest.remove_prefix(1);
    return MoreTextMark + std::string(rest);
}

// The line's first characters that fit beside the mark after them.
std::string mark_after_start(std::string line, int maxWidth, const MeasureText& measure) {
    while (!line.empty() && measure(line + MoreTextMark) > maxWidth) {
        const std::vector<size_t> ends = character_ends(line);
        line.resize(ends.size() > 1 ? ends[ends.size() - 2] : 0);
    }
    return std::string(without_trailing_blanks(line)) + MoreTextMark;
}

} // namespace

std::vector<std::string> WrapBoxText(std::string_view text, int maxWidth, int maxLines,
                                     const MeasureText& measure) {
    const size_t limit = static_cast<size_t>(std::max(1, maxLines));
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        wrap_line(line, maxWidth, measure, lines);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    if (lines.size() <= limit)
        return lines;
    // The empty lines after the last words are not the end where the question stands: they go
    // first.
    while (lines.size() > 1 && without_trailing_blanks(lines.back()).empty())
        lines.pop_back();
    if (lines.size() <= limit)
        return lines;
    // The beginning says what the box is about and the end asks its question: the middle goes.
    const size_t head = limit / 2;
    std::vector<std::string> shown(lines.begin(), lines.begin() + static_cast<long>(head));
    shown.insert(shown.end(), lines.end() - static_cast<long>(limit - head), lines.end());
    if (head > 0)
        shown[head - 1] = mark_after_start(shown[head - 1], maxWidth, measure);
    else
        shown[0] = mark_before_end(shown[0], maxWidth, measure);
    return shown;
}
