/*
 * Loads made-up System.ini files through LoadSystemIni and compares what ends up in the global
 * Settings, in Core.SaveEnabled, in the variable store and on disk. Values go from the INI into
 * Settings, where a stored sound or voice variable beats the INI, and the values in use are
 * mirrored back into the store. Each SettingsTest runs in a game folder under a temporary root,
 * and the environment points the data and documents folders there too. Settings, Core and Store
 * are shared globals, so a test that loads twice has to reset whatever the second load must not
 * inherit.
 */
#include "core/engine.h"
#include "core/system_settings.h"
#include "platform/sjis.h"
#include "platform/sync.h"
#include "scripting/save_slots.h"
#include "tests/core/files_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>

using namespace q2;
using files_test::CurrentFolder;
using files_test::Environment;
using files_test::TempFolder;
using files_test::WriteBytes;

namespace {

// A variable store stand-in: global variables by full name.
struct FakeVariable {
    // Decides which of the two value members counts. The writers below replace the whole record,
    // so a variable changes its kind with the last write.
    bool isText = false;
    int32_t number = 0;
    std::string text;
};
std::map<std::string, FakeVariable> Store;
// Makes the first callback of FakeAccess answer 0, which LoadSystemIni has to pass on as a failed
// load.
bool StoreFails = false;

// The initialisers are positional, so their order must follow the members of SystemVariableAccess.
// The lambdas capture nothing and work on the global Store, which lets a test prepare variables
// before a load and inspect them after it. Each returns 1 for success and 0 for a missing name or
// a failed store.
const SystemVariableAccess FakeAccess = {
    [] { return StoreFails ? 0 : 1; },
    [](const char* name) { return Store.count(name) ? 1 : 0; },
    [](const char* name, int32_t* value) {
        auto it = Store.find(name);
        if (it == Store.end())
            return 0;
        *value = it->second.isText ? std::atoi(it->second.text.c_str()) : it->second.number;
        return 1;
    },
    [](const char* name, char* out, size_t outSize) {
        auto it = Store.find(name);
        if (it == Store.end() || outSize == 0)
            return 0;
        // A number is handed out as decimal text, so 300 reads as "300"; the numeric reader above
        // converts the other way with atoi.
        std::string text = it->second.isText ? it->second.text : std::to_string(it->second.number);
        // Cuts a long text to outSize - 1 bytes and always terminates it, which needs the zero
        // size turned away above. A cut text still counts as success.
        std::snprintf(out, outSize, "%s", text.c_str());
        return 1;
    },
    [](const char* name, int32_t value) {
        Store[name] = FakeVariable{false, value, {}};
        return 1;
    },
    [](const char* name, const char* text) {
        Store[name] = FakeVariable{true, 0, text};
        return 1;
    },
};

// The literals here are UTF-8 while the INI and the text fields of Settings hold Shift-JIS, so
// Japanese text passes through this on its way into the INI and into expected values.
std::string Sjis(const std::string& utf8) {
    return plat::Utf8ToSjis(utf8);
}

// A game folder as the current folder, with application data and documents folders of its own.
class SettingsTest : public ::testing::Test {
  protected:
    // Game() runs in the initialiser list, so the folder exists before it becomes the current one.
    // The relative paths in the tests, such as "./save" and "script/menu.txt", resolve against it.
    SettingsTest() : current_(Game()) {
        env_.Set("HOME", (root_.path() / "home").string());
        // Expected save paths are built from AppData() and Documents(), so both variables must be
        // set before the first LoadSystemIni.
        env_.Set("XDG_DATA_HOME", AppData().string());
        env_.Set("XDG_DOCUMENTS_DIR", Documents().string());
        env_.Set("XDG_CONFIG_HOME", (root_.path() / "config").string());
        Store.clear();
        StoreFails = false;
        RegisterSystemVariableAccess(FakeAccess);
        // Zeroing the whole record empties its text fields, so a value found after a load was put
        // there by that load.
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
        // The state decides how a load treats old values: from StateRunning it keeps the start
        // script and the fields whose keys are missing, so tests begin from StateStart.
        Core.PreviousEngineState = StateStart;
        // An INI without an enable key leaves this flag as it was, so the default test depends on
        // the 1 set here.
        Core.SaveEnabled = 1;
    }
    ~SettingsTest() override {
        // Registering an empty record takes the fake out again, so later tests do not reach Store
        // through it.
        RegisterSystemVariableAccess(SystemVariableAccess{});
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
    }
    // Creates the folder on each call, which is harmless when it already exists. It uses root_,
    // which therefore has to be constructed first.
    std::filesystem::path Game() {
        std::filesystem::create_directories(root_.path() / "game");
        return root_.path() / "game";
    }
    // Only names the path and creates nothing, as does Documents(), so a test can tell whether the
    // loader made the folder.
    std::filesystem::path AppData() const { return root_.path() / "appdata"; }
    std::filesystem::path Documents() const { return root_.path() / "docs"; }

