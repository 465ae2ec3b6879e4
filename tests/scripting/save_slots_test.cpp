// Save slots: the folder tree and its file names, slot presence and deletion with the cached
// pictures, saves that fail at any file leaving the previous slot and the common file as they
// were, restores refused before anything stops, the load under the loading picture, and the
// statements Save, Load and DeleteSaveFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/locks.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_snapshot.h"
#include "scripting/save_slots.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/scripting/save_slots_journal_cases.h"
#include "tests/support/descriptors.h"
#include "tests/support/environment.h"
#include "tests/support/golden.h"
#include "tests/support/poll_until.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "text/backlog.h"
#include "text/backlog_record.h"

using namespace q2;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t ScriptRecordSize = 16 + 2048 * 4 + 7 * 4;

void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record of the given magic and size: marker, length, the count word, then `fill` bytes.
uint8_t* MakeRecord(const char* magic, uint32_t size, uint32_t count, uint8_t fill) {
    auto* r = static_cast<uint8_t*>(AllocBlock(size));
    if (!r)
        return nullptr;
    std::memset(r, fill, size);
    std::memcpy(r, magic, 4);
    PutWord(r + 4, SaveFileMarker);
    PutWord(r + 8, size);
    PutWord(r + 12, count);
    return r;
}

// What the fake snapshot functions do and saw.
struct Fakes {
    uint8_t script_fill = 1;
    bool script_fails = false;     // the script record cannot be built
    bool script_misstated = false; // its header states another length than its size
    int pictures_per_save = 1;     // cached pictures the scene writer leaves in "images"
    int restore_script_result = 1;
    std::vector<uint8_t> restored_script;
    std::vector<uint8_t> restored_scene;
    int relinks = 0;
    int fail_write_at = -1;                   // index of the file object whose write comes up short
    uint32_t (*main_thread)(void*) = nullptr; // the restored main script thread's entry
} g_fakes;

// Set by the stand-in main script thread the fake script restore creates suspended.
std::atomic<int> g_main_thread_ran{0};

uint32_t StandInMainThread(void*) {
    g_main_thread_ran = 1;
    return 0;
}

// What a restored script that asks for another load at its first statement saw there.
struct FirstStatement {
    std::atomic<int> requested{-1};
    std::atomic<int> choice_kept{-1};
} g_first_statement;

// As the real main script thread, it runs its first statement once the game runs: a Load of
// slot 3, as the statement asks for one.
uint32_t StandInThatLoadsAgain(void*) {
    while (!IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load())
        plat::SleepMs(1);
    g_first_statement.requested = RequestedSlot.load();
    g_first_statement.choice_kept = SlotExists(PreviousChoiceSlot);
    RequestedSlot = 3;
    SetEngineState(StateLoadRequested);
    g_main_thread_ran = 1;
    return 0;
}

uint8_t* FakeScript(uint32_t* size) {
    *size = 0;
    if (g_fakes.script_fails)
        return nullptr;
    uint8_t* r = MakeRecord("QMSS", ScriptRecordSize, 1, 0);
    if (r)
        r[20] = g_fakes.script_fill;
    if (r && g_fakes.script_misstated)
        PutWord(r + 8, ScriptRecordSize + 4);
    *size = ScriptRecordSize;
    return r;
}

Image* SmallImage(uint32_t colour) {
    Image* image = AllocImage();
    image->format = ImageFormatPng;
    image->width = image->original_width = 2;
    image->height = image->original_height = 2;
    image->pixels = AllocImagePixels(2, 2);
    BuildRowTable(image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            SetImagePixel(image, x, y, colour);
    return image;
}

// A frames record of one node that names the pictures as the scene writer does: "images/<name>"
// texts, each followed by four zero bytes.
uint8_t* FramesNaming(const std::vector<std::string>& pictures, uint8_t fill, uint32_t* size) {
    *size = SceneSnapshotHeaderSize + NodeSnapshotSize;
    uint8_t* r = MakeRecord("QMSF", *size, 1, fill);
    size_t at = SceneSnapshotHeaderSize + 64;
    for (const std::string& name : pictures) {
        const std::string text = "images/" + name;
        std::memcpy(r + at, text.data(), text.size());
        std::memset(r + at + text.size(), 0, 4);
        at += text.size() + 4;
    }
    return r;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// As the scene writer of a save: new pictures under their staged names, named in the record by
// their own.
uint8_t* FakeScene(int slot, uint32_t* size) {
    std::vector<std::string> names;
    for (int i = 0; i < g_fakes.pictures_per_save; ++i) {
        char path[FilePathCapacity];
        Image* image = SmallImage(0xFF102030u);
        if (MakeImageCachePath(path, sizeof path, Settings.SavePath, slot) &&
            WriteStagedImageFile(path, image))
            names.push_back(BaseName(path));
        DestroyImage(&image);
    }
    return FramesNaming(names, 0, size);
}

// What each present of a load showed: where the loading picture stands (its red byte), away
// from it (where the load screen's もどる stood), and whether it covered the whole screen; and
// how many presents came before the restore.
struct LoadPresent {
    uint32_t label;
    uint32_t elsewhere;
    bool whole;
};
std::vector<LoadPresent> g_label_frames;
size_t g_frames_before_restore = 0;

void RecordLabelFrame() {
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    LockBackBuffer(&width, &height, &pixels, nullptr);
    const DirtyRect& dirty = Screen().dirty;
    const bool whole = !dirty.empty && dirty.left <= 0 && dirty.top <= 0 &&
                       dirty.right >= ScreenWidth && dirty.bottom >= ScreenHeight;
    if (pixels && width == ScreenWidth)
        g_label_frames.push_back({pixels[470 * ScreenWidth + 660] >> 16 & 0xFF,
                                  pixels[504 * ScreenWidth + 400] & 0xFFFFFF, whole});
    UnlockBackBuffer();
}

int FakeRestoreScript(const uint8_t* buffer, uint32_t size) {
    g_frames_before_restore = g_label_frames.size();
    g_fakes.restored_script.assign(buffer, buffer + size);
    MainScriptContext.Thread =
        StartThread(g_fakes.main_thread ? g_fakes.main_thread : StandInMainThread, nullptr, 0);
    return g_fakes.restore_script_result;
}

int FakeRestoreScene(const uint8_t* buffer, uint32_t size) {
    g_fakes.restored_scene.assign(buffer, buffer + size);
    return 1;
}

int FakeRelink() {
    ++g_fakes.relinks;
    return 1;
}

size_t ShortWrite(FileObject*, const void*, size_t, size_t count) {
    return count > 1 ? count - 1 : 0;
}

void FailChosenWrite(FileObject* file, int index) {
    if (index == g_fakes.fail_write_at)
        file->FileOpWrite = ShortWrite;
}

// The kill test's child ends itself (as a kill would) at this step of its save; 0: never.
int g_kill_step = 0;
int g_steps_taken = 0;

void KillAtChosenStep() {
    if (++g_steps_taken == g_kill_step)
        _exit(0);
}

// A scene writer whose pictures have names fixed by the save's fill, so that the trees of two
// runs of one save compare byte for byte; each picture is a step of its own.
uint8_t* FixedPictureScene(int slot, uint32_t* size) {
    const uint8_t fill = g_fakes.script_fill;
    std::vector<std::string> names;
    for (int i = 0; i < g_fakes.pictures_per_save; ++i) {
        char path[FilePathCapacity + 32];
        std::snprintf(path, sizeof path, "%s/images/%c%d_%04d.qmf", Settings.SavePath, 'a' + fill,
                      i, slot);
        Image* image = SmallImage(0xFF000000u | fill);
        WriteStagedImageFile(path, image);
        DestroyImage(&image);
        names.push_back(BaseName(path));
        KillAtChosenStep();
    }
    return FramesNaming(names, fill, size);
}

const SlotFunctions FakeFunctions = {FakeScript,       FakeScene,  FakeRestoreScript,
                                     FakeRestoreScene, FakeRelink, FailChosenWrite};

// Every file under the folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = testsupport::ReadFile(e.path().string());
    return out;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& tree) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tree)
        names.push_back(name);
    return names;
}

double Number(const char* name) {
    double v = -1;
    GetVariableNumber(name, &v);
    return v;
}

