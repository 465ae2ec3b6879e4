// The engine settings and game-folder files the scene restore tests share: the IPA Gothic text
// settings with the glyph cache, every sound kind enabled at full volume, a one-second WAV
// "se.wav" and a 64-column grey gradient rule "rule.bmp" in the folder; and the fixture of scenes
// that are restored, with the teardown that gives the settings back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/system_settings.h"
#include "scenegraph/node_tree.h"
#include "sound/sound_device.h"
#include "tests/scenegraph/rule_images.h"
#include "tests/scripting/statement_scene.h"
#include "tests/sound/sound_support.h"
#include "tests/support/program_runner.h"
#include "tests/text/text_layout_support.h"
#include "tests/text/text_support.h"
#include "text/glyph_cache.h"

namespace q2::test {

constexpr uint32_t RestoreSoundRate = 22050;

// Text settings, glyph cache and sound; true when the sound started.
inline bool StartRestoreEngine() {
    text_test::UseIpaGothicText();
    for (int i = 0; i < 3; ++i) {
        Settings.SoundEnable[i] = 1;
        Settings.SoundVolume[i] = 1000;
        Settings.SoundPan[i] = 0;
        Settings.SoundFrequency[i] = 1000;
    }
    return InitSound() == 1;
}

inline void StopRestoreEngine() {
    ShutdownSound();
    ClearGlyphCache();
}

inline void WriteSoundAndRule(const std::string& folder) {
    soundtest::WavSpec spec;
    spec.Rate = RestoreSoundRate;
    testsupport::WriteFile(folder + "/se.wav",
                           soundtest::MakeWav(spec, soundtest::PcmPattern(RestoreSoundRate * 2)));
    std::vector<uint8_t> columns(64);
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<uint8_t>(i * 4);
    testsupport::WriteFile(folder + "/rule.bmp", GreyColumnsBmp(columns, 16));
}

// A statement scene made under the restore settings (sound started); its teardown deletes the
// scene's nodes after what the test holds beyond them is given back.
class RestoredScene : public StatementScene {
  protected:
    void SetUp() override { ASSERT_TRUE(StartRestoreEngine()); }
    virtual void ReleaseHeld() {}
    void TearDown() override {
        Core.EngineState = StateRunning;
        ReleaseHeld();
        if (context_)
            DeleteNodes("*", context_->Id);
        StatementScene::TearDown();
        StopRestoreEngine();
        Settings.SavePath[0] = 0;
    }
};

} // namespace q2::test
