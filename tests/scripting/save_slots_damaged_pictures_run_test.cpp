// A slot whose cached picture is damaged, on the real program, headless, with the rights of a
// player: the picture removed, cut, a bit flipped in it, shut to the player, a folder in its
// place, or the images folder shut. The slot is not offered and its load is refused while the
// game goes on, as the restore could not have the picture; the slot beside it, which needs no
// picture, is offered and loads; nothing of either is removed or changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"
#include "tests/support/standing.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using slots_run::Shut;
using slots_run::Tree;
using state_run::DebugMessages;
using state_run::Script;
using testsupport::WhatStands;

enum class Damage { None, Removed, Cut, BitFlipped, Shut, Folder, ImagesShut };

} // namespace

TEST(SaveSlotsDamagedPicturesRun, ASlotWhosePictureCannotBeReadIsNeitherOfferedNorLoaded) {
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case cases[] = {
        {"a whole picture", Damage::None},
        {"the picture removed", Damage::Removed},
        {"the picture cut to half", Damage::Cut},
        {"a bit of the picture flipped", Damage::BitFlipped},
        {"the picture shut to the player", Damage::Shut},
        {"a folder in the picture's place", Damage::Folder},
        {"the images folder shut to the player", Damage::ImagesShut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-pictures");
        // Slot 2 without a picture, then slot 1 with one its scene needs.
        testsupport::ProgramResult plain =
            RunGame(folder, Script({"Save(2);", "debugmessage restored_2;"}));
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        testsupport::ProgramResult pictured =
            RunGame(folder, Script(slots_run::SaveWithPicture(1, "debugmessage restored_1;")));
        ASSERT_EQ(pictured.exitCode, 0) << pictured.err;
        const std::string save = folder.data + "/Tessaloom Works/Tessaloom/1.0";
        const std::string images = save + "/images";
        ASSERT_EQ(Tree(images).size(), 1u);
        const std::string picture = images + "/" + Tree(images).begin()->first;

        std::unique_ptr<Shut> shut;
        switch (c.damage) {
        case Damage::None:
            break;
        case Damage::Removed:
            fs::remove(picture);
            break;
        case Damage::Cut:
            fs::resize_file(picture, fs::file_size(picture) / 2);
            break;
        case Damage::BitFlipped: {
            std::string bytes = testsupport::ReadFile(picture);
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
            testsupport::WriteFile(picture, bytes);
            break;
        }
        case Damage::Shut:
            shut = std::make_unique<Shut>(picture);
            break;
        case Damage::Folder:
            fs::remove(picture);
            fs::create_directory(picture);
            break;
        case Damage::ImagesShut:
            shut = std::make_unique<Shut>(images);
            break;
        }
        const std::map<std::string, std::string> slot_1 = Tree(save + "/0001");
        const std::map<std::string, std::string> slot_2 = Tree(save + "/0002");
        const std::string damaged = shut ? "" : WhatStands(picture);

        testsupport::ProgramResult run = RunGame(
            folder,
            Script({"if (ExistSave(1) == 1) { debugmessage offered_1; }", "Load(1);",
                    "debugmessage refused_1;", "if (ExistSave(2) == 1) { debugmessage offered_2; }",
                    "Load(2);", "debugmessage refused_2;"}),
            90000, {}, slots_run::Rights::Player);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> loaded = {"offered_1", "restored_1"};
        const std::vector<std::string> refused = {"refused_1", "offered_2", "restored_2"};
        EXPECT_EQ(DebugMessages(run.err), c.damage == Damage::None ? loaded : refused) << run.err;

        shut.reset();
        EXPECT_TRUE(Tree(save + "/0001") == slot_1) << "slot 1 changed";
        EXPECT_TRUE(Tree(save + "/0002") == slot_2) << "slot 2 changed";
        if (!damaged.empty()) {
            EXPECT_EQ(WhatStands(picture), damaged);
        }
    }
}
