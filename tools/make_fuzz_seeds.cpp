// Writes the seeds of the fuzz targets into tests/data/fuzz/<target>/: small pictures, sounds,
// an image-cache file and a .pak archive made by the tests' own encoders and the engine's own
// writer, and the texts (scripts, expressions, positions, markup, INI) each target reads, with
// the control bytes its first bytes stand for. Run through tools/make_fuzz_seeds.sh.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/heap.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/sound/sound_support.h"
#include "tests/updater/pak_fixture.h"

namespace {

namespace fs = std::filesystem;

bool write_seed(const fs::path& root, const char* target, const char* name, const void* data,
                size_t size) {
    const fs::path folder = root / target;
    std::error_code error;
    fs::create_directories(folder, error);
    FILE* out = std::fopen((folder / name).c_str(), "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

bool write_seed(const fs::path& root, const char* target, const char* name,
                const std::string& bytes) {
    return write_seed(root, target, name, bytes.data(), bytes.size());
}

bool write_seed(const fs::path& root, const char* target, const char* name,
                const fixtures::Bytes& bytes) {
    return write_seed(root, target, name, bytes.data(), bytes.size());
}

// Packed samples of a small picture: a gradient over the given number of components.
std::vector<uint8_t> gradient(int width, int height, int components) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                samples.push_back(static_cast<uint8_t>(x * 40 + y * 20 + c * 70));
    return samples;
}

bool write_pictures(const fs::path& root) {
    fixtures::PngSpec rgba;
    rgba.width = 4;
    rgba.height = 3;
    rgba.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.samples = gradient(4, 3, 4);
    fixtures::PngSpec palette;
    palette.width = 4;
    palette.height = 2;
    palette.colour_type = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.trns = {128};
    palette.samples = {0, 1, 2, 1, 2, 1, 0, 0};
    fixtures::PngSpec interlaced = rgba;
    interlaced.colour_type = PNG_COLOR_TYPE_RGB;
    interlaced.interlaced = true;
    interlaced.samples = gradient(4, 3, 3);
    fixtures::JpegSpec colour;
    colour.width = 8;
    colour.height = 8;
    colour.samples = gradient(8, 8, 3);
    fixtures::JpegSpec grey = colour;
    grey.components = 1;
    grey.progressive = true;
    grey.samples = gradient(8, 8, 1);
    bool ok =
        write_seed(root, "fuzz_image_png", "rgba.png", fixtures::MakePng(rgba)) &&
        write_seed(root, "fuzz_image_png", "palette.png", fixtures::MakePng(palette)) &&
        write_seed(root, "fuzz_image_png", "interlaced.png", fixtures::MakePng(interlaced)) &&
        write_seed(root, "fuzz_image_jpeg", "colour.jpg", fixtures::MakeJpeg(colour)) &&
        write_seed(root, "fuzz_image_jpeg", "grey-progressive.jpg", fixtures::MakeJpeg(grey)) &&
        write_seed(root, "fuzz_image_bmp", "rgb24.bmp",
                   fixtures::MakeBmp(3, 2, 24, gradient(3, 2, 3))) &&
        write_seed(
            root, "fuzz_image_bmp", "palette8.bmp",
            fixtures::MakeBmp(3, 2, 8, {0, 1, 2, 2, 1, 0}, {0x00FF0000, 0x0000FF00, 0x000000FF}));
    q2::Image* image = q2::CreateImage(3, 2, 0x336699, 200);
    if (!image)
        return false;
    uint8_t* cached = nullptr;
    size_t cachedSize = 0;
    ok = ok && q2::BuildImageFileData(image, &cached, &cachedSize) &&
         write_seed(root, "fuzz_image_qmsi", "solid.qmsi", cached, cachedSize);
    q2::FreeBlock(cached);
    q2::DestroyImage(&image);
    return ok;
}

// A chained stream whose second link, under a serial number of its own, breaks off after its
// first page: the reader's open fails while it looks for the second link's headers.
std::string chain_with_damaged_second_link() {
    const std::string first = soundtest::MakeOgg(1, 8000, 300);
    std::string second = soundtest::MakeOgg(2, 11025, 300);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(second.data());
    page.header_len = 27 + static_cast<unsigned char>(second[26]);
    long body = 0;
    for (long i = 27; i < page.header_len; ++i)
        body += static_cast<unsigned char>(second[i]);
    page.body = page.header + page.header_len;
    page.body_len = body;
    second[14] = 7; // the low byte of the serial number
    ogg_page_checksum_set(&page);
    return first + second.substr(0, static_cast<size_t>(page.header_len + page.body_len));
}

bool write_sounds(const fs::path& root) {
    soundtest::WavSpec mono;
    mono.Rate = 8000;
    soundtest::WavSpec stereo8;
    stereo8.Channels = 2;
    stereo8.Bits = 8;
    stereo8.Rate = 11025;
    // A chunk before "fmt " that the reader passes over.
    stereo8.Before = std::string("LIST\4\0\0\0INFO", 12);
    return write_seed(root, "fuzz_sound_wav", "mono16.wav",
                      soundtest::MakeWav(mono, soundtest::PcmPattern(64))) &&
           write_seed(root, "fuzz_sound_wav", "stereo8-list.wav",
                      soundtest::MakeWav(stereo8, soundtest::PcmPattern(48))) &&
           write_seed(root, "fuzz_sound_ogg", "mono.ogg", soundtest::MakeOgg(1, 8000, 600)) &&
           write_seed(root, "fuzz_sound_ogg", "stereo.ogg", soundtest::MakeOgg(2, 11025, 300)) &&
           write_seed(root, "fuzz_sound_ogg", "chain-damaged-second-link.ogg",
                      chain_with_damaged_second_link());
}

struct Seed {
    const char* target;
    const char* name;
    std::string bytes;
};

// Shift-JIS あ, い and 漢字 for the texts below.
const std::string A = "\x82\xa0", I = "\x82\xa2", Kanji = "\x8a\xbf\x8e\x9a";

std::vector<Seed> text_seeds() {
    const std::string script =
        "// a story\r\n#include \"missing.s\"\r\n"
        "chapter main\r\n{\r\n\t$a = 1;\r\n\ttalk;\r\n\tf(\"x\", 2);\r\n}\r\n"
        "scene talk\r\n{\r\nbegin:\r\n\tcut inner\r\n\t{\r\n\t\twait 1;\r\n\t}\r\n"
        "\t/* a /* nested */ comment */\r\n\tPrint(\"{ not a block }\");\r\n"
        "\t<PRE story>\r\n\t[first] " +
        A + I + "\r\n\t{ $b = 2; }\r\n\t[second]\t" + Kanji +
        "\r\n\t</PRE>\r\n}\r\n"
        "function f(\"$t\", $n)\r\n{\r\n\twhile ($n < 3)\r\n\t{\r\n\t\t$n += 1;\r\n\t}\r\n}\r\n";
    // The position target splits x and y at the first NUL.
    auto position = [](const char* x, const char* y) { return std::string(x) + '\0' + y; };
    // Layout: flags (bit 0 message text, bit 1 ruby rate), then the width byte.
    auto layout = [](char flags, const std::string& text) { return std::string{flags, 60} + text; };
    // Markup: the glyph index byte and the side-effects bit.
    auto markup = [](const std::string& text) { return std::string("\x03\x01") + text; };
    // Foundation text: the output size and the cut of the key and section names.
    auto ini = [](char out, char cut, const std::string& text) {
        return std::string{out, cut} + text;
    };
    return {
        {"fuzz_script_loader", "story.s", script},
        {"fuzz_script_loader", "chapter-first.s", "chapter main {\n\t<pre s>[l]x</PRE>\n}\n"},
        {"fuzz_script_expression", "assign", "$a = 1 + 2 * (3 - 4) / 5 % 3;"},
        {"fuzz_script_expression", "text", "$t = \"abc\" + $a + \"\\\"q\\\"\";"},
        {"fuzz_script_expression", "logic", "(#x < 3) && ($t == \"abc\") || !TRUE"},
        {"fuzz_script_expression", "functions", "$r = Random(6) + Integer(2.5) - ReadFile(\"n\");"},
        {"fuzz_script_expression", "in-place", "#count += 2;"},
        {"fuzz_scene_position", "centre", position("CENTER", "MIDDLE")},
        {"fuzz_scene_position", "inside", position("INRIGHT", "INBOTTOM")},
        {"fuzz_scene_position", "relative", position("@50%", "@-3")},
        {"fuzz_scene_position", "parent-share", position("#-50%", "#25P")},
        {"fuzz_scene_position", "numbers", position("-5", "+7")},
        {"fuzz_text_layout", "message-ends-inside-a-tag", "\tCreateText(\"msg\", 30, <R"},
        {"fuzz_text_layout", "standalone-tags",
         layout(2, A + "<FONT SIZE=20 INCOLOR=#FF0000>" + I + "</FONT><BR>" + "<RUBY='" + A + I +
                       "'>" + Kanji + "</RUBY>&.\\<K>.<WAIT=10>,<INTERVAL=5>x</INTERVAL>")},
        {"fuzz_text_layout", "message-pages",
         layout(1, A + "<CENTER>" + I + "</CENTER>\r\n" + A + "<!>\r\n" + I +
                       "// note\r\n\r\n{ $a = 1; }" + A + "<PRE>.,</PRE>/* c */" + I + "<?>\r\n")},
        {"fuzz_text_markup", "font",
         markup("<FONT FACE=\"IPAGothic\", SIZE=20 OUTCOLOR=#00FF00>x")},
        {"fuzz_text_markup", "ruby-voice",
         markup("<RUBY=\"" + A + "\">" + Kanji + "</RUBY><VOICE NAME=a CLASS=b MODE=OFF>\r\n")},
        {"fuzz_text_markup", "styles", markup("<I><U><S>x</S></U></I><K><CENTER><MIDDLE><PRE>")},
        {"fuzz_text_markup", "value", markup("<VALUE NAME=$a><WAIT=100><INTERVAL=20></INTERVAL>")},
        {"fuzz_foundation_text", "section", ini(32, 12, "[sect]\r\nkey=value ; note\r\nn=42\r\n")},
        {"fuzz_foundation_text", "colour", ini(16, 0, "RGBA(10,20,30,40)")},
        {"fuzz_foundation_text", "path", ini(8, 0, "a/b\\c.txt")},
        {"fuzz_updater", "update-ini",
         std::string("\x02") + "[update]\r\nfile=a.txt,b\\c.dat, d.bin\r\n"},
    };
}

// Engine records as their targets read them: a node record after the harness's valid prefix,
// and patches of a valid script snapshot.
std::vector<Seed> record_seeds() {
    std::string node(1, '\0');
    node.append(64, '\0');
    // A first byte of 64 or more keeps the snapshot whole; then (offset, byte) patches.
    const std::string patches("\x80\x10\x00\x01\x20\x00\xff", 7);
    return {
        {"fuzz_scene_restore", "after-prefix", node},
        {"fuzz_script_snapshot", "patches", patches},
        {"fuzz_updater", "archive.pak",
         std::string(1, '\0') +
             q2test::MakePak(1, 7, {{"a", "first entry"}, {"b", std::string(200, 'b'), true}})},
        {"fuzz_updater", "archive-v0.pak",
         std::string(1, '\0') + q2test::MakePak(0, 0, {{"a", "plain"}})},
    };
}

} // namespace

int main(int argc, char** argv) {
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::path(Q2_SOURCE_DIR) / "tests/data/fuzz";
    bool ok = write_pictures(root) && write_sounds(root);
    for (const std::vector<Seed>& seeds : {text_seeds(), record_seeds()})
        for (const Seed& seed : seeds)
            ok = ok && write_seed(root, seed.target, seed.name, seed.bytes);
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: could not write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
