/*
 * Reads the file version string out of a Windows PE image by walking its bytes directly, so no
 * Windows API is needed. Control narrows step by step: the headers give the section table, the
 * sections turn virtual addresses into file offsets, the resource tree leads to the version data,
 * and nested version blocks lead to the string. Reads go through a view that checks nothing by
 * itself, so each step first proves its range. Any failed step ends the search with 0 and leaves
 * the caller's text as it was. The string found is turned from UTF-16 into UTF-8 and then into
 * Shift-JIS.
 */
#include "platform/pe_version.h"

#include <cstdio>
#include <vector>

#include "platform/fs.h"
#include "platform/sjis.h"

namespace plat {

namespace {

constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;

struct Bytes {
    const uint8_t* data;
    size_t size;

    // The count is compared with what remains after offset, since offset + count could wrap for
    // huge values read from a file.
    bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    // Little-endian and unchecked, like U32: the caller must have proved the range with Has or a
    // block limit.
    uint16_t U16(size_t offset) const {
        return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    }
    uint32_t U32(size_t offset) const {
        // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
        // as an int would reach the sign bit.
        return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
               static_cast<uint32_t>(data[offset + 2]) << 16 |
               static_cast<uint32_t>(data[offset + 3]) << 24;
    }
};

struct Section {
    uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

// Maps a relative virtual address to a file offset with count bytes behind it inside one
// section's raw data; false when no section holds them. found, when given, is that section.
bool map_address(const Bytes& file, const std::vector<Section>& sections, uint32_t rva,
                 uint32_t count, size_t& offset, const Section** found = nullptr) {
    for (const Section& s : sections) {
        if (rva < s.virtual_address)
            continue;
        // Computed in 64 bits so that large 32-bit fields cannot wrap. With a section at address
        // 0x3000, raw offset 0x1200 and raw size 0x400, rva 0x3010 lies 0x10 within and maps to
        // 0x1210.
        uint64_t within = rva - s.virtual_address;
        if (within + count > s.raw_size)
            continue;
        uint64_t at = static_cast<uint64_t>(s.raw_offset) + within;
        if (!file.Has(static_cast<size_t>(at), count))
            continue;
        offset = static_cast<size_t>(at);
        if (found)
            *found = &s;
        return true;
    }
    return false;
}

// One entry of a resource directory at dir (offset inside the resource area). With id = -1 the
// first entry; the entry must lead to a subdirectory when want_subdirectory, else to data.
bool find_resource_entry(const Bytes& area, uint32_t dir, int64_t id, bool want_subdirectory,
                         uint32_t& target) {
    if (!area.Has(dir, 16))
        return false;
    // The 16-byte directory header ends with two counts, named entries and then numbered ones; the
    // 8-byte entries of both kinds follow in one run.
    uint32_t count = static_cast<uint32_t>(area.U16(dir + 12)) + area.U16(dir + 14);
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = dir + 16 + static_cast<size_t>(i) * 8;
        if (!area.Has(entry, 8))
            return false;
        uint32_t name = area.U32(entry);
        uint32_t to = area.U32(entry + 4);
        // A named entry has the top bit set in this field, so it cannot match a small numeric id.
        if (id >= 0 && name != static_cast<uint32_t>(id))
            continue;
        if (((to & kSubdirectoryFlag) != 0) != want_subdirectory)
            continue;
        // The top bit only tells a subdirectory from data; the rest is an offset from the start of
        // the resource area, not from this directory.
        target = to & ~kSubdirectoryFlag;
        return true;
    }
    return false;
}

// A version block: length, value length, type, UTF-16 key, value, children, each part aligned
// to 4 bytes from the start of the resource.
struct Block {
    // Offsets here count from the start of the resource, and end is one past the block's last
    // byte.
    size_t end = 0;
    std::u16string key;
    size_t value = 0;
    size_t value_bytes = 0;
    size_t children = 0;
};

size_t align4(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

// The limit must not exceed the resource's size, as it is the only bound checked before reading.
// Children are read with their parent's end as limit, so a block cannot reach outside its parent.
bool read_block(const Bytes& res, size_t offset, size_t limit, Block& block) {
    if (offset + 6 > limit)
        return false;
    size_t length = res.U16(offset);
    if (length < 6 || length > limit - offset)
        return false;
    block.end = offset + length;
    uint16_t value_length = res.U16(offset + 2);
    uint16_t type = res.U16(offset + 4);
    // find_child reads one sibling after another into the same Block, so the previous key must go.
    block.key.clear();
    size_t p = offset + 6;
    for (;; p += 2) {
        if (p + 2 > block.end)
            return false;
        char16_t c = res.U16(p);
        if (c == 0)
            break;
        block.key += c;
    }
    // Skips the key's terminator and pads. A 15-character key at offset 0 ends at 36, its
    // terminator at 38, so the value starts at 40; a 52-byte value then puts the children at 92.
    block.value = align4(p + 2);
    // Text blocks (type 1) give the value length in 16-bit units, binary ones in bytes.
    size_t bytes = type == 1 ? static_cast<size_t>(value_length) * 2 : value_length;
    if (block.value > block.end)
        block.value = block.end;
    // A value length larger than the block is cut to what the block holds instead of rejecting it.
    if (bytes > block.end - block.value)
        bytes = block.end - block.value;
    block.value_bytes = bytes;
    block.children = align4(block.value + bytes);
    if (block.children > block.end)
        block.children = block.end;
    return true;
}

char16_t fold_ascii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

bool key_equals(const std::u16string& key, std::u16string_view wanted) {
    if (key.size() != wanted.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (fold_ascii(key[i]) != fold_ascii(wanted[i]))
            return false;
    }
    return true;
}

// The child of a block with the given key.
bool find_child(const Bytes& res, const Block& parent, std::u16string_view key, Block& child) {
    // Siblings are tried in order and the first match wins. On failure child may hold the last
    // sibling read, so its content counts only after true.
    size_t offset = parent.children;
    while (offset + 6 <= parent.end) {
        if (!read_block(res, offset, parent.end, child))
            return false;
        if (key_equals(child.key, key))
            return true;
        size_t next = align4(child.end);
        if (next <= offset)
            return false;
        offset = next;
    }
    return false;
}

std::string utf16_to_utf8(const Bytes& res, size_t offset, size_t bytes) {
    std::string out;
    // Stops at a zero unit or at the end of the value; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t c = res.U16(offset + i);
        if (c == 0)
            break;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes) {
            uint32_t low = res.U16(offset + i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step in i
                // skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Joined pairs are 0x10000 or more by now, so only a surrogate without its partner becomes
        // a question mark.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = '?';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The version resource's bytes inside the file.
bool find_version_resource(const Bytes& file, size_t& offset, size_t& size) {
    if (!file.Has(0, 0x40) || file.data[0] != 'M' || file.data[1] != 'Z')
        return false;
    size_t pe = file.U32(0x3C);
    if (!file.Has(pe, 24) || file.U32(pe) != 0x00004550u)
        return false;
    uint16_t section_count = file.U16(pe + 6);
    uint16_t optional_size = file.U16(pe + 20);
    size_t optional = pe + 24;
    if (!file.Has(optional, optional_size) || optional_size < 2)
        return false;
    uint16_t magic = file.U16(optional);
    // The directory count sits at 92 in a PE32 optional header and at 108 in PE32+, whose address
    // fields are wider; another magic is refused.
    size_t count_at = magic == 0x10b ? 92 : magic == 0x20b ? 108 : 0;
    if (count_at == 0 || optional_size < count_at + 4)
        return false;
    uint32_t directory_count = file.U32(optional + count_at);
    // The resource directory is the third entry, so the 4-byte count and two 8-byte entries are
    // skipped: 112 bytes in for PE32, 128 for PE32+.
    size_t resource_dir = optional + count_at + 4 + 2 * 8;
    if (directory_count < 3 || resource_dir + 8 > optional + optional_size)
        return false;
    uint32_t resource_rva = file.U32(resource_dir);

    std::vector<Section> sections;
    size_t table = optional + optional_size;
    for (uint16_t i = 0; i < section_count; ++i) {
        size_t s = table + static_cast<size_t>(i) * 40;
        if (!file.Has(s, 40))
            return false;
        // The header stores the virtual size before the address, while Section lists the address
        // first, hence 12 before 8.
        sections.push_back({file.U32(s + 12), file.U32(s + 8), file.U32(s + 16), file.U32(s + 20)});
    }
    // The resource area runs from the directory's start to the end of the section that holds it
    // (the same section, so overlapping section headers cannot put the end before the start).
    size_t area_start = 0;
    const Section* holder = nullptr;
    if (!map_address(file, sections, resource_rva, 16, area_start, &holder))
        return false;
    const uint64_t holder_end = static_cast<uint64_t>(holder->raw_offset) + holder->raw_size;
    const size_t area_end = static_cast<size_t>(holder_end < file.size ? holder_end : file.size);
    Bytes area{file.data + area_start, area_end - area_start};
    uint32_t names = 0, languages = 0, data_entry = 0;
    // The tree has three levels: type, name and language. Only the type is chosen; the first
    // fitting name and language are taken.
    if (!find_resource_entry(area, 0, kResourceTypeVersion, true, names) ||
        !find_resource_entry(area, names, -1, true, languages) ||
        !find_resource_entry(area, languages, -1, false, data_entry) || !area.Has(data_entry, 16))
        return false;
    // Unlike the offsets in the tree, this address is relative to the loaded image, so it goes
    // through the section table again.
    uint32_t data_rva = area.U32(data_entry);
    uint32_t data_size = area.U32(data_entry + 4);
    if (!map_address(file, sections, data_rva, data_size, offset))
        return false;
    size = data_size;
    return true;
}

} // namespace

int ParseFileVersionText(const uint8_t* data, size_t size, std::string& text) {
    Bytes file{data, size};
    size_t offset = 0, length = 0;
    if (!find_version_resource(file, offset, length))
        return 0;
    // Offsets below are relative to the resource, which starts aligned.
    Bytes res{data + offset, length};
    Block root, var_info, translation, string_info, table, value;
    if (!read_block(res, 0, res.size, root) || !key_equals(root.key, u"VS_VERSION_INFO"))
        return 0;
    // The translation comes first because its language and code page form the key of the string
    // table to look in.
    if (!find_child(res, root, u"VarFileInfo", var_info) ||
        !find_child(res, var_info, u"Translation", translation) || translation.value_bytes < 4)
        return 0;
    // Eight hex digits and the terminator. Language 0x0411 with code page 0x04B0 gives 041104b0;
    // key_equals ignores ASCII case, so a table named 041104B0 matches too.
    char key[9];
    std::snprintf(key, sizeof key, "%04x%04x", res.U16(translation.value),
                  res.U16(translation.value + 2));
    std::u16string table_key(key, key + 8);
    if (!find_child(res, root, u"StringFileInfo", string_info) ||
        !find_child(res, string_info, table_key, table) ||
        !find_child(res, table, u"FileVersion", value))
        return 0;
    text = Utf8ToSjis(utf16_to_utf8(res, value.value, value.value_bytes));
    return 1;
}

int ReadFileVersionText(std::string_view path, std::string& text) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return 0;
    return ParseFileVersionText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text);
}

} // namespace plat