class SaveSlots : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::StartSceneWithoutFrames());
        auto* log = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
        ASSERT_NE(log, nullptr);
        log->WritePosition = log->Codes;
        TheBacklog = log;
    }
    static void TearDownTestSuite() {
        test::StopEngineForScene();
        FreeBlock(TheBacklog);
        TheBacklog = nullptr;
    }
    void SetUp() override {
        g_fakes = Fakes{};
        SetSlotFunctions(&FakeFunctions);
        test::UseInstantPacer();
        folder_ = folderGuard_.Make("slots");
        ASSERT_FALSE(folder_.empty());
        save_ = folder_ + "/save";
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s", save_.c_str());
        Core.SaveEnabled = 1;
        ClearGlobalVariables();
        ClearLocalVariables();
        ResetBacklog();
        // The screen snapshot the thumbnail samples: a gradient of known pixels.
        Image* shot = AllocImage();
        shot->width = shot->original_width = ScreenWidth;
        shot->height = shot->original_height = ScreenHeight;
        shot->pixels = AllocImagePixels(ScreenWidth, ScreenHeight);
        BuildRowTable(shot);
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                SetImagePixel(shot, x, y, static_cast<uint32_t>(x << 8 | y));
        Screen().ScreenSnapshot = shot;
    }
    void TearDown() override {
        DestroyImage(&Screen().ScreenSnapshot);
        SetSlotFunctions(nullptr);
        SetSaveStepHook(nullptr);
        SetFramePacer(nullptr);
        Settings.SavePath[0] = 0;
        RequestedSlot = 0;
        SetEngineState(StateRunning);
        ClearGlobalVariables();
        ClearLocalVariables();
        if (context_)
            FreeContext(context_);
        context_ = nullptr;
    }
    // Numbers in the save: a local, a global and a backlog character.
    void Game(double local, double global) {
        SetNumberVariable("$local", local);
        SetNumberVariable("#global", global);
        AppendBacklog('a' + static_cast<int>(local), nullptr);
    }
    std::string Slot(int slot, const char* name) {
        char path[FilePathCapacity];
        EXPECT_EQ(SlotFilePath(slot, name, path), 1);
        return path;
    }
    std::vector<std::string> Pictures(int slot) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%04d.qmf", slot);
        std::vector<std::string> out;
        for (const std::string& name : Names(Tree(save_ + "/images")))
            if (name.size() > 9 && name.compare(name.size() - 9, 9, suffix) == 0)
                out.push_back(name);
        return out;
    }
    // Saves a first game into the slot, with kills at a chosen step armed, and readies a second
    // game for the next save; gives the save folder as the first save left it.
    std::map<std::string, std::string> SaveAndReadyTheNext(int slot) {
        SetSaveStepHook(KillAtChosenStep);
        Game(1, 1);
        EXPECT_EQ(SaveSlot(slot), 1);
        Game(2, 2);
        g_fakes.script_fill = 2;
        return Tree(save_);
    }
    // A whole slot 1 with its one cached picture and the canary files of the crafted-folder
    // tables, and the save folder as it then stands.
    struct SlotOneBesideCanaries {
        std::vector<std::string> own;
        journal_cases::Canaries canaries;
        std::map<std::string, std::string> tree;
    };
    SlotOneBesideCanaries SaveSlotOneBesideCanaries() {
        SlotOneBesideCanaries seeded;
        Game(1, 1);
        EXPECT_EQ(SaveSlot(1), 1);
        seeded.own = journal_cases::SlotOnePictures(save_);
        EXPECT_EQ(seeded.own.size(), 1u);
        seeded.canaries = journal_cases::MakeCanaries(save_);
        seeded.tree = Tree(save_);
        return seeded;
    }
    // The slot is found, and its files read and checked as a Load does.
    void ExpectSlotReadable(int slot) {
        EXPECT_EQ(SlotExists(slot), 1);
        FileObject files[SlotRecordCount];
        EXPECT_EQ(ReadSlotFiles(slot, files), 1);
        for (FileObject& f : files)
            ReleaseFileObject(&f);
    }
    void OpenScript(const std::string& script) {
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", script);
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        block_ = context_->EntryBlock;
    }
    const char* Run(const std::string& statement) {
        statement_ = statement;
        const char* cursor = statement_.c_str();
        EXPECT_EQ(DispatchKeywordOnly(block_, context_, &cursor), 1) << statement;
        return cursor;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    std::string save_;
    std::string statement_;
    ScriptContext* context_ = nullptr;
    ScriptBlock* block_ = nullptr;
};

TEST_F(SaveSlots, ASaveWritesTheSlotTreeWithItsFileNames) {
    Game(1, 2);
    ASSERT_EQ(SaveSlot(12), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    std::vector<std::string> names = Names(Tree(save_));
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.rfind("images/", 0) == 0; }),
                names.end());
    const std::vector<std::string> expected = {
        "0012/bklg.qmf", "0012/frames.qmf", "0012/script.qmf", "0012/thum.qmf", "0012/val.qmf",
        "9999/bklg.qmf", "9999/frames.qmf", "9999/script.qmf", "9999/val.qmf",  "common/val.qmf"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Pictures(12).size(), 1u);
    EXPECT_EQ(Pictures(9999).size(), 1u);
    // Each file is a container that unpacks under its own name into its record.
    const char* const kinds[][2] = {{"script.qmf", "QMSS"},
                                    {"frames.qmf", "QMSF"},
                                    {"bklg.qmf", "QMSB"},
                                    {"val.qmf", "QMSL"},
                                    {"thum.qmf", "QMSI"}};
    for (const auto& kind : kinds) {
        const std::string path = Slot(12, kind[0]);
        EXPECT_EQ(testsupport::ReadFile(path).substr(0, 4), "QMSF") << kind[0];
        FileObject file;
        ASSERT_EQ(OpenFileObject(&file, path.c_str()), 1);
        ASSERT_EQ(file.FileOpLoad(&file), 1) << kind[0];
        EXPECT_EQ(std::string(file.DataBuffer, 4), kind[1]);
        file.FileOpRelease(&file);
    }
    // The thumbnail is every 8th pixel of every 8th row of the snapshot, opaque.
    Image* thumb = ReadImageFile(Slot(12, "thum.qmf").c_str());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->width, 100);
    EXPECT_EQ(thumb->height, 75);
    EXPECT_EQ(ImagePixel(thumb, 3, 5), 0xFF000000u | (24u << 8) | 40u);
    EXPECT_EQ(ImagePixel(thumb, 99, 74), 0xFF000000u | (792u << 8) | 592u);
    DestroyImage(&thumb);
}

TEST_F(SaveSlots, SlotExistsNeedsEveryFileAndTheCommonFile) {
    EXPECT_EQ(SlotExists(3), 0);
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    EXPECT_EQ(SlotExists(3), 1);
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 1); // without a thumbnail
    for (int slot : {0, -1, 10000, 4})
        EXPECT_EQ(SlotExists(slot), 0) << slot;
    for (const char* name : {"thum.qmf", "script.qmf", "frames.qmf", "bklg.qmf", "val.qmf"}) {
        const std::string path = Slot(3, name);
        const std::string bytes = testsupport::ReadFile(path);
        fs::remove(path);
        EXPECT_EQ(SlotExists(3), 0) << name;
        testsupport::WriteFile(path, bytes);
    }
    fs::remove(save_ + "/common/val.qmf");
    EXPECT_EQ(SlotExists(3), 0);
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 0);
}

// Whatever offers a load (ExistSave, the back-to-choice key) offers only one the load takes.
TEST_F(SaveSlots, SlotExistsNotForASlotWhoseRecordTheLoadRefuses) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    for (int slot : {3, PreviousChoiceSlot}) {
        for (const char* name : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf"}) {
            SCOPED_TRACE(std::to_string(slot) + " " + name);
            const std::string path = Slot(slot, name);
            const std::string bytes = testsupport::ReadFile(path);
            const std::string others = testsupport::ReadFile(
                Slot(slot, std::string(name) == "val.qmf" ? "bklg.qmf" : "val.qmf"));
            for (const std::string& damaged :
                 {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 16), others}) {
                testsupport::WriteFile(path, damaged);
                FileObject files[SlotRecordCount];
                ASSERT_EQ(ReadSlotFiles(slot, files), 0);
                EXPECT_EQ(SlotExists(slot), 0);
            }
            testsupport::WriteFile(path, bytes);
            EXPECT_EQ(SlotExists(slot), 1);
        }
    }
}

