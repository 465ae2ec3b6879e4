#pragma once
// A scene without frames for a whole suite and, for each test, a script context loaded from a
// script in a folder of the test's own, with the IPA Gothic text settings and an instant pacer:
// the ground of the tests that make text nodes through statements.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system_settings.h"
#include "scenegraph/node_commands.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/text/text_layout_support.h"
#include "text/glyph_cache.h"

namespace text_test {

class ScriptTextTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(q2::test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { q2::test::StopEngineForScene(); }
    // Writes the script (Shift-JIS bytes) as s.txt of a fresh folder and loads its chapter main.
    void LoadScript(const std::string& tag, const std::string& script) {
        q2::test::UseInstantPacer();
        UseIpaGothicText();
        folder_ = folderGuard_.Make(tag);
        ASSERT_FALSE(folder_.empty());
        std::snprintf(q2::Settings.CurrentPath, sizeof q2::Settings.CurrentPath, "%s/",
                      folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", script);
        context_ = q2::LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        block_ = context_->EntryBlock;
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        if (context_) {
            q2::DeleteNodes("*", context_->Id);
            q2::FreeContext(context_);
        }
        q2::Settings.CurrentPath[0] = 0;
        q2::SetFramePacer(nullptr);
        q2::ClearGlyphCache();
    }
    q2::SceneNode* Node(const char* path) {
        return q2::FindNodeByPath(q2::FindTreeFirstNode(context_->Id), path);
    }
    testsupport::TempFolder folderGuard_;
    std::string folder_;
    q2::ScriptContext* context_ = nullptr;
    q2::ScriptBlock* block_ = nullptr;
};

} // namespace text_test
