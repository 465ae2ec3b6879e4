/*
 * Builds a small PE32 program file in memory, byte by byte and little-endian. The version resource
 * is made from the inside out as nested blocks, wrapped in a resource tree, and placed behind
 * headers padded to one file alignment unit. Put functions append, while Set functions overwrite
 * bytes that already exist. Offsets in the tree and headers are fixed numbers, so a change to one
 * part's size must be carried into them.
 */
#include "tests/updater/pe_fixture.h"

#include <cstdio>
#include <vector>

namespace q2test {

namespace {

using Bytes = std::string;

void Put16(Bytes& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(Bytes& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// Does not grow the string: at and at + 1 must already lie inside it.
void Set16(Bytes& out, size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void Set32(Bytes& out, size_t at, uint32_t v) {
    Set16(out, at, static_cast<uint16_t>(v & 0xFFFF));
    Set16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

// Alignment is measured from the start of this string. It holds in the finished block because
// children are themselves placed on multiples of 4.
void Pad4(Bytes& out) {
    while (out.size() % 4)
        out += '\0';
}

void PutWide(Bytes& out, const std::string& ascii) {
    // The cast to unsigned keeps a byte above 0x7F from being sign-extended into the high byte.
    for (char c : ascii)
        Put16(out, static_cast<uint8_t>(c));
    Put16(out, 0);
}

// One version block: header, key, value, children; its length written once complete.
Bytes Block(const std::string& key, uint16_t type, const Bytes& value, uint16_t value_length,
            const std::vector<Bytes>& children) {
    Bytes out;
    // Holds the place of the block's length, filled in at the end.
    Put16(out, 0);
    Put16(out, value_length);
    Put16(out, type);
    PutWide(out, key);
    Pad4(out);
    out += value;
    for (const Bytes& child : children) {
        Pad4(out);
        out += child;
    }
    // The length covers the children and the padding between them, but not the padding a parent
    // adds after this block. It must fit 16 bits.
    Set16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

Bytes VersionInfo(const VersionResource& r) {
    Bytes fixed;
    // Two words and eleven zero words make the 52 bytes given as the value length of the root
    // block. The numeric version fields stay zero, so the version stands only in the FileVersion
    // string.
    Put32(fixed, 0xFEEF04BDu);
    Put32(fixed, 0x00010000u);
    for (int i = 0; i < 11; ++i)
        Put32(fixed, 0);
    Bytes text;
    PutWide(text, r.file_version);
    // For text the value length counts 16-bit characters with the terminator: "1.0" gives 4.
    Bytes version_string =
        Block("FileVersion", 1, text, static_cast<uint16_t>(r.file_version.size() + 1), {});
    Bytes other_text;
    PutWide(other_text, "Tools");
    Bytes company = Block("CompanyName", 1, other_text, 6, {});
    // Eight hex digits and a terminator: 0x0411 and 0x04B0 give "041104b0". The key has its own
    // fields, so it can differ from the translation.
    char table_key[9];
    std::snprintf(table_key, sizeof table_key, "%04x%04x", r.table_language, r.table_code_page);
    // CompanyName stands first, so a reader has to step over it to reach FileVersion.
    Bytes table = Block(table_key, 1, {}, 0, {company, version_string});
    Bytes string_info = Block("StringFileInfo", 1, {}, 0, {table});
    std::vector<Bytes> children{string_info};
    if (r.with_translation) {
        Bytes pair;
        Put16(pair, r.language);
        Put16(pair, r.code_page);
        // This value is binary, so its length of 4 is in bytes.
        Bytes translation = Block("Translation", 0, pair, 4, {});
        children.push_back(Block("VarFileInfo", 1, {}, 0, {translation}));
    }
    return Block("VS_VERSION_INFO", 0, fixed, 52, children);
}

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;

Bytes Headers(uint16_t section_count, uint32_t resource_size) {
    Bytes out(0x40, '\0');
    out[0] = 'M';
    out[1] = 'Z';
    // The word at 0x3C says where the PE signature starts, directly after these 0x40 bytes.
    Set32(out, 0x3C, 0x40);
    out += "PE";
    Put16(out, 0);
    Put16(out, 0x014C); // i386
    Put16(out, section_count);
    Put32(out, 0); // time stamp
    Put32(out, 0); // symbols
    Put32(out, 0);
    Put16(out, 224);    // optional header size
    Put16(out, 0x0102); // executable, 32-bit
    size_t optional = out.size();
    out += Bytes(224, '\0');
    Set16(out, optional, 0x010B);
    Set32(out, optional + 28, 0x00400000u); // image base
    Set32(out, optional + 32, 0x1000);      // section alignment
    Set32(out, optional + 36, kFileAlignment);
    Set16(out, optional + 40, 4);      // operating system version
    Set16(out, optional + 48, 4);      // subsystem version
    Set32(out, optional + 56, 0x2000); // image size
    Set32(out, optional + 60, kFileAlignment);
    Set16(out, optional + 68, 2);  // GUI
    Set32(out, optional + 92, 16); // data directories
    if (section_count) {
        // The resource entry is number 2 of the data directories, which start at 96 and take 8
        // bytes each: its address is at 112, its size at 116. Without a section both stay zero.
        Set32(out, optional + 96 + 2 * 8, kSectionRva);
        Set32(out, optional + 96 + 2 * 8 + 4, resource_size);
    }
    return out;
}

} // namespace

std::string MakeProgramFile(const VersionResource& resource) {
    // Resource tree: type 16 -> name 1 -> language -> data entry -> VS_VERSIONINFO.
    Bytes info = VersionInfo(resource);
    Bytes rsrc;
    // Writes one directory with a single entry, 16 + 8 = 0x18 bytes. The three levels therefore
    // start at 0, 0x18 and 0x30, the data entry at 0x48, and the version data at 0x58.
    auto directory = [&](uint32_t id, uint32_t target) {
        Put32(rsrc, 0);
        Put32(rsrc, 0);
        Put16(rsrc, 0);
        Put16(rsrc, 0);
        Put16(rsrc, 0); // named entries
        Put16(rsrc, 1); // id entries
        Put32(rsrc, id);
        Put32(rsrc, target);
    };
    // The high bit marks the target as another directory. The language level leaves it clear, as
    // its target is the data entry.
    directory(16, 0x80000000u | 0x18);
    directory(1, 0x80000000u | 0x30);
    directory(resource.language, 0x48);
    // The data entry holds an address in the loaded image, 0x1058, while the targets above are
    // offsets within the section.
    Put32(rsrc, kSectionRva + 0x58);
    Put32(rsrc, static_cast<uint32_t>(info.size()));
    Put32(rsrc, 0);
    Put32(rsrc, 0);
    rsrc += Bytes(0x58 - rsrc.size(), '\0');
    rsrc += info;
    // Rounds up to whole alignment units: 600 bytes become 1024.
    uint32_t raw_size =
        static_cast<uint32_t>((rsrc.size() + kFileAlignment - 1) / kFileAlignment * kFileAlignment);
    rsrc.resize(raw_size, '\0');

    Bytes out = Headers(1, static_cast<uint32_t>(rsrc.size()));
    // The explicit length keeps the zero bytes, as the name field is always 8 bytes wide.
    Bytes section(".rsrc\0\0\0", 8);
    Put32(section, raw_size); // virtual size
    Put32(section, kSectionRva);
    Put32(section, raw_size);       // raw size
    Put32(section, kFileAlignment); // raw offset
    Put32(section, 0);
    Put32(section, 0);
    Put16(section, 0);
    Put16(section, 0);
    Put32(section, 0x40000040u); // initialised data, readable
    out += section;
    // The headers take 352 bytes, so this pads them to 0x200, the raw offset given for the
    // section.
    out.resize(kFileAlignment, '\0');
    return out + rsrc;
}

std::string MakeProgramFileWithoutResources() {
    Bytes out = Headers(0, 0);
    out.resize(kFileAlignment, '\0');
    return out;
}

} // namespace q2test