TEST_F(SaveSlots, DeleteSlotRemovesTheSlotAndOnlyItsCachedPictures) {
    ASSERT_EQ(SaveSlot(5), 1);
    ASSERT_EQ(SaveSlot(15), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    // Pictures in a sub-folder count; names that only look alike do not.
    fs::create_directories(save_ + "/images/sub");
    testsupport::WriteFile(save_ + "/images/sub/x_0005.qmf", "p");
    testsupport::WriteFile(save_ + "/images/x_0005.qmf.old", "p");
    testsupport::WriteFile(save_ + "/images/x_10005.qmf", "p");
    ASSERT_EQ(Pictures(5).size(), 2u);
    EXPECT_EQ(DeleteSlot(5), 1);
    EXPECT_EQ(SlotExists(5), 0);
    EXPECT_TRUE(Pictures(5).empty());
    EXPECT_FALSE(fs::exists(Slot(5, "script.qmf")));
    EXPECT_FALSE(fs::exists(Slot(5, "thum.qmf")));
    EXPECT_TRUE(fs::exists(save_ + "/images/x_0005.qmf.old"));
    EXPECT_TRUE(fs::exists(save_ + "/images/x_10005.qmf"));
    EXPECT_EQ(SlotExists(15), 1);
    EXPECT_EQ(Pictures(15).size(), 1u);
    EXPECT_EQ(DeleteSlot(PreviousChoiceSlot), 1);
    EXPECT_TRUE(Pictures(9999).empty());
    EXPECT_EQ(SlotExists(15), 1);
    for (int slot : {0, -3, 10000})
        EXPECT_EQ(DeleteSlot(slot), 0) << slot;
}

// Whatever stands in the deletion record's place that is not a record gives way to the deletion:
// a folder of any depth goes, a link goes and never what it points to; the slot is then deleted,
// saved and deleted again as usual.
TEST_F(SaveSlots, WhateverStandsInTheDeletionRecordsPlaceGivesWayToADeletion) {
    const std::string outside = folder_ + "/outside";
    testsupport::WriteFile(outside + "/folder/canary", "canary");
    testsupport::WriteFile(outside + "/file", "canary");
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"an empty folder", [](const std::string& at) { fs::create_directories(at); }},
        {"a folder with folders in it",
         [](const std::string& at) { testsupport::WriteFile(at + "/a/b/c", "x"); }},
        {"a link to a folder",
         [&](const std::string& at) { fs::create_directory_symlink(outside + "/folder", at); }},
        {"a link to a file",
         [&](const std::string& at) { fs::create_symlink(outside + "/file", at); }},
        {"a link to nothing",
         [&](const std::string& at) { fs::create_symlink(outside + "/gone", at); }},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"a stale record beside the script",
         [](const std::string& at) { testsupport::WriteFile(at, "record"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game(1, 1);
        ASSERT_EQ(SaveSlot(1), 1);
        c.make(Slot(1, ".deleting"));
        EXPECT_EQ(DeleteSlot(1), 1);
        EXPECT_EQ(SlotExists(1), 0);
        EXPECT_TRUE(Pictures(1).empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(Slot(1, ".deleting"))));
        EXPECT_EQ(testsupport::ReadFile(outside + "/folder/canary"), "canary");
        EXPECT_EQ(testsupport::ReadFile(outside + "/file"), "canary");
        Game(2, 2);
        ASSERT_EQ(SaveSlot(1), 1);
        ExpectSlotReadable(1);
        EXPECT_EQ(DeleteSlot(1), 1);
        EXPECT_EQ(SlotExists(1), 0);
    }
}

TEST_F(SaveSlots, SavingIntoAnExistingSlotReplacesItsFilesAndCachedPictures) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(7), 1);
    const std::vector<std::string> first = Pictures(7);
    ASSERT_EQ(first.size(), 1u);
    const std::string firstValues = testsupport::ReadFile(Slot(7, "val.qmf"));
    Game(2, 2);
    g_fakes.pictures_per_save = 2;
    ASSERT_EQ(SaveSlot(7), 1);
    const std::vector<std::string> second = Pictures(7);
    EXPECT_EQ(second.size(), 2u);
    for (const std::string& name : second)
        EXPECT_NE(name, first[0]);
    EXPECT_NE(testsupport::ReadFile(Slot(7, "val.qmf")), firstValues);
    // No temporary file is left beside the slot's files.
    for (const std::string& name : Names(Tree(save_)))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(SaveSlots, AFailedSaveLeavesThePreviousSlotAndTheCommonFileByteForByte) {
    struct Case {
        const char* what;
        int fail_write_at;
        bool script_fails;
        bool script_misstated;
        bool frames_is_folder;
        bool no_snapshot;
    };
    const Case cases[] = {
        {"short write of script", 0, false, false, false, false},
        {"short write of frames", 1, false, false, false, false},
        {"short write of bklg", 2, false, false, false, false},
        {"short write of val", 3, false, false, false, false},
        {"short write of the common val", 4, false, false, false, false},
        {"short write of thum", 5, false, false, false, false},
        {"script record not built", -1, true, false, false, false},
        {"script record states another length", -1, false, true, false, false},
        {"frames file cannot be created", -1, false, false, true, false},
        {"no screen snapshot and no screen for the thumbnail", -1, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(save_);
        Game(1, 1);
        ASSERT_EQ(SaveSlot(2), 1);
        const std::map<std::string, std::string> before = Tree(save_);
        Game(2, 2);
        g_fakes.fail_write_at = c.fail_write_at;
        g_fakes.script_fails = c.script_fails;
        g_fakes.script_misstated = c.script_misstated;
        g_fakes.script_fill = 9;
        std::string frames = Slot(2, "frames.qmf");
        if (c.frames_is_folder) {
            fs::rename(frames, frames + ".keep");
            fs::create_directory(frames);
        }
        Image* shot = Screen().ScreenSnapshot;
        if (c.no_snapshot)
            Screen().ScreenSnapshot = nullptr;
        EXPECT_EQ(SaveSlot(2), 0);
        Screen().ScreenSnapshot = shot;
        if (c.frames_is_folder) {
            fs::remove(frames);
            fs::rename(frames + ".keep", frames);
        }
        EXPECT_EQ(Tree(save_), before);
        g_fakes = Fakes{};
    }
}

// Puts the tree back as it was: every file with its bytes, nothing else.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& tree) {
    fs::remove_all(root);
    for (const auto& [name, bytes] : tree)
        testsupport::WriteFile(root + "/" + name, bytes);
}

// What became of a save or a deletion of the slot in a child process that ends itself at step
// k: 0 ended there, 3 succeeded before reaching it, 4 failed before reaching it, -1 the child did
// not end so.
int EndedAtStep(int (*operation)(int), int slot, int k) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        g_steps_taken = 0;
        g_kill_step = k;
        _exit(operation(slot) == 1 ? 3 : 4);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs the operation on the slot in a child process that ends itself at step k, for k = 1, 2, ...
// in turn, the save folder put back to `before` each time, and lets `check` look at what each
// child left. Stops once the operation has fewer steps than k, or at a failure; gives that k.
int KillAtEveryStep(const std::string& root, const std::map<std::string, std::string>& before,
                    int (*operation)(int), int slot, const std::function<void()>& check) {
    for (int k = 1;; ++k) {
        SCOPED_TRACE("ended at step " + std::to_string(k));
        WriteTree(root, before);
        const int ended = EndedAtStep(operation, slot, k);
        if (ended == 3)
            return k;
        if (ended != 0) {
            ADD_FAILURE() << "the operation failed or its process did not end";
            return k;
        }
        check();
        if (::testing::Test::HasFatalFailure())
            return k;
    }
}

std::string Listing(const std::map<std::string, std::string>& tree) {
    std::string out;
    for (const auto& [name, bytes] : tree)
        out += name + " (" + std::to_string(bytes.size()) + ")\n";
    return out;
}

// A child process saves a slot and ends itself at step k of the save, for every k in turn. After
// each, the load of the slot and then the next start's recovery must leave the whole save folder
// (the slot, its pictures, the common file, another slot) byte for byte as it was before the save
// or as the finished save leaves it, with no temporary file, and the slot loads as that save.
TEST_F(SaveSlots, AKillAtAnyStepOfASaveLeavesTheOldOrTheNewSaveWhole) {
    SlotFunctions functions = FakeFunctions;
    functions.build_scene = FixedPictureScene;
    SetSlotFunctions(&functions);
    SetSaveStepHook(KillAtChosenStep);
    struct Case {
        const char* what;
        int slot;
        bool previous; // the slot holds an earlier save
    };
    const Case cases[] = {
        {"a save over an earlier one", 3, true},
        {"the first save of a slot", 3, false},
        {"the previous-choice slot, without a thumbnail", PreviousChoiceSlot, true},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(save_);
        // Another slot and the common file stand beside the slot; the earlier save has two
        // pictures, the new one one, and every file of the two saves differs.
        g_fakes.script_fill = 1;
        g_fakes.pictures_per_save = 2;
        Game(1, 1);
        ASSERT_EQ(SaveSlot(5), 1);
        if (c.previous) {
            ASSERT_EQ(SaveSlot(c.slot), 1);
        }
        const std::map<std::string, std::string> before = Tree(save_);
        g_fakes.script_fill = 2;
        g_fakes.pictures_per_save = 1;
        Game(2, 2);
        SetImagePixel(Screen().ScreenSnapshot, 0, 0, 0x00ABCDEFu);
        ASSERT_EQ(SaveSlot(c.slot), 1);
        const std::map<std::string, std::string> after = Tree(save_);
        ASSERT_NE(before, after);

        int outcomes[2] = {0, 0};
        const int k = KillAtEveryStep(save_, before, SaveSlot, c.slot, [&] {
            // The load looks at the slot first, then the program starts again.
            FileObject files[SlotRecordCount];
            const int read = ReadSlotFiles(c.slot, files);
            const std::string script = read ? std::string(files[SlotRecordScript].DataBuffer,
                                                          files[SlotRecordScript].DataSize)
                                            : std::string();
            for (FileObject& f : files)
                ReleaseFileObject(&f);
            const std::map<std::string, std::string> loaded = Tree(save_);
            ASSERT_EQ(RecoverSaveFolder(), 1);
            const std::map<std::string, std::string> now = Tree(save_);
            const bool whole_new = now == after;
            ASSERT_TRUE(whole_new || now == before) << Listing(now);
            EXPECT_EQ(loaded, now) << "the load left what the start removed";
            ++outcomes[whole_new ? 1 : 0];
            ++checked;
            if (whole_new || c.previous) {
                ASSERT_EQ(read, 1);
                ASSERT_EQ(script.size(), ScriptRecordSize);
                EXPECT_EQ(script[20], whole_new ? 2 : 1);
                EXPECT_EQ(SlotExists(c.slot), 1);
            } else {
                EXPECT_EQ(read, 0);
                EXPECT_EQ(SlotExists(c.slot), 0);
            }
        });
        // Every file change of the save is a step: journal, six files made, written and put in
        // place (five without a thumbnail), a picture, the commit and the old pictures' removal.
        EXPECT_GE(k, c.slot == PreviousChoiceSlot ? 20 : 24);
        EXPECT_GT(outcomes[0], 0);
        EXPECT_GT(outcomes[1], 0);
    }
    std::printf("slots checked after a kill: %d\n", checked);
    RecordProperty("slots_checked", checked);
}

