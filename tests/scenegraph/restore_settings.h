// Scenes that are restored: the settings they are made under (the 16-pixel IPAGothic text font
// with the plain text settings and a fresh glyph cache, every sound class enabled at full
// volume) and the teardown that gives them back.
#pragma once

#include <cstring>

#include "core/engine.h"
#include "core/system_settings.h"
#include "scenegraph/node_tree.h"
#include "sound/sound_device.h"
#include "tests/scripting/statement_scene.h"
#include "tests/text/text_layout_support.h"
#include "text/glyph_cache.h"

namespace q2::test {

inline void UseRestoreSettings() {
    text_test::UseDefaultFontSettings(16);
    std::strcpy(Settings.FontFace, "IPAGothic");
    text_test::UseTextSettings();
    InitGlyphCache();
    for (int i = 0; i < 3; ++i) {
        Settings.SoundEnable[i] = 1;
        Settings.SoundVolume[i] = 1000;
        Settings.SoundPan[i] = 0;
        Settings.SoundFrequency[i] = 1000;
    }
}

class RestoredScene : public StatementScene {
  protected:
    // What the test holds beyond the nodes, given back before they are deleted.
    virtual void ReleaseHeld() {}
    void TearDown() override {
        Core.EngineState = StateRunning;
        ReleaseHeld();
        if (context_)
            DeleteNodes("*", context_->Id);
        StatementScene::TearDown();
        ShutdownSound();
        Settings.SavePath[0] = 0;
        ClearGlyphCache();
    }
};

} // namespace q2::test
