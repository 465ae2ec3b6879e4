// A loaded script context over the real node tree with the render thread held, for statement
// tests that run statements one by one and compose frames into a stand-in back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system_settings.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/statement_dispatcher.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"

namespace q2::test {

class NodeStatementTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { StopEngineForScene(); }
    // Loads the chapter main of a one-file script in a fresh folder named after prefix.
    void LoadContext(const char* prefix) {
        UseInstantPacer();
        folder_ = testsupport::MakeTempFolder(prefix);
        ASSERT_FALSE(folder_.empty());
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", "// fixture\nchapter main\n{\n}\n");
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        block_ = context_->EntryBlock;
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        if (!context_)
            return;
        DeleteNodes("*", context_->Id);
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
    // One whole-screen frame on this thread with the actions running.
    void Frame() {
        SetActionsRunning(1);
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        LockScene();
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
    }
    std::string folder_;
    ScriptContext* context_ = nullptr;
    ScriptBlock* block_ = nullptr;
    BackBuffer buffer_;
};

} // namespace q2::test