// ExistSave may be the first to look at a slot after a save of it was killed (the save screen
// asks before anything loads). That look settles the slot as a load does: after it the slot is
// the old save or the new one whole, and it counts exactly when a save of it stands, also when
// the first save of a slot was killed after its commit, before its thumbnail was in place.
TEST_F(SaveSlots, ExistSaveFirstAfterAKillCountsTheSlotExactlyWhenASaveOfItStands) {
    SlotFunctions functions = FakeFunctions;
    functions.build_scene = FixedPictureScene;
    SetSlotFunctions(&functions);
    SetSaveStepHook(KillAtChosenStep);
    for (const bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "a save over an earlier one" : "the first save of a slot");
        fs::remove_all(save_);
        g_fakes.script_fill = 1;
        Game(1, 1);
        ASSERT_EQ(SaveSlot(5), 1);
        if (previous) {
            ASSERT_EQ(SaveSlot(3), 1);
        }
        const std::map<std::string, std::string> before = Tree(save_);
        g_fakes.script_fill = 2;
        Game(2, 2);
        ASSERT_EQ(SaveSlot(3), 1);
        const std::map<std::string, std::string> after = Tree(save_);
        int outcomes[2] = {0, 0};
        KillAtEveryStep(save_, before, SaveSlot, 3, [&] {
            const int exists = SlotExists(3);
            const std::map<std::string, std::string> now = Tree(save_);
            const bool whole_new = now == after;
            ASSERT_TRUE(whole_new || now == before) << Listing(now);
            EXPECT_EQ(exists, whole_new || previous ? 1 : 0);
            ++outcomes[whole_new ? 1 : 0];
        });
        EXPECT_GT(outcomes[0], 0);
        EXPECT_GT(outcomes[1], 0);
    }
}

// A save whose commit stands but one of whose files cannot be put in place is not loaded: its
// files would be of two saves.
TEST_F(SaveSlots, ASlotWhoseCommittedSaveCannotBeFinishedIsNeverLoaded) {
    SlotFunctions functions = FakeFunctions;
    functions.build_scene = FixedPictureScene;
    SetSlotFunctions(&functions);
    const std::map<std::string, std::string> before = SaveAndReadyTheNext(4);
    ASSERT_FALSE(HasFailure());
    // Find the step after which the first staged file has been put in place.
    std::string journal;
    for (int k = 1; journal.empty() && k < 64; ++k) {
        WriteTree(save_, before);
        ASSERT_EQ(EndedAtStep(SaveSlot, 4, k), 0);
        const std::string text = testsupport::ReadFile(save_ + "/.0004.journal");
        if (text.rfind("commit\n", 0) == 0 && !fs::exists(Slot(4, ".script.qmf.new")))
            journal = text;
    }
    ASSERT_FALSE(journal.empty());
    // The frames file cannot be replaced any more: a folder stands in its place.
    fs::remove(Slot(4, "frames.qmf"));
    fs::create_directory(Slot(4, "frames.qmf"));
    FileObject files[SlotRecordCount];
    EXPECT_EQ(ReadSlotFiles(4, files), 0);
    EXPECT_EQ(SlotExists(4), 0);
    EXPECT_EQ(RecoverSaveFolder(), 0);
    EXPECT_EQ(SlotExists(4), 0);
    // Once it can be, the next look finishes the save, and the slot is the new one.
    fs::remove(Slot(4, "frames.qmf"));
    ASSERT_EQ(ReadSlotFiles(4, files), 1);
    EXPECT_EQ(files[SlotRecordScript].DataBuffer[20], 2);
    EXPECT_EQ(files[SlotRecordFrames].DataBuffer[20], 2);
    for (FileObject& f : files)
        ReleaseFileObject(&f);
    EXPECT_FALSE(fs::exists(save_ + "/.0004.journal"));
}

using testsupport::DescriptorsUsedUp;

// A committed journal that cannot be opened because the process has no descriptor left is not
// damage: the save it commits is kept and finished once the journal can be read.
TEST_F(SaveSlots, AJournalThatCannotBeOpenedForWantOfDescriptorsIsKept) {
    const std::map<std::string, std::string> before = SaveAndReadyTheNext(4);
    ASSERT_FALSE(HasFailure());
    // The first step after which the journal says "commit" and nothing is in place yet.
    bool committed = false;
    for (int k = 1; !committed && k < 64; ++k) {
        WriteTree(save_, before);
        ASSERT_EQ(EndedAtStep(SaveSlot, 4, k), 0);
        committed = testsupport::ReadFile(save_ + "/.0004.journal").rfind("commit\n", 0) == 0;
    }
    ASSERT_TRUE(committed);
    const std::map<std::string, std::string> staged = Tree(save_);
    int exists = -1;
    {
        DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.Exhausted());
        exists = SlotExists(4);
    }
    EXPECT_EQ(exists, 0) << "a slot whose save is unsettled does not count yet";
    EXPECT_EQ(Tree(save_), staged) << "the journal or its staged files went";
    FileObject files[SlotRecordCount];
    ASSERT_EQ(ReadSlotFiles(4, files), 1);
    EXPECT_EQ(files[SlotRecordScript].DataBuffer[20], 2);
    for (FileObject& f : files)
        ReleaseFileObject(&f);
    EXPECT_FALSE(fs::exists(save_ + "/.0004.journal"));
}

// The start removes what unfinished writes left anywhere in the save folder, and nothing else.
TEST_F(SaveSlots, TheStartRemovesTemporaryFilesOfUnfinishedWritesOnly) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    const std::map<std::string, std::string> saved = Tree(save_);
    struct Case {
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {"0003/.thum.qmf.tmp-a1B2c3", true},
        {"0003/.script.qmf.new", true},
        {"0003/..script.qmf.new.tmp-000000", true},
        {"0012/.val.qmf.tmp-zzzzzz", true},
        {"common/.val.qmf.tmp-Q9q9Q9", true},
        {"common/.bkmk.qmf.tmp-abcdef", true},
        {"common/.val.qmf.new", true},
        {"images/.00011234_0003.qmf.tmp-xyzXYZ", true},
        {"..0003.journal.tmp-123456", true},
        {"0003/notes.tmp-123456", false},
        {"0003/.thum.qmf.tmp-12345", false},
        {"0003/.thum.qmf.tmp-1234567", false},
        {"0003/.thum.qmf.tmp-12_456", false},
        {"common/.tmp-123456", false},
        {"images/sub/.x_0003.qmf.tmp-123456", false},
        {"0003/thum.qmf.new", false},
        {"mine/.a.tmp-123456", false},
    };
    for (const Case& c : cases)
        testsupport::WriteFile(save_ + "/" + c.path, "left");
    EXPECT_EQ(RecoverSaveFolder(), 1);
    std::map<std::string, std::string> expected = saved;
    for (const Case& c : cases)
        if (!c.removed)
            expected[c.path] = "left";
    EXPECT_EQ(Tree(save_), expected) << Listing(Tree(save_));
    EXPECT_EQ(SlotExists(3), 1);
}

