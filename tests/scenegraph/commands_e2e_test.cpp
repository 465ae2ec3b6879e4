// The node commands in the real Tessaloom program: a start script makes pictures and changes
// them by chip, anchor, shade, tone, replacement, paste, lock and deletion; the game window is
// read back from an X server of the test's own and checked at chosen pixels and against its
// golden PNG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::GameFolder;
using testsupport::Picture;
using testsupport::Rgb;

constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kGreen = Rgb(0, 255, 0);
constexpr uint32_t kBlue = Rgb(0, 0, 255);
constexpr uint32_t kWhite = Rgb(255, 255, 255);
constexpr uint32_t kCyan = Rgb(0, 255, 255);

// White on the left half, black on the right.
Picture HalfWhite(int size) {
    Picture p = testsupport::FilledPicture(size, size, kBlack);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size / 2; ++x)
            p.pixels[static_cast<size_t>(y) * size + x] = kWhite;
    return p;
}

void WritePicture(const GameFolder& game, const std::string& name, const Picture& picture) {
    ASSERT_TRUE(testsupport::WritePng(game.root + "/image/" + name, picture)) << name;
}

TEST(NodeCommands, ChipVertexShadeToneImageCompositeLockAndDeleteShowInTheWindow) {
    GameFolder game = testsupport::MakeGameFolder("cmd-e2e");
    WritePicture(game, "quads.png", testsupport::QuadrantsPicture(200));
    WritePicture(game, "half.png", HalfWhite(40));
    WritePicture(game, "red40.png", testsupport::FilledPicture(40, 40, kRed));
    WritePicture(game, "green40.png", testsupport::FilledPicture(40, 40, kGreen));
    WritePicture(game, "blue40.png", testsupport::FilledPicture(40, 40, kBlue));
    WritePicture(game, "red64.png", testsupport::FilledPicture(64, 64, kRed));
    WritePicture(game, "blue100x50.png", testsupport::FilledPicture(100, 50, kBlue));
    testsupport::WriteStartScript(
        game,
        "chapter main\n{\n"
        // The 50x50 chip at (100, 100) of the quadrants is white, shown at the node's place.
        "\tCreateAnimation(\"chip\", 10, 50, 50, \"image/quads.png\");\n"
        "\tSetChip(\"chip\", 100, 100, 50, 50);\n"
        // An anchor moves the pivot, not the picture.
        "\tCreateAnimation(\"vtx\", 10, 300, 50, \"image/green40.png\");\n"
        "\tSetVertex(\"vtx\", right, bottom);\n"
        "\tCreateAnimation(\"shade\", 10, 400, 50, \"image/half.png\");\n"
        "\tSetShade(\"shade\", heavy);\n"
        "\tCreateAnimation(\"tone\", 10, 500, 50, \"image/red40.png\");\n"
        "\tSetTone(\"tone\", NEGAPOSI);\n"
        // Replacement from a file and from another node; that node's later tone stays its own.
        "\tCreateColor(\"swap\", 10, 600, 50, 40, 40, \"#FF0000\");\n"
        "\tSetImage(\"swap\", \"image/green40.png\");\n"
        "\tLoadImage(\"src\", \"image/blue40.png\");\n"
        "\tCreateColor(\"swap2\", 10, 700, 50, 40, 40, \"#FF0000\");\n"
        "\tSetImage(\"swap2\", \"src\");\n"
        "\tSetTone(\"src\", NEGAPOSI);\n"
        // Pastes: 54 x 44 at (10, 20), and clipped at (-10, -5).
        "\tCreateAnimation(\"comp\", 10, 50, 300, \"image/red64.png\");\n"
        "\tSetComposite(\"comp\", 10, 20, \"image/blue100x50.png\");\n"
        "\tCreateAnimation(\"comp2\", 10, 200, 300, \"image/red64.png\");\n"
        "\tSetComposite(\"comp2\", -10, -5, \"image/blue100x50.png\");\n"
        // Deletion: a plain node, the owner of a picture another node shows, a locked node.
        "\tCreateColor(\"gone\", 10, 300, 300, 40, 40, \"#FFFFFF\");\n"
        "\tDelete(\"gone\");\n"
        "\tLoadImage(\"pic\", \"image/green40.png\");\n"
        "\tCreateTexture(\"viewer\", 10, 400, 300, \"pic\");\n"
        "\tDelete(\"pic\");\n"
        "\tCreateColor(\"kept\", 10, 500, 300, 40, 40, \"#FFFFFF\");\n"
        "\tRequest(\"kept\", \"Lock\");\n"
        "\tDelete(\"kept\");\n"
        "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\twait 1000;\n\t}\n}\n");
    const testsupport::ShownScene shown = testsupport::ShowAndCheckScene(
        game,
        {{50, 50, kWhite, "the chip's first pixel"},
         {99, 99, kWhite, "the chip's last pixel"},
         {120, 120, kBlack, "past the chip: the rest of the picture is not shown"},
         {300, 50, kGreen, "the anchored picture keeps its place"},
         {339, 89, kGreen, "its last pixel"},
         {340, 70, kBlack, "right of it"},
         {500, 50, kCyan, "red turned negative"},
         {539, 89, kCyan, "its last pixel"},
         {600, 50, kGreen, "replaced from a file"},
         {639, 89, kGreen, "its last pixel"},
         {700, 50, kBlue, "replaced from another node, which turned yellow afterwards"},
         {739, 89, kBlue, "its last pixel"},
         {55, 305, kRed, "the paste target above the paste"},
         {60, 320, kBlue, "the paste's first pixel"},
         {113, 363, kBlue, "the paste's last pixel: 54 columns, 44 rows"},
         {59, 340, kRed, "left of the paste"},
         {200, 300, kBlue, "the clipped paste from the top-left corner"},
         {263, 344, kBlue, "its last pixel: 64 columns, 45 rows"},
         {230, 345, kRed, "below it"},
         {320, 320, kBlack, "the deleted node"},
         {420, 320, kBlack, "the node that showed a deleted node's picture"},
         {520, 320, kWhite, "the locked node stays"}},
        "node-commands");
    // The blur makes the white and black halves meet in greys of equal channels.
    const uint32_t edge = shown.picture.At(420, 70);
    const uint32_t level = edge & 0xFF;
    EXPECT_GT(level, 20u) << std::hex << edge;
    EXPECT_LT(level, 235u) << std::hex << edge;
    EXPECT_EQ((edge >> 8) & 0xFF, level) << std::hex << edge;
    EXPECT_EQ((edge >> 16) & 0xFF, level) << std::hex << edge;
}

} // namespace
