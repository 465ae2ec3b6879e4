// The save folder on the real program, headless: the data folder the system gives is used as it
// stands, and the product names of System.ini below it are found in whatever case their folders
// were made, an exact spelling winning. A game whose update changed the case of its names finds
// the slots it saved before, and saves beside them; no second tree is begun.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using slots_run::SetProductNames;
using slots_run::Tree;
using state_run::DebugMessages;
using state_run::Script;

struct Names {
    const char* brand;
    const char* name;
    const char* version;
};
constexpr Names Demo = {"Tessaloom Works", "Tessaloom", "1.0"};
constexpr Names Lowered = {"tessaloom works", "tessaloom", "1.0"};

// The product folders (three deep) below the data folder.
std::set<std::string> ProductTrees(const std::string& data) {
    std::set<std::string> out;
    if (!fs::is_directory(data))
        return out;
    for (const auto& brand : fs::directory_iterator(data))
        for (const auto& name : fs::directory_iterator(brand.path()))
            for (const auto& version : fs::directory_iterator(name.path()))
                out.insert(fs::relative(version.path(), data).string());
    return out;
}

} // namespace

TEST(SaveSlotsProductNamesRun, TheProductNamesAreFoundInAnyCaseBelowTheDataFolderAsItStands) {
    struct Saved {
        const char* data;  // the data folder the earlier run was given, below the test's folder
        Names names;       // the names it had
        const char* slot;  // the slot it saved
        bool made = false; // its folders made by hand first, in the names' own spelling
    };
    struct Case {
        const char* what;
        std::vector<Saved> saved;          // the runs before the update, in order
        std::vector<std::string> messages; // what the updated game says
        std::set<std::string> trees;       // the product folders below "Home" afterwards
        const char* used;                  // where its new save lands, below "Home"
    };
    const Case cases[] = {
        {"the names in the case their folders were made in",
         {{"Home", Demo, "1"}},
         {"found", "restored"},
         {"Tessaloom Works/Tessaloom/1.0"},
         "Tessaloom Works/Tessaloom/1.0"},
        {"the names in another case",
         {{"Home", Lowered, "1"}},
         {"found", "restored"},
         {"tessaloom works/tessaloom/1.0"},
         "tessaloom works/tessaloom/1.0"},
        {"the names in another case beside their exact spelling",
         {{"Home", Lowered, "1"}, {"Home", Demo, "2", true}},
         {"exact_slot", "not_loaded"},
         {"tessaloom works/tessaloom/1.0", "Tessaloom Works/Tessaloom/1.0"},
         "Tessaloom Works/Tessaloom/1.0"},
        {"no folders of the names yet",
         {},
         {"not_loaded"},
         {"Tessaloom Works/Tessaloom/1.0"},
         "Tessaloom Works/Tessaloom/1.0"},
        {"the names in another case in a twin of the data folder",
         {{"home", Lowered, "1"}},
         {"not_loaded"},
         {"Tessaloom Works/Tessaloom/1.0"},
         "Tessaloom Works/Tessaloom/1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-names");
        auto environment = [&](const std::string& data) {
            const std::string path = folder.data + "/" + data;
            return std::vector<std::string>{"XDG_DATA_HOME=" + path, "HOME=" + path};
        };
        auto tree_of = [](const Saved& s) {
            return std::string(s.data) + "/" + s.names.brand + "/" + s.names.name + "/" +
                   s.names.version;
        };
        for (const Saved& s : c.saved) {
            if (s.made)
                fs::create_directories(folder.data + "/" + tree_of(s));
            SetProductNames(folder, s.names.brand, s.names.name, s.names.version);
            const std::string slot = std::string("Save(") + s.slot + ");";
            testsupport::ProgramResult saved = RunGame(
                folder, Script({slot, "debugmessage restored;"}), 90000, environment(s.data));
            ASSERT_EQ(saved.exitCode, 0) << saved.err;
            ASSERT_EQ(DebugMessages(saved.err), std::vector<std::string>{"restored"}) << saved.err;
        }
        // Every tree saved before but the one the updated game uses stays as it is.
        std::map<std::string, std::map<std::string, std::string>> others;
        for (const Saved& s : c.saved)
            if (tree_of(s) != std::string("Home/") + c.used)
                others[tree_of(s)] = Tree(folder.data + "/" + tree_of(s));

        // The update spells the names as the demo does, and saves slot 3 before it looks.
        SetProductNames(folder, Demo.brand, Demo.name, Demo.version);
        testsupport::ProgramResult updated =
            RunGame(folder,
                    Script({"Save(3);", "if (ExistSave(2) == 1) { debugmessage exact_slot; }",
                            "if (ExistSave(1) == 1) { debugmessage found; Load(1); }",
                            "debugmessage not_loaded;"}),
                    90000, environment("Home"));
        EXPECT_FALSE(updated.timedOut);
        EXPECT_EQ(updated.exitCode, 0) << updated.err;
        EXPECT_EQ(DebugMessages(updated.err), c.messages) << updated.err;
        EXPECT_EQ(ProductTrees(folder.data + "/Home"), c.trees);
        const std::string used = folder.data + "/Home/" + c.used;
        for (const char* file : {"0003/script.qmf", "0003/thum.qmf", "common/val.qmf"})
            EXPECT_TRUE(fs::is_regular_file(used + "/" + file)) << file;
        for (const auto& [tree, files] : others)
            EXPECT_EQ(Tree(folder.data + "/" + tree), files) << tree;
    }
}