// A child process deletes a slot and ends itself at step k of the deletion, for every k in turn.
// After each, the slot is neither found nor loaded, and the next start leaves the save folder
// as the finished deletion does: nothing of the slot, everything else byte for byte.
TEST_F(SaveSlots, AKillAtAnyStepOfADeletionLeavesNothingOfTheSlotAfterTheStart) {
    SetSaveStepHook(KillAtChosenStep);
    struct Case {
        const char* what;
        int slot;
        int files; // the slot's files, each a step of the deletion
    };
    const Case cases[] = {
        {"a slot with its thumbnail", 3, 5},
        {"the previous-choice slot, without a thumbnail", PreviousChoiceSlot, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(save_);
        g_fakes.pictures_per_save = 2;
        Game(1, 1);
        ASSERT_EQ(SaveSlot(5), 1);
        ASSERT_EQ(SaveSlot(c.slot), 1);
        char nested[32];
        std::snprintf(nested, sizeof nested, "images/sub/x_%04d.qmf", c.slot);
        testsupport::WriteFile(save_ + "/" + nested, "p");
        ASSERT_EQ(Pictures(c.slot).size(), 3u);
        const std::map<std::string, std::string> before = Tree(save_);
        ASSERT_EQ(DeleteSlot(c.slot), 1);
        const std::map<std::string, std::string> after = Tree(save_);
        ASSERT_TRUE(Pictures(c.slot).empty());
        ASSERT_EQ(SlotExists(5), 1);

        const int k = KillAtEveryStep(save_, before, DeleteSlot, c.slot, [&] {
            FileObject files[SlotRecordCount];
            EXPECT_EQ(ReadSlotFiles(c.slot, files), 0);
            EXPECT_EQ(SlotExists(c.slot), 0);
            ASSERT_EQ(RecoverSaveFolder(), 1);
            EXPECT_EQ(Tree(save_), after) << Listing(Tree(save_));
            EXPECT_EQ(SlotExists(5), 1);
        });
        // The script turned into the deletion record, the other files and pictures removed,
        // the record removed last.
        EXPECT_EQ(k, c.files + 3 + 1 + 1) << "every file and picture removed is a step";
    }
}

// The start removes what a deletion cut short left, which its record tells: a slot folder
// holding the deletion record and no script loses its files and the slot's pictures, those in
// sub-folders too. Nothing goes because something else is missing: a slot whose script was
// removed by hand, a slot folder that is away, a slot that lost only its thumbnail and the
// previous-choice slot without one keep their files and pictures; beside a script the record
// goes alone.
TEST_F(SaveSlots, TheStartFinishesACutDeletionByItsRecordAndNothingElse) {
    for (int slot : {3, 4, 6, 8, 10, PreviousChoiceSlot})
        ASSERT_EQ(SaveSlot(slot), 1);
    testsupport::WriteFile(save_ + "/images/sub/y_0003.qmf", "nested");
    testsupport::WriteFile(save_ + "/images/y_0003.qmf.old", "not a picture");
    testsupport::WriteFile(save_ + "/images/sub/y_0008.qmf", "nested");
    testsupport::WriteFile(save_ + "/0007/notes.txt", "not a slot file");
    testsupport::WriteFile(save_ + "/12ab/frames.qmf", "not a slot folder");
    fs::rename(Slot(3, "script.qmf"), Slot(3, ".deleting"));
    fs::remove(Slot(4, "thum.qmf"));
    fs::remove_all(save_ + "/0006");
    fs::remove(Slot(8, "script.qmf"));
    testsupport::WriteFile(Slot(10, ".deleting"), "a record beside a script");
    std::map<std::string, std::string> expected = Tree(save_);
    for (auto it = expected.begin(); it != expected.end();) {
        const std::string& name = it->first;
        const bool gone = name.rfind("0003/", 0) == 0 || name == "images/sub/y_0003.qmf" ||
                          name == "0010/.deleting" ||
                          (name.rfind("images/", 0) == 0 && name.size() > 9 &&
                           name.compare(name.size() - 9, 9, "_0003.qmf") == 0);
        it = gone ? expected.erase(it) : std::next(it);
    }
    ASSERT_EQ(expected.size() + 5 + 2 + 1, Tree(save_).size()) << "what the table removes";
    EXPECT_EQ(RecoverSaveFolder(), 1);
    EXPECT_EQ(Tree(save_), expected) << Listing(Tree(save_));
    FileObject files[SlotRecordCount];
    for (int slot : {4, 10, PreviousChoiceSlot}) {
        ASSERT_EQ(ReadSlotFiles(slot, files), 1) << slot;
        for (FileObject& f : files)
            ReleaseFileObject(&f);
    }
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 1);
    EXPECT_EQ(SlotExists(10), 1);
    EXPECT_EQ(Pictures(6).size(), 1u) << "the pictures of a slot folder that is away";
    EXPECT_EQ(Pictures(8).size(), 2u) << "the pictures of a slot without its script";
}

// The removals of a slot's pictures walk the images folder's own sub-folders only: one that is
// a link to a folder elsewhere is not entered.
TEST_F(SaveSlots, RemovingPicturesNeverFollowsALinkOutOfTheImagesFolder) {
    const std::string outside = folder_ + "/outside";
    testsupport::WriteFile(outside + "/x_0005.qmf", "mine");
    testsupport::WriteFile(outside + "/y_0006.qmf", "mine too");
    ASSERT_EQ(SaveSlot(5), 1);
    fs::create_directory_symlink(outside, save_ + "/images/out");
    EXPECT_EQ(SaveSlot(5), 1);
    EXPECT_EQ(DeleteSlot(5), 1);
    EXPECT_EQ(RecoverSaveFolder(), 1);
    EXPECT_EQ(testsupport::ReadFile(outside + "/x_0005.qmf"), "mine");
    EXPECT_EQ(testsupport::ReadFile(outside + "/y_0006.qmf"), "mine too");
}

// A journal that no save wrote beside a whole slot, met by the start or by the first look at
// the slot: it commits nothing and removes nothing but itself and the slot's staged files,
// never following a link. The slot stays byte for byte, and is found, loaded, saved over and
// deleted afterwards.
TEST_F(SaveSlots, AJournalNoSaveWroteCommitsNothingAndLeavesTheSlotAsItStands) {
    const SlotOneBesideCanaries seeded = SaveSlotOneBesideCanaries();
    ASSERT_FALSE(HasFailure());
    for (const journal_cases::Case& c : journal_cases::kCases) {
        for (const bool start : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (start ? ", met by the start" : ", met by a look"));
            WriteTree(save_, seeded.tree);
            journal_cases::PlaceJournal(save_, c, seeded.own[0]);
            if (start)
                EXPECT_EQ(RecoverSaveFolder(), 1);
            else
                EXPECT_EQ(SlotExists(1), 1);
            journal_cases::ExpectJournalGone(save_, c);
            EXPECT_EQ(Tree(save_), seeded.tree) << Listing(Tree(save_));
            journal_cases::ExpectCanaries(seeded.canaries);
            ExpectSlotReadable(1);
            EXPECT_EQ(SaveSlot(1), 1);
            const std::vector<std::string> saved = journal_cases::SlotOnePictures(save_);
            EXPECT_EQ(saved.size(), 1u);
            EXPECT_NE(saved, seeded.own) << "the save over replaces the slot's picture";
            EXPECT_EQ(DeleteSlot(1), 1);
            EXPECT_EQ(SlotExists(1), 0);
            journal_cases::ExpectCanaries(seeded.canaries);
        }
    }
}

// Crafted save folders beside a whole slot, met by the start: a link where a folder of the save
// belongs is left as it stands with everything behind it, and nothing is written through it; a
// folder that cannot be listed, or a slot folder away for one start, costs nothing. The slot is
// found and loaded afterwards, and saved over where its folders are the save's own.
TEST_F(SaveSlots, TheStartRemovesNothingWhereItCannotLookOrThroughALink) {
    using journal_cases::Setup;
    const SlotOneBesideCanaries seeded = SaveSlotOneBesideCanaries();
    ASSERT_FALSE(HasFailure());
    for (const journal_cases::FolderCase& c : journal_cases::kFolderCases) {
        SCOPED_TRACE(c.what);
        WriteTree(save_, seeded.tree);
        const journal_cases::Placed placed = journal_cases::PlaceFolderCase(save_, c);
        const std::map<std::string, std::string> inside = Tree(save_);
        testsupport::Environment env;
        if (!placed.unlistable.empty())
            env.Set("Q2_UNLISTABLE_FOLDERS", placed.unlistable);
        journal_cases::SetSlotAside(save_, placed);
        EXPECT_EQ(RecoverSaveFolder(), c.setup == Setup::SaveUnlistable ? 0 : 1);
        journal_cases::BringSlotBack(save_, placed);
        EXPECT_EQ(Tree(save_), inside) << Listing(Tree(save_));
        journal_cases::ExpectBehindLinks(placed);
        journal_cases::ExpectCanaries(seeded.canaries);
        if (c.counts)
            ExpectSlotReadable(1);
        else
            EXPECT_EQ(SlotExists(1), 0) << "the slot's common file is behind a link";
        Game(2, 2);
        EXPECT_EQ(SaveSlot(1), c.saves ? 1 : 0);
        journal_cases::ExpectBehindLinks(placed);
        journal_cases::ExpectCanaries(seeded.canaries);
        const std::vector<std::string> pictures = journal_cases::SlotOnePictures(save_);
        if (c.saves) {
            EXPECT_EQ(pictures.size(), c.old_picture_kept ? 2u : 1u);
            EXPECT_EQ(std::count(pictures.begin(), pictures.end(), seeded.own[0]),
                      c.old_picture_kept ? 1 : 0);
        } else {
            EXPECT_EQ(pictures, seeded.own) << "no save through a link";
            EXPECT_EQ(Tree(save_), inside);
        }
        if (c.setup == Setup::SlotFolderLink) {
            // The slot behind the link does not count, and nothing of it is saved or deleted.
            EXPECT_EQ(SlotExists(3), 0);
            EXPECT_EQ(SaveSlot(3), 0);
            EXPECT_EQ(DeleteSlot(3), 0);
            journal_cases::ExpectBehindLinks(placed);
        }
        if (c.setup == Setup::CommonLink) {
            EXPECT_EQ(SaveSlot(0), 0) << "the globals are not written through the link";
            journal_cases::ExpectBehindLinks(placed);
        }
    }
}

