// A fixture for statements that make and change nodes: a loaded context in a temporary game
// folder, the scene with its render thread held, and one frame composed on demand into a
// stand-in back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system_settings.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace q2::test {

class StatementScene : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { StopEngineForScene(); }
    // The folder (named after tag) with the script s.txt, loaded from its chapter main. When it
    // cannot be had the test has failed, with context_ null: callers go on only without a fatal
    // failure (HasFatalFailure()).
    void OpenScript(const char* tag, const std::string& script) {
        UseInstantPacer();
        folder_ = folderGuard_.Make(tag);
        ASSERT_FALSE(folder_.empty());
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", script);
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        block_ = context_->EntryBlock;
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        if (context_)
            FreeContext(context_);
        Settings.CurrentPath[0] = 0;
        SetFramePacer(nullptr);
    }
    void Run(const std::string& statement) {
        const char* cursor = statement.c_str();
        ASSERT_EQ(DispatchKeywordOnly(block_, context_, &cursor), 1) << statement;
    }
    SceneNode* Node(const char* path) {
        return FindNodeByPath(FindTreeFirstNode(context_->Id), path);
    }
    int NodeCount() {
        int n = 0;
        for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
            ++n;
        return n;
    }
    void Frame() {
        SetActionsRunning(1);
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        LockScene();
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
    }
    // A full-screen colour node of 0x202020 under everything.
    void Backdrop() { Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #202020);"); }
    static double Number(const char* name) {
        double v = -999;
        GetVariableNumber(name, &v);
        return v;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    ScriptContext* context_ = nullptr;
    ScriptBlock* block_ = nullptr;
    BackBuffer buffer_;
};

} // namespace q2::test