    // Writes System.ini from UTF-8 lines, as Shift-JIS with the given line end.
    void WriteIni(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
        // Each line gets the line end, the last one included, and the result replaces any
        // System.ini written before.
        std::string text;
        for (const std::string& line : lines)
            text += Sjis(line) + lineEnd;
        WriteBytes(root_.path() / "game/system/System.ini", text);
    }

    // The declaration order matters: root_ is built before current_ needs its path, and
    // destruction in reverse leaves the game folder before the tree goes away.
    TempFolder root_;
    CurrentFolder current_;
    Environment env_;
};

// Holds two deliberate odd entries. The path under [セーブ] must have no effect, as the save folder
// comes from the product names, and the save script names a file that no test creates. The start
// script is not created either, yet its path is taken, unlike those of the other scripts.
const std::vector<std::string> FullIni = {
    "; demo settings",
    "[プロダクト]",
    "bland=Loom Works",
    "name=Tessaloom",
    "version=1.02",
    "[セーブ]",
    "enable=TRUE",
    "path=not/used",
    "[スクリプト]",
    "start=script/start.txt",
    "menu=script/menu.txt",
    "save=script/missing.txt",
    "close=script/close.txt",
    "[フォント]",
    "face=ＭＳ 明朝",
    "size=24",
    "weight=700",
    "inline=#FF8800",
    "outline=#000080",
    "[サウンド]",
    "bgm_volume=500",
    "se_volume=800",
    "voice_volume=900",
    "[ボイス]",
    "all_name=アキラ,ユキ",
    "path=snd/voice/",
};

TEST_F(SettingsTest, EveryKeyTakesItsDefaultWithoutSystemIni) {
    // A missing System.ini is no error: the load returns 1 and fills in defaults.
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_STREQ(Settings.StartScriptPath, "");
    EXPECT_STREQ(Settings.CurrentPath, "");
    // Without brand, name and version no folder can be named in the data folder, so the save path
    // falls back to one below the game folder.
    EXPECT_STREQ(Settings.SavePath, "./save");
    for (const char* path :
         {Settings.MenuScriptPath, Settings.SaveScriptPath, Settings.LoadScriptPath,
          Settings.ConfigScriptPath, Settings.BackScriptPath, Settings.CloseScriptPath,
          Settings.ResetScriptPath})
        EXPECT_STREQ(path, "");
    EXPECT_STREQ(Settings.ProductBrand, "");
    EXPECT_STREQ(Settings.ProductName, "");
    EXPECT_STREQ(Settings.ProductVersion, "");
    EXPECT_EQ(std::string(Settings.FontFace), Sjis("ＭＳ Ｐゴシック"));
    EXPECT_EQ(Settings.FontSize, 16);
    EXPECT_EQ(Settings.FontWeight, 400);
    EXPECT_EQ(Settings.FontColour, 0xFFFFFF);
    EXPECT_EQ(Settings.FontOutlineColour, 0);
    EXPECT_EQ(Settings.FontStyle, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Settings.SoundEnable[i], 1);
        EXPECT_EQ(Settings.SoundVolume[i], 1000);
        EXPECT_EQ(Settings.SoundPan[i], 0);
        EXPECT_EQ(Settings.SoundFrequency[i], 1000);
    }
    EXPECT_EQ(Settings.VoiceEnableAnother, 1);
    EXPECT_STREQ(Settings.VoicePath, "voice/");
    EXPECT_STREQ(Settings.VoiceAllNames, "");
    EXPECT_STREQ(Settings.VoiceEnableList, "");
    EXPECT_EQ(Core.SaveEnabled.load(), 1);
    // The mirrored variables are created with the values in use.
    for (const char* name : {"#SYSTEM_sound_bgm", "#SYSTEM_sound_se", "#SYSTEM_sound_voice",
                             "#SYSTEM_voice_enable_another"})
        EXPECT_EQ(Store[name].number, 1) << name;
    for (const char* name : {"#SYSTEM_sound_volume_bgm", "#SYSTEM_sound_volume_bgm_default",
                             "#SYSTEM_sound_volume_voice_default"})
        EXPECT_EQ(Store[name].number, 1000) << name;
    // A record added by operator[] has isText false, so true shows that the load wrote the
    // variable as text.
    EXPECT_TRUE(Store["#SYSTEM_voice_enable_list"].isText);
    // Uses count because operator[] would itself create the variable whose absence is checked.
    EXPECT_EQ(Store.count("#SYSTEM_save_path"), 0u) << "only replaced when it exists";
}