// With no descriptor left the start cannot list the save folder, and removes nothing; a
// deletion that cannot list the images folder keeps its record (the slot no longer counts)
// until a start that can finishes it.
TEST_F(SaveSlots, WithoutDescriptorsNothingIsRemovedOnDoubt) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(1), 1);
    ASSERT_EQ(SaveSlot(2), 1);
    testsupport::WriteFile(Slot(1, ".thum.qmf.tmp-ABCDEF"), "left by a write");
    const std::map<std::string, std::string> before = Tree(save_);
    int recovered = -1;
    {
        DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.Exhausted());
        recovered = RecoverSaveFolder();
    }
    EXPECT_EQ(recovered, 0);
    EXPECT_EQ(Tree(save_), before);
    int deleted = -1;
    {
        DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.Exhausted());
        deleted = DeleteSlot(2);
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(SlotExists(2), 0);
    EXPECT_EQ(Pictures(2).size(), 1u) << "left for a start that can list the images folder";
    EXPECT_TRUE(fs::exists(Slot(2, ".deleting")));
    EXPECT_EQ(RecoverSaveFolder(), 1);
    EXPECT_TRUE(Pictures(2).empty());
    EXPECT_FALSE(fs::exists(Slot(2, ".deleting")));
    EXPECT_FALSE(fs::exists(Slot(1, ".thum.qmf.tmp-ABCDEF")));
    EXPECT_EQ(SlotExists(1), 1);
    EXPECT_EQ(Pictures(1).size(), 1u);
}

// A deletion removes the slot's own files and leaves whatever stands in the images folder's
// place as it stands: a link (and what is behind it), a file, a link to nothing. None of them
// holds a picture of the save's own, so the deletion is whole and its record goes; a start that
// meets a record a deletion left beside such a place finishes it. An images folder that cannot
// be listed may still hold the slot's pictures: the record stays until a start can list it.
TEST_F(SaveSlots, ADeletionBesideAnImagesFolderItMayNotEmptyKeepsItsRecordOnlyOnDoubt) {
    const std::string images = save_ + "/images";
    const std::string outside = folder_ + "/outside";
    const struct {
        const char* what;
        std::function<void()> make;
        bool whole;      // the deletion removes everything of the slot
        bool unlistable; // the images folder cannot be listed
    } cases[] = {
        {"a link to a folder elsewhere holding the slot's picture",
         [&] {
             fs::rename(images, outside + "/images");
             fs::create_directory_symlink(outside + "/images", images);
         },
         true, false},
        {"a file",
         [&] {
             fs::rename(images, outside + "/images");
             testsupport::WriteFile(images, "not a folder");
         },
         true, false},
        {"a link to nothing",
         [&] {
             fs::rename(images, outside + "/images");
             fs::create_directory_symlink(outside + "/gone", images);
         },
         true, false},
        {"a folder that cannot be listed", [] {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outside);
        fs::create_directories(outside);
        Game(1, 1);
        ASSERT_EQ(SaveSlot(1), 1);
        ASSERT_EQ(SaveSlot(2), 1);
        ASSERT_EQ(Pictures(1).size(), 1u);
        c.make();
        // What stands in the images folder's place, a folder of the save's own only.
        auto own_pictures = [&] {
            return fs::is_directory(fs::symlink_status(images))
                       ? Tree(images)
                       : std::map<std::string, std::string>{};
        };
        const std::map<std::string, std::string> behind = Tree(outside);
        const std::map<std::string, std::string> pictures = own_pictures();
        const std::map<std::string, std::string> slot_2 = Tree(save_ + "/0002");
        {
            testsupport::Environment env;
            if (c.unlistable)
                env.Set("Q2_UNLISTABLE_FOLDERS", images);
            EXPECT_EQ(DeleteSlot(1), c.whole ? 1 : 0);
            EXPECT_EQ(SlotExists(1), 0);
            EXPECT_EQ(fs::exists(fs::symlink_status(Slot(1, ".deleting"))), !c.whole);
            EXPECT_FALSE(fs::exists(Slot(1, "frames.qmf")));
            EXPECT_EQ(Tree(outside), behind);
            EXPECT_EQ(own_pictures(), pictures);
            EXPECT_EQ(Tree(save_ + "/0002"), slot_2);
        }
        // A record that such a deletion left before is finished by the start.
        if (c.whole) {
            testsupport::WriteFile(Slot(1, ".deleting"), "left by a deletion");
            testsupport::WriteFile(Slot(1, "val.qmf"), "left by a deletion");
        }
        EXPECT_EQ(RecoverSaveFolder(), 1);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Slot(1, ".deleting"))));
        EXPECT_FALSE(fs::exists(Slot(1, "val.qmf")));
        EXPECT_EQ(Tree(outside), behind);
        EXPECT_TRUE(c.whole || Pictures(1).empty()) << "the start, able to list, removes them";
        EXPECT_EQ(Tree(save_ + "/0002"), slot_2);
        fs::remove_all(images);
        if (fs::is_directory(outside + "/images"))
            fs::rename(outside + "/images", images);
        fs::create_directories(images);
    }
    fs::remove_all(outside);
}

TEST_F(SaveSlots, AReadOnlySlotFolderFailsTheSaveAndKeepsThePreviousOne) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(4), 1);
    const std::map<std::string, std::string> before = Tree(save_);
    fs::permissions(save_ + "/0004", fs::perms::owner_read | fs::perms::owner_exec);
    const bool enforced = !std::ofstream(save_ + "/0004/probe").is_open();
    if (!enforced) {
        fs::remove(save_ + "/0004/probe");
        fs::permissions(save_ + "/0004", fs::perms::owner_all);
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
    Game(2, 2);
    EXPECT_EQ(SaveSlot(4), 0);
    fs::permissions(save_ + "/0004", fs::perms::owner_all);
    EXPECT_EQ(Tree(save_), before);
}

// A folder in the journal's place, or in the deletion record's, that cannot be emptied (a folder
// in it that may not be changed) is set aside under a free name, so that the slot saves and is
// deleted again; what it holds stays. The folder may not be changed by its permissions where
// they hold, else (for root) as the test environment marks it.
TEST_F(SaveSlots, ARecordPlaceThatCannotBeClearedIsSetAside) {
    for (const char* place : {".0001.journal", "0001/.deleting"}) {
        SCOPED_TRACE(place);
        Game(1, 1);
        ASSERT_EQ(SaveSlot(1), 1);
        const std::string folder = save_ + "/" + place;
        const std::string locked = folder + "/locked";
        testsupport::WriteFile(locked + "/commit", "commit\n");
        testsupport::Environment environment;
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        if (std::ofstream(locked + "/probe").is_open()) {
            fs::remove(locked + "/probe");
            fs::permissions(locked, fs::perms::owner_all);
            environment.Set("Q2_UNCHANGEABLE_FOLDERS", locked);
        }
        if (std::string(place) == ".0001.journal") {
            EXPECT_EQ(SlotExists(1), 1);
        } else {
            EXPECT_EQ(DeleteSlot(1), 1);
            EXPECT_EQ(SlotExists(1), 0);
        }
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(testsupport::ReadFile(folder + ".aside-1/locked/commit"), "commit\n");
        Game(2, 2);
        EXPECT_EQ(SaveSlot(1), 1);
        EXPECT_EQ(DeleteSlot(1), 1);
        EXPECT_EQ(SlotExists(1), 0);
        // The temporary folder goes whole, wherever the folder is.
        std::error_code ignored;
        fs::permissions(locked, fs::perms::owner_all, ignored);
        fs::permissions(folder + ".aside-1/locked", fs::perms::owner_all, ignored);
        fs::remove_all(folder + ".aside-1", ignored);
    }
}

TEST_F(SaveSlots, SavesOfSlotZeroAndWhileDisabled) {
    SetNumberVariable("#global", 3);
    EXPECT_EQ(SaveSlot(0), 1);
    EXPECT_TRUE(fs::exists(save_ + "/common/val.qmf"));
    EXPECT_FALSE(fs::exists(save_ + "/0000"));
    Core.SaveEnabled = 0;
    EXPECT_EQ(SaveSlot(6), 1);
    EXPECT_FALSE(fs::exists(save_ + "/0006"));
    Core.SaveEnabled = 1;
    for (int slot : {-1, 10000})
        EXPECT_EQ(SaveSlot(slot), 0) << slot;
}

