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

// Breaks one line of the text into the lines it needs, adding them to lines until there are
// more than limit.
void wrap_line(std::string_view line, int maxWidth, size_t limit, const MeasureText& measure,
               std::vector<std::string>& lines) {
    if (line.empty()) {
        lines.emplace_back();
        return;
    }
    while (!line.empty() && lines.size() <= limit) {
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

} // namespace

std::vector<std::string> WrapBoxText(std::string_view text, int maxWidth, int maxLines,
                                     const MeasureText& measure) {
    const size_t limit = static_cast<size_t>(std::max(1, maxLines));
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() <= limit) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        wrap_line(line, maxWidth, limit, measure, lines);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    if (lines.size() <= limit)
        return lines;
    lines.resize(limit);
    // The last line shown gives up characters from its end until the mark fits beside it.
    std::string& last = lines.back();
    while (!last.empty() && measure(last + MoreTextMark) > maxWidth) {
        const std::vector<size_t> ends = character_ends(last);
        last.resize(ends.size() > 1 ? ends[ends.size() - 2] : 0);
    }
    last = std::string(without_trailing_blanks(last)) + MoreTextMark;
    return lines;
}