TEST_F(SettingsTest, ValuesAreReadFromCrLfAndLfFiles) {
    for (const char* lineEnd : {"\r\n", "\n"}) {
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
        // Values mirrored by the first pass would win over the INI in the second, so without this
        // the LF file could pass on numbers read from the CRLF one.
        Store.clear();
        WriteIni(FullIni, lineEnd);
        WriteBytes(Game() / "script/menu.txt", "menu");
        WriteBytes(Game() / "script/close.txt", "close");
        ASSERT_EQ(LoadSystemIni(), 1) << lineEnd;
        EXPECT_STREQ(Settings.ProductBrand, "Loom Works");
        EXPECT_STREQ(Settings.ProductName, "Tessaloom");
        EXPECT_STREQ(Settings.ProductVersion, "1.02");
        EXPECT_STREQ(Settings.StartScriptPath, "script/start.txt");
        EXPECT_STREQ(Settings.MenuScriptPath, "script/menu.txt");
        EXPECT_STREQ(Settings.SaveScriptPath, "") << "a missing file leaves the field empty";
        EXPECT_STREQ(Settings.CloseScriptPath, "script/close.txt");
        EXPECT_EQ(std::string(Settings.FontFace), Sjis("ＭＳ 明朝"));
        EXPECT_EQ(Settings.FontSize, 24);
        EXPECT_EQ(Settings.FontWeight, 700);
        // The six hex digits become one number with red in the highest byte: #FF8800 gives
        // 0xFF8800 and #000080 gives 0x000080, which is 128.
        EXPECT_EQ(Settings.FontColour, 0xFF8800);
        EXPECT_EQ(Settings.FontOutlineColour, 0x000080);
        EXPECT_EQ(Settings.SoundVolume[SoundSettingBgm], 500);
        EXPECT_EQ(Settings.SoundVolume[SoundSettingSe], 800);
        EXPECT_EQ(Settings.SoundVolume[SoundSettingVoice], 900);
        EXPECT_EQ(std::string(Settings.VoiceAllNames), Sjis("アキラ,ユキ"));
        // With no stored list, the names of all_name are enabled from the start.
        EXPECT_EQ(std::string(Settings.VoiceEnableList), Sjis("アキラ,ユキ"));
        EXPECT_STREQ(Settings.VoicePath, "snd/voice/");
        EXPECT_EQ(Core.SaveEnabled.load(), 1);
        // Comparing as paths goes element by element rather than by the exact text.
        EXPECT_EQ(std::filesystem::path(Settings.SavePath),
                  AppData() / "Loom Works" / "Tessaloom" / "1.02");
    }
}