// With saving off a Load is refused, so no slot counts for one: ExistSave and the back-to-choice
// key, which ask SlotExists, agree with the Load. The slots stay and count again once saving is on.
TEST_F(SaveSlots, WithSavingOffNoSlotCountsForALoad) {
    OpenScript("chapter main {\r\n}\r\n");
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    Core.SaveEnabled = 0;
    EXPECT_EQ(SlotExists(3), 0);
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 0);
    Run("Load(3);");
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    EXPECT_EQ(RequestedSlot.load(), 0);
    Core.SaveEnabled = 1;
    EXPECT_EQ(SlotExists(3), 1);
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 1);
    ExpectSlotReadable(3);
}

// The checks made before a restore stops anything, on hand-made records.
TEST(SlotRecords, ChecksRefuseMalformedRecords) {
    struct Case {
        const char* what;
        int index;
        const char* magic;
        uint32_t size;
        uint32_t count;
        int32_t length_delta; // added to the stated length
        uint32_t marker;
        int expected;
    };
    const uint32_t m = SaveFileMarker;
    const uint32_t node = NodeSnapshotSize;
    const Case cases[] = {
        {"script of one context", SlotRecordScript, "QMSS", ScriptRecordSize, 1, 0, m, 1},
        {"script of no context", SlotRecordScript, "QMSS", ScriptRecordSize, 0, 0, m, 0},
        {"script counting more than it holds", SlotRecordScript, "QMSS", ScriptRecordSize, 2, 0, m,
         0},
        {"script with a huge count", SlotRecordScript, "QMSS", ScriptRecordSize, 0xFFFFFFFFu, 0, m,
         0},
        {"script with the wrong marker", SlotRecordScript, "QMSS", ScriptRecordSize, 1, 0, 7, 0},
        {"script under another magic", SlotRecordScript, "QMSL", ScriptRecordSize, 1, 0, m, 0},
        {"frames without nodes", SlotRecordFrames, "QMSF", 16, 0, 0, m, 1},
        {"frames with two nodes", SlotRecordFrames, "QMSF", 16 + 2 * node, 2, 0, m, 1},
        {"frames one byte short", SlotRecordFrames, "QMSF", 15 + 2 * node, 2, 0, m, 0},
        {"frames counting a node too many", SlotRecordFrames, "QMSF", 16 + node, 2, 0, m, 0},
        {"frames with a huge count", SlotRecordFrames, "QMSF", 16 + node, 0x40000001u, 0, m, 0},
        {"frames stating a longer length", SlotRecordFrames, "QMSF", 16 + node, 1, 4, m, 0},
        {"backlog of three codes", SlotRecordBacklog, "QMSB", 26, 0, 0, m, 1},
        {"backlog of half a code", SlotRecordBacklog, "QMSB", 25, 0, 0, m, 0},
        {"backlog shorter than its header", SlotRecordBacklog, "QMSB", 16, 0, 0, m, 0},
        {"values of two records", SlotRecordValues, "QMSL", 16 + 2048, 2, 0, m, 1},
        {"values counting three", SlotRecordValues, "QMSL", 16 + 2048, 3, 0, m, 0},
        {"values of the globals' magic", SlotRecordValues, "QMSG", 16 + 2048, 2, 0, m, 0},
        {"values stating a shorter length", SlotRecordValues, "QMSL", 16 + 2048, 2, -1, m, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r(c.size, 0);
        std::memcpy(r.data(), c.magic, 4);
        PutWord(r.data() + 4, c.marker);
        PutWord(r.data() + 8, c.size + c.length_delta);
        if (c.size >= 16)
            PutWord(r.data() + 12, c.count);
        EXPECT_EQ(CheckSlotRecord(c.index, r.data(), c.size), c.expected) << c.what;
    }
    const uint8_t tiny[4] = {'Q', 'M', 'S', 'S'};
    EXPECT_EQ(CheckSlotRecord(SlotRecordScript, tiny, 4), 0);
    EXPECT_EQ(CheckSlotRecord(SlotRecordScript, nullptr, 0), 0);
    EXPECT_EQ(CheckSlotRecord(SlotRecordCount, tiny, 4), 0);
}

TEST_F(SaveSlots, ARestoreRefusesABrokenSlotBeforeAnythingStops) {
    struct Case {
        const char* what;
        const char* file;
        bool remove;
        size_t keep; // bytes kept of the file
    };
    const Case cases[] = {
        {"script missing", "script.qmf", true, 0},
        {"frames missing", "frames.qmf", true, 0},
        {"bklg missing", "bklg.qmf", true, 0},
        {"val missing", "val.qmf", true, 0},
        {"script cut in its stream", "script.qmf", false, 30},
        {"frames cut to its header", "frames.qmf", false, 16},
        {"bklg cut short by a byte", "bklg.qmf", false, 0},
        {"val emptied", "val.qmf", false, 1},
    };
    Game(1, 1);
    ASSERT_EQ(SaveSlot(8), 1);
    const std::map<std::string, std::string> saved = Tree(save_);
    Game(5, 5);
    const plat::Handle render = FindThreadHandle(RenderThreadMain);
    ASSERT_NE(render, plat::kNoHandle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Slot(8, c.file);
        const std::string bytes = testsupport::ReadFile(path);
        if (c.remove)
            fs::remove(path);
        else
            testsupport::WriteFile(path, bytes.substr(0, c.keep ? c.keep : bytes.size() - 1));
        SetEngineState(StateLoadRequested);
        RequestedSlot = 8;
        EXPECT_EQ(RestoreSlot(), 0);
        EXPECT_EQ(Core.EngineState.load(), StateLoadRequested);
        EXPECT_EQ(FindThreadHandle(RenderThreadMain), render);
        EXPECT_TRUE(g_fakes.restored_script.empty());
        EXPECT_EQ(Number("$local"), 5);
        EXPECT_EQ(Core.QuitFlag.load(), 0);
        testsupport::WriteFile(path, bytes);
    }
    EXPECT_EQ(Tree(save_), saved);
    for (int slot : {0, 10000, 9}) {
        RequestedSlot = slot;
        EXPECT_EQ(RestoreSlot(), 0) << slot;
    }
}

TEST_F(SaveSlots, EveryTruncationOfEachSlotFileIsRefused) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(6), 1);
    FileObject files[SlotRecordCount];
    ASSERT_EQ(ReadSlotFiles(6, files), 1);
    for (FileObject& f : files)
        ReleaseFileObject(&f);
    for (const char* name : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf"}) {
        const std::string path = Slot(6, name);
        const std::string bytes = testsupport::ReadFile(path);
        for (size_t keep = 0; keep < bytes.size(); ++keep) {
            testsupport::WriteFile(path, bytes.substr(0, keep));
            EXPECT_EQ(ReadSlotFiles(6, files), 0) << name << " cut to " << keep;
        }
        testsupport::WriteFile(path, bytes);
    }
    ASSERT_EQ(ReadSlotFiles(6, files), 1);
    for (FileObject& f : files)
        ReleaseFileObject(&f);
}

TEST_F(SaveSlots, ALoadRestoresTheSlotAndRemovesThePreviousChoiceSlot) {
    Game(1, 1);
    g_fakes.script_fill = 42;
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    Game(6, 6);
    const plat::Handle render = FindThreadHandle(RenderThreadMain);
    SetEngineState(StateLoadRequested);
    RequestedSlot = 3;
    g_main_thread_ran = 0;
    // The test's game has no loading picture: the slot loads without it.
    EXPECT_EQ(LoadSlot(), 1);
    // The main script thread the restore made suspended runs once the load is over.
    EXPECT_TRUE(testsupport::PollUntil([] { return g_main_thread_ran.load() == 1; }));
    ForgetThread(MainScriptContext.Thread);
    MainScriptContext.Thread = plat::kNoHandle;
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    EXPECT_EQ(RequestedSlot.load(), 0);
    EXPECT_EQ(Number("$local"), 1);  // the locals come from the slot
    EXPECT_EQ(Number("#global"), 6); // the globals stay as they are
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 1u);
    EXPECT_EQ(TheBacklog->Codes[0], 'b');
    ASSERT_EQ(g_fakes.restored_script.size(), ScriptRecordSize);
    EXPECT_EQ(g_fakes.restored_script[20], 42);
    EXPECT_EQ(g_fakes.restored_scene.size(), SceneSnapshotHeaderSize + NodeSnapshotSize);
    EXPECT_EQ(g_fakes.relinks, 1);
    EXPECT_NE(FindThreadHandle(RenderThreadMain), render); // the scene was started again
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 0);
    EXPECT_TRUE(Pictures(9999).empty());
    EXPECT_EQ(SlotExists(3), 1);
    // Loading the previous-choice slot itself removes it too.
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    SetEngineState(StateLoadRequested);
    RequestedSlot = PreviousChoiceSlot;
    EXPECT_EQ(LoadSlot(), 1);
    EXPECT_EQ(SlotExists(PreviousChoiceSlot), 0);
    // A slot that is not there is refused and the game state returns to running.
    SetEngineState(StateLoadRequested);
    RequestedSlot = 11;
    EXPECT_EQ(LoadSlot(), 0);
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    EXPECT_EQ(g_fakes.relinks, 2);
}