TEST_F(SettingsTest, SaveEnableIsTrueOnlyForTheWordTrue) {
    // Where the key is present, before is the opposite of after, so the expected value can only
    // come from the load. The two rows without the key use both starting values to show that the
    // flag is left alone.
    struct Case {
        const char* line;
        int before;
        int after;
    };
    // Letter case is ignored but the whole word must match: "tru" and "trueX" switch saving off,
    // as do "1" and "yes".
    const Case cases[] = {
        {"enable=TRUE", 0, 1},  {"enable=True", 0, 1},     {"enable=tRuE", 0, 1},
        {"enable=trueX", 1, 0}, {"enable=1", 1, 0},        {"enable=yes", 1, 0},
        {"enable=tru", 1, 0},   {"; no enable key", 1, 1}, {"; no enable key", 0, 0},
    };
    for (const Case& c : cases) {
        WriteIni({"[セーブ]", c.line});
        Core.SaveEnabled = c.before;
        ASSERT_EQ(LoadSystemIni(), 1);
        EXPECT_EQ(Core.SaveEnabled.load(), c.after) << c.line;
    }
}

TEST_F(SettingsTest, StoredVariablesWinOverTheIni) {
    WriteIni(FullIni);
    // FullIni says 800 for this volume. The stored 300 has to reach Settings and stay in the
    // store, while 800 goes only to the matching _default variable.
    Store["#SYSTEM_sound_volume_se"] = {false, 300, {}};
    Store["#SYSTEM_sound_se"] = {false, 0, {}};
    Store["#SYSTEM_voice_enable_list"] = {true, 0, Sjis("ユキ")};
    Store["#SYSTEM_voice_enable_another"] = {false, 0, {}};
    // Planted to be overwritten: the load replaces an existing save path variable with the path it
    // worked out itself.
    Store["#SYSTEM_save_path"] = {true, 0, "/somewhere/else"};
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_EQ(Settings.SoundVolume[SoundSettingSe], 300);
    EXPECT_EQ(Store["#SYSTEM_sound_volume_se_default"].number, 800);
    EXPECT_EQ(Store["#SYSTEM_sound_volume_se"].number, 300);
    EXPECT_EQ(Settings.SoundEnable[SoundSettingSe], 0);
    EXPECT_EQ(Settings.SoundEnable[SoundSettingBgm], 1);
    EXPECT_EQ(Store["#SYSTEM_sound_volume_bgm"].number, 500) << "created with the INI value";
    EXPECT_EQ(std::string(Settings.VoiceEnableList), Sjis("ユキ"));
    EXPECT_EQ(Settings.VoiceEnableAnother, 0);
    // The save path is the one setting the INI rule decides over a stored value.
    EXPECT_EQ(Store["#SYSTEM_save_path"].text, Settings.SavePath);
    EXPECT_EQ(std::filesystem::path(Settings.SavePath),
              AppData() / "Loom Works" / "Tessaloom" / "1.02");
}

TEST_F(SettingsTest, SystemVariableEventIsSetWhenAMirrorIsWritten) {
    ASSERT_EQ(InitEngineEvents(), 1);
    // The event must exist before it can be reset, and it is reset so that a signal seen
    // afterwards comes from the load.
    plat::ResetEvent(Core.SystemVariableEvent);
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_EQ(plat::IsSignalled(Core.SystemVariableEvent), 1);
    CloseEngineEvents();
}

TEST_F(SettingsTest, AFailedVariableStoreFailsTheLoad) {
    StoreFails = true;
    EXPECT_EQ(LoadSystemIni(), 0);
}

TEST_F(SettingsTest, AResetFromTheRunningGameKeepsTheStartScript) {
    WriteIni({"[スクリプト]", "start=first.txt", "menu=menu.txt"});
    WriteBytes(Game() / "menu.txt", "m");
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_STREQ(Settings.StartScriptPath, "first.txt");
    // Changes the start script and drops the menu key, so the next two loads read the same INI and
    // differ only in the previous engine state.
    WriteIni({"[スクリプト]", "start=second.txt"});
    // Gives the load something to clear: the current path is emptied even on a reset that keeps
    // the scripts.
    SetCurrentPath("sub/");
    Core.PreviousEngineState = StateRunning;
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_STREQ(Settings.StartScriptPath, "first.txt");
    EXPECT_STREQ(Settings.MenuScriptPath, "menu.txt") << "a missing key leaves the field";
    EXPECT_STREQ(Settings.CurrentPath, "");
    // From StateStart nothing is carried over: the start script becomes second.txt, and the menu,
    // having no key now, is emptied.
    Core.PreviousEngineState = StateStart;
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_STREQ(Settings.StartScriptPath, "second.txt");
    EXPECT_STREQ(Settings.MenuScriptPath, "");
}