// The restored script goes on only once the load is finished, so that whatever it asks for from
// its first statement on meets the running game: here another load, asked for the moment the
// game runs again, while the UI thread is held up in the load's last steps (the window lock they
// take is held by the test for a while).
TEST_F(SaveSlots, ALoadTheRestoredScriptAsksForAtOnceIsCarriedOut) {
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    ASSERT_EQ(SaveSlot(PreviousChoiceSlot), 1);
    g_fakes.main_thread = StandInThatLoadsAgain;
    g_first_statement.requested = -1;
    g_first_statement.choice_kept = -1;
    g_main_thread_ran = 0;
    SetEngineState(StateLoadRequested);
    RequestedSlot = 3;
    AcquireLock(WindowLock);
    ASSERT_EQ(LockDepth(WindowLock), 1);
    std::atomic<int> loaded{-1};
    std::thread loader([&loaded] { loaded = LoadSlot(); });
    // The previous choice goes just before the last steps; the script then has a while to run.
    const std::string choice = Slot(PreviousChoiceSlot, "script.qmf");
    EXPECT_TRUE(testsupport::PollUntil([&choice] { return !fs::exists(choice); }));
    const bool ran_before_the_end =
        testsupport::PollUntil([] { return g_main_thread_ran.load() == 1; }, 300);
    ReleaseLock(WindowLock);
    loader.join();
    EXPECT_FALSE(ran_before_the_end) << "the restored script ran before the load was over";
    EXPECT_TRUE(testsupport::PollUntil([] { return g_main_thread_ran.load() == 1; }));
    ForgetThread(MainScriptContext.Thread);
    MainScriptContext.Thread = plat::kNoHandle;
    EXPECT_EQ(loaded.load(), 1);
    // At its first statement the load was over: no slot requested, the previous choice gone.
    EXPECT_EQ(g_first_statement.requested.load(), 0);
    EXPECT_EQ(g_first_statement.choice_kept.load(), 0);
    // Its request stands, and the main loop carries it out.
    EXPECT_EQ(Core.EngineState.load(), StateLoadRequested);
    EXPECT_EQ(RequestedSlot.load(), 3);
    g_fakes.main_thread = nullptr;
    g_main_thread_ran = 0;
    Game(5, 5);
    EXPECT_EQ(LoadSlot(), 1);
    EXPECT_TRUE(testsupport::PollUntil([] { return g_main_thread_ran.load() == 1; }));
    ForgetThread(MainScriptContext.Thread);
    MainScriptContext.Thread = plat::kNoHandle;
    EXPECT_EQ(Number("$local"), 1);
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    EXPECT_EQ(RequestedSlot.load(), 0);
}

TEST_F(SaveSlots, TheLoadingPictureFadesInOnTheClearedScreenAndOutWithAShownFrameForEveryStep) {
    // A white loading picture over the black screen: each frame shows its opacity. The back
    // buffer starts with the last screen's colour in it.
    testsupport::Picture label;
    label.width = 220;
    label.height = 60;
    label.pixels.assign(220 * 60, 0xFFFFFFFFu);
    ASSERT_TRUE(testsupport::WritePng(folder_ + "/cg/sys/load/loading.png", label));
    std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    test::BackBuffer back;
    Screen().slots.ScreenPresentSlot = RecordLabelFrame;
    g_label_frames.clear();
    g_frames_before_restore = 0;
    g_main_thread_ran = 0;
    SetEngineState(StateLoadRequested);
    RequestedSlot = 3;
    EXPECT_EQ(LoadSlot(), 1);
    EXPECT_TRUE(testsupport::PollUntil([] { return g_main_thread_ran.load() == 1; }));
    ForgetThread(MainScriptContext.Thread);
    MainScriptContext.Thread = plat::kNoHandle;
    Settings.CurrentPath[0] = 0;

    // In: opacity 0, 8, ..., 248, the first step (which draws nothing) showing the whole screen
    // cleared, so the last screen goes at once and the picture fades in on black; out after the
    // restore: 255, 251, ..., 3.
    const std::vector<LoadPresent> in(g_label_frames.begin(),
                                      g_label_frames.begin() + g_frames_before_restore);
    const std::vector<LoadPresent> out(g_label_frames.begin() + g_frames_before_restore,
                                       g_label_frames.end());
    ASSERT_EQ(in.size(), 32u);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_TRUE(in[0].whole) << "the first step does not show the whole cleared screen";
    // The blend over black rounds down by a step or two.
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(in[i].label, 8.0 * i, 3) << "fade-in frame " << i;
        EXPECT_EQ(in[i].elsewhere, 0u) << "fade-in frame " << i;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].label, 255.0 - 4 * i, 3) << "fade-out frame " << i;
        EXPECT_EQ(out[i].elsewhere, 0u) << "fade-out frame " << i;
    }
}

TEST_F(SaveSlots, SaveStatementGoesOnAfterItselfAndShowsTheWaitCursorOnFailure) {
    OpenScript("chapter main {\r\n}\r\n");
    Game(1, 1);
    const char* after = Run("Save(3); next");
    EXPECT_STREQ(after, " next");
    EXPECT_EQ(block_->ResumePos, after);
    EXPECT_EQ(block_->Cursor, after);
    EXPECT_EQ(SlotExists(3), 1);
    EXPECT_EQ(Core.Cursor.CursorId.load(), static_cast<int32_t>(plat::CursorArrow));
    g_fakes.script_fails = true;
    Run("Save(4);");
    EXPECT_EQ(SlotExists(4), 0);
    EXPECT_EQ(Core.Cursor.CursorId.load(), static_cast<int32_t>(plat::CursorWait));
    g_fakes.script_fails = false;
    Run("Save(10000);");
    EXPECT_FALSE(fs::exists(save_ + "/10000"));
    Run("DeleteSaveFile(3);");
    EXPECT_EQ(SlotExists(3), 0);
    EXPECT_EQ(Core.Cursor.CursorId.load(), static_cast<int32_t>(plat::CursorArrow));
    Run("DeleteSaveFile(0);");
    EXPECT_EQ(Core.Cursor.CursorId.load(), static_cast<int32_t>(plat::CursorWait));
}

TEST_F(SaveSlots, LoadStatementRequestsOnlyReadableSlots) {
    OpenScript("chapter main {\r\n}\r\n");
    Game(1, 1);
    ASSERT_EQ(SaveSlot(3), 1);
    // Refused: no slot, a slot number out of range, a broken slot, saving disabled.
    testsupport::WriteFile(Slot(3, "bklg.qmf") + ".ok", testsupport::ReadFile(Slot(3, "bklg.qmf")));
    for (const char* statement : {"Load(0);", "Load(10000);", "Load(5);", "Load(x);"}) {
        EXPECT_STREQ(Run(statement), "") << statement;
        EXPECT_EQ(Core.EngineState.load(), StateRunning) << statement;
        EXPECT_EQ(RequestedSlot.load(), 0) << statement;
    }
    testsupport::WriteFile(Slot(3, "bklg.qmf"), "QMSF");
    Run("Load(3);");
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    fs::rename(Slot(3, "bklg.qmf") + ".ok", Slot(3, "bklg.qmf"));
    Core.SaveEnabled = 0;
    Run("Load(3);");
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    Core.SaveEnabled = 1;
    // Accepted: the files are read now, so the restore does not depend on them staying.
    Run("Load(3);");
    EXPECT_EQ(Core.EngineState.load(), StateLoadRequested);
    EXPECT_EQ(Core.PreviousEngineState.load(), StateRunning);
    EXPECT_EQ(RequestedSlot.load(), 3);
    fs::remove(Slot(3, "script.qmf"));
    Game(4, 4);
    EXPECT_EQ(RestoreSlot(), 1);
    EXPECT_EQ(Core.EngineState.load(), StateLoading);
    EXPECT_EQ(Number("$local"), 1);
    EXPECT_EQ(g_fakes.restored_script.size(), ScriptRecordSize);
}

TEST(LastTextKeeper, KeepsAbout120BytesAndDoubleByteCharactersWhole) {
    struct Case {
        const char* what;
        int singles;
        int last; // a character after the single bytes, 0 for none
        std::string expected;
    };
    const Case cases[] = {
        {"130 single bytes keep 120", 130, 0, std::string(120, 'x')},
        {"a double-byte character at 119 is kept whole", 119, 0x82A0,
         std::string(119, 'x') + "\x82\xA0"},
        {"a double-byte character at 120 is dropped", 120, 0x82A0, std::string(120, 'x')},
    };
    for (const Case& c : cases) {
        AppendLastText(0);
        for (int i = 0; i < c.singles; ++i)
            AppendLastText('x');
        if (c.last)
            AppendLastText(c.last);
        char text[256] = {};
        GetVariableText("$SYSTEM_last_text", text, sizeof text);
        EXPECT_EQ(std::string(text), c.expected) << c.what;
    }
    AppendLastText(0);
}

} // namespace