TEST_F(SettingsTest, OverlongValuesLeaveTheirFields) {
    // A value that does not fit is dropped whole rather than cut. The 300 characters leave the
    // brand, start script and voice names empty, and the font face keeps its default.
    WriteIni({"[プロダクト]", "bland=" + std::string(300, 'b'), "[スクリプト]",
              "start=" + std::string(300, 's'), "[フォント]", "face=" + std::string(300, 'f'),
              "[ボイス]", "all_name=" + std::string(300, 'n')});
    ASSERT_EQ(LoadSystemIni(), 1);
    EXPECT_STREQ(Settings.ProductBrand, "");
    EXPECT_STREQ(Settings.StartScriptPath, "");
    EXPECT_EQ(std::string(Settings.FontFace), Sjis("ＭＳ Ｐゴシック"));
    EXPECT_STREQ(Settings.VoiceAllNames, "");
}

TEST_F(SettingsTest, SaveFolderFollowsTheProductNamesAndFallsBack) {
    struct Case {
        const char* what;
        std::vector<std::string> product; // brand, name, version lines
        bool blockAppData;
        bool blockLocalSave;
        std::string expected; // relative to the test's root, or "./save"
    };
    const std::vector<std::string> full = {"bland=Loom Works", "name=Tessaloom", "version=1.02"};
    // The data folder is used only when brand, name and version are all present and each is a
    // single visible folder name; otherwise "./save" is taken. If the first choice cannot be made,
    // the documents folder steps in, with the product names below it or with plain "save".
    const Case cases[] = {
        {"all names", full, false, false, "appdata/Loom Works/Tessaloom/1.02"},
        {"Japanese brand",
         {"bland=ソフト", "name=ゲーム", "version=1"},
         false,
         false,
         "appdata/ソフト/ゲーム/1"},
        {"no version", {"bland=Loom Works", "name=Tessaloom"}, false, false, "./save"},
        {"empty name", {"bland=B", "name=", "version=1"}, false, false, "./save"},
        {"dot-dot brand", {"bland=..", "name=N", "version=1"}, false, false, "./save"},
        {"separator in name", {"bland=B", "name=a/b", "version=1"}, false, false, "./save"},
        {"backslash in name", {"bland=B", "name=a\\b", "version=1"}, false, false, "./save"},
        {"hidden version", {"bland=B", "name=N", "version=.v"}, false, false, "./save"},
        {"application data blocked", full, true, false, "docs/Loom Works/Tessaloom/1.02"},
        {"./save blocked", {"bland=B"}, false, true, "docs/save"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Clears what the previous case made or blocked, since a leftover folder would satisfy the
        // directory checks below.
        std::filesystem::remove_all(AppData(), ignored);
        std::filesystem::remove_all(Documents(), ignored);
        std::filesystem::remove_all(Game() / "save", ignored);
        // A plain file at the folder's path keeps the folders below it from being created, which
        // forces the fallback.
        if (c.blockAppData)
            WriteBytes(AppData(), "a file where the folder should be");
        if (c.blockLocalSave)
            WriteBytes(Game() / "save", "a file where the folder should be");
        std::vector<std::string> ini = {"[プロダクト]"};
        ini.insert(ini.end(), c.product.begin(), c.product.end());
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
        WriteIni(ini);
        ASSERT_EQ(LoadSystemIni(), 1) << c.what;
        // The path in Settings is Shift-JIS while the folder on disk has a UTF-8 name, so the
        // Japanese brand needs two forms: the converted one for the field and the unconverted one
        // for the directory check.
        const std::string expected =
            c.expected == "./save" ? c.expected : (root_.path() / Sjis(c.expected)).string();
        EXPECT_EQ(std::string(Settings.SavePath), expected) << c.what;
        const std::filesystem::path made =
            c.expected == "./save" ? Game() / "save" : root_.path() / c.expected;
        // The load itself creates both subfolders; no MakeSaveFolders call is needed here.
        EXPECT_TRUE(std::filesystem::is_directory(made / "common")) << c.what;
        EXPECT_TRUE(std::filesystem::is_directory(made / "images")) << c.what;
        if (c.blockLocalSave)
            std::filesystem::remove(Game() / "save");
    }
}

// The application data folder is the system's and is used as it stands, never a twin of it
// whose name differs only in case; the product names below it take the folders they were first
// made with in whatever case, an exact spelling winning.
TEST_F(SettingsTest, TheProductNamesTakeTheirFoldersInAnyCaseBelowTheDataFolderAsItStands) {
    namespace fs = std::filesystem;
    // Differs from "appdata" only in case, so the test needs a file system that tells the two
    // apart.
    const fs::path twin = root_.path() / "AppData";
    struct Case {
        const char* what;
        std::vector<std::string> made; // folders made first, below the test's root
        std::string slot;              // where slot 1's folder is made, below the test's root
    };
    const Case cases[] = {
        {"the exact spelling",
         {"appdata/Loom Works/Tessaloom/1.02"},
         "appdata/Loom Works/Tessaloom/1.02/0001"},
        {"another case",
         {"appdata/loom works/TESSALOOM/1.02"},
         "appdata/loom works/TESSALOOM/1.02/0001"},
        {"another case beside the exact spelling",
         {"appdata/loom works/tessaloom/1.02", "appdata/Loom Works/Tessaloom/1.02"},
         "appdata/Loom Works/Tessaloom/1.02/0001"},
        {"none yet", {}, "appdata/Loom Works/Tessaloom/1.02/0001"},
        {"another case in a twin of the data folder",
         {"AppData/loom works/tessaloom/1.02"},
         "appdata/Loom Works/Tessaloom/1.02/0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(AppData(), ignored);
        fs::remove_all(twin, ignored);
        for (const std::string& folder : c.made)
            fs::create_directories(root_.path() / folder);
        // Each case expects the same SavePath, so a value left from the case before would hide a
        // load that set nothing.
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
        WriteIni(FullIni);
        ASSERT_EQ(LoadSystemIni(), 1);
        // The field keeps the spelling of the INI even when the folder on disk is "loom works";
        // the existing folder shows only in where slot 1 is made below.
        EXPECT_EQ(std::string(Settings.SavePath),
                  (AppData() / "Loom Works/Tessaloom/1.02").string());
        ASSERT_EQ(MakeSaveFolders(1), 1);
        EXPECT_TRUE(fs::is_directory(root_.path() / c.slot));
        // No second tree was begun, and the twin got nothing.
        size_t trees = 0;
        // Counts slot folders in the whole data folder, so a second tree in another spelling would
        // give 2.
        for (const auto& e : fs::recursive_directory_iterator(AppData()))
            trees += e.path().filename() == "0001" ? 1 : 0;
        EXPECT_EQ(trees, 1u);
        if (fs::exists(twin)) {
            for (const auto& e : fs::recursive_directory_iterator(twin))
                EXPECT_NE(e.path().filename(), "0001") << e.path();
        }
    }
    std::error_code ignored;
    fs::remove_all(twin, ignored);
}

// A save folder that stands in the data folder stays the save folder however it is broken in
// place, and nothing is made in the documents folder; only a tree that cannot be made there sends
// the saves to the documents folder, said once on stderr however often the settings are read.
// A case twin of a product name that is no folder leaves the exact spelling, which is made.
TEST_F(SettingsTest, ASaveFolderStandingInTheDataFolderIsKeptHoweverBroken) {
    namespace fs = std::filesystem;
    const fs::path save = AppData() / "Loom Works/Tessaloom/1.02";
    // What is put at the place before the load. Folder is the control, with nothing broken.
    enum class Made { File, DanglingLink, Fifo, Folder };
    struct Case {
        const char* what;
        const char* place; // below the test's root
        Made made;
        bool documents; // the saves go to the documents folder
    };
    // What matters is where the obstacle sits. At the save folder or inside it, the save path
    // stays in the data folder; in place of the brand or name folder above it, the tree cannot be
    // built and the documents folder is used.
    const Case cases[] = {
        {"the save folder a file", "appdata/Loom Works/Tessaloom/1.02", Made::File, false},
        {"the save folder a link to nothing", "appdata/Loom Works/Tessaloom/1.02",
         Made::DanglingLink, false},
        {"the save folder a FIFO", "appdata/Loom Works/Tessaloom/1.02", Made::Fifo, false},
        {"images a file", "appdata/Loom Works/Tessaloom/1.02/images", Made::File, false},
        {"common a FIFO", "appdata/Loom Works/Tessaloom/1.02/common", Made::Fifo, false},
        {"common a link to nothing", "appdata/Loom Works/Tessaloom/1.02/common", Made::DanglingLink,
         false},
        {"nothing in the way", "appdata/Loom Works", Made::Folder, false},
        {"the brand's twin a file", "appdata/loom works", Made::File, false},
        {"the brand's folder a file", "appdata/Loom Works", Made::File, true},
        {"the name's folder a link to nothing", "appdata/Loom Works/Tessaloom", Made::DanglingLink,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all(AppData(), ignored);
        fs::remove_all(Documents(), ignored);
        const fs::path place = root_.path() / c.place;
        fs::create_directories(place.parent_path());
        switch (c.made) {
        case Made::File:
            WriteBytes(place, "in the folder's place");
            break;
        case Made::DanglingLink:
            // The target is never created, and the last check of the loop makes sure that no load
            // created it through the link.
            fs::create_symlink(root_.path() / "nothing", place);
            break;
        case Made::Fifo:
            // Opening a FIFO can block until another process opens its other end, so a load that
            // tried to open this one could hang.
            ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
            break;
        case Made::Folder:
            fs::create_directories(place);
            break;
        }
        // symlink_status does not follow links, so the dangling link is reported as a link rather
        // than as not found. The type is compared again after the loads to show that the obstacle
        // was not replaced.
        const fs::file_type standing = fs::symlink_status(place).type();
        testing::internal::CaptureStderr();
        // Two loads share one capture, so a message repeated by the second would give two newlines
        // where one is expected.
        for (int load = 0; load < 2; ++load) {
            std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
            WriteIni(FullIni);
            ASSERT_EQ(LoadSystemIni(), 1);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const fs::path used = c.documents ? Documents() / "Loom Works/Tessaloom/1.02" : save;
        EXPECT_EQ(std::string(Settings.SavePath), used.string());
        EXPECT_EQ(fs::exists(Documents()), c.documents);
        // The message names the blocking path, not the save folder: for the brand's case that is
        // "appdata/Loom Works" below the root. The trailing space makes sure the path ends there.
        const std::string moved =
            "Tessaloom: the saves go to " + used.string() + ", since " + place.string() + " ";
        EXPECT_EQ(err.find(moved) != std::string::npos, c.documents) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.documents ? 1 : 0) << err;
        EXPECT_EQ(fs::symlink_status(place).type(), standing);
        EXPECT_FALSE(fs::exists(root_.path() / "nothing"));
    }
}

TEST_F(SettingsTest, MakeSaveFoldersBuildsTheSlotTree) {
    std::strcpy(Settings.SavePath, "deep/save");
    // The path is relative to the game folder, and its missing parent "deep" is created as well.
    // The slot number is padded to four digits, so 12 becomes "0012".
    ASSERT_EQ(MakeSaveFolders(12), 1);
    for (const char* folder :
         {"deep/save", "deep/save/common", "deep/save/images", "deep/save/0012"})
        EXPECT_TRUE(std::filesystem::is_directory(Game() / folder)) << folder;
    // Slot 0 succeeds without adding a folder: the count stays at three, namely common, images and
    // 0012.
    ASSERT_EQ(MakeSaveFolders(0), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Game() / "deep/save"),
                            std::filesystem::directory_iterator()),
              3);
    Settings.SavePath[0] = 0;
    EXPECT_EQ(MakeSaveFolders(1), 0);
}

TEST(SettingsHelpers, PathComponentsMustBeSingleAndVisible) {
    struct Case {
        std::string text;
        int safe;
    };
    // In the fourth text the byte 0x5C is the second half of a Shift-JIS character, not a
    // backslash, so it is accepted, while the real backslashes in the last row are refused. A scan
    // byte by byte would confuse the two.
    const Case cases[] = {
        {"Brand", 1}, {"1.02", 1}, {"a b", 1}, {"\x83\x5C\x83\x74", 1},
        {"", 0},      {".", 0},    {"..", 0},  {".hidden", 0},
        {"a/b", 0},   {"a\\b", 0}, {"x\\", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafePathComponent(c.text.c_str()), c.safe) << c.text;
    EXPECT_EQ(IsSafePathComponent(nullptr), 0);
}

TEST(SettingsHelpers, VoiceEnabledByListOrByTheOthersFlag) {
    std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
    const std::string all = Sjis("アキラ,ユキ,ソ");
    std::snprintf(Settings.VoiceAllNames, sizeof Settings.VoiceAllNames, "%s", all.c_str());
    std::snprintf(Settings.VoiceEnableList, sizeof Settings.VoiceEnableList, "%s",
                  Sjis("ユキ").c_str());
    struct Case {
        std::string name;
        int another;
        int voiced;
    };
    // A name in the full list is voiced only if the enable list has it too, so アキラ stays silent
    // although the flag is 1. A name outside the full list, such as ミナ or the empty one, follows
    // the flag.
    const Case cases[] = {
        {Sjis("ユキ"), 0, 1}, {Sjis("アキラ"), 1, 0}, {Sjis("ミナ"), 1, 1},
        {Sjis("ミナ"), 0, 0}, {"\x5C", 0, 0}, // a trail byte of "ソ" is no character of its own
        {"", 1, 1},
    };
    for (const Case& c : cases) {
        Settings.VoiceEnableAnother = c.another;
        EXPECT_EQ(IsVoiceEnabledFor(c.name.c_str()), c.voiced) << c.name;
    }
    std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
}

TEST(SettingsHelpers, SettersRefuseOverlongTexts) {
    std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
    EXPECT_EQ(SetCurrentPath("game/"), 1);
    EXPECT_STREQ(Settings.CurrentPath, "game/");
    // A refused text, too long or null, returns 0 and leaves the earlier path in place.
    EXPECT_EQ(SetCurrentPath(std::string(260, 'x').c_str()), 0);
    EXPECT_EQ(SetCurrentPath(nullptr), 0);
    EXPECT_STREQ(Settings.CurrentPath, "game/");
    EXPECT_EQ(SetCloseScriptPath("close.txt"), 1);
    EXPECT_STREQ(Settings.CloseScriptPath, "close.txt");
    SetCloseScriptPath(std::string(260, 'x').c_str());
    EXPECT_STREQ(Settings.CloseScriptPath, "close.txt");
    // Here null means "no close script" and empties the field, unlike in SetCurrentPath, while a
    // text that is too long is still ignored.
    SetCloseScriptPath(nullptr);
    EXPECT_STREQ(Settings.CloseScriptPath, "");
    // The arguments run face, size, colour, outline colour, weight, style; the distinct values
    // would show two of them being swapped.
    EXPECT_EQ(SetFontSettings("Face", 20, 0x123456, 0x654321, 800, 3), 1);
    EXPECT_STREQ(Settings.FontFace, "Face");
    EXPECT_EQ(Settings.FontSize, 20);
    EXPECT_EQ(Settings.FontColour, 0x123456);
    EXPECT_EQ(Settings.FontOutlineColour, 0x654321);
    EXPECT_EQ(Settings.FontWeight, 800);
    EXPECT_EQ(Settings.FontStyle, 3);
    std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
}

} // namespace
