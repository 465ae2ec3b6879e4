// Without any sound device the game start fails with the device message.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "sound/sound_device.h"

TEST(SoundDeviceFailure, NoDeviceShowsTheMessageAndFails) {
    q2::ResetCoreRecord();
    testing::internal::CaptureStderr();
    EXPECT_EQ(q2::InitSound(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Tessaloom: DirectSound"), std::string::npos) << err;
    EXPECT_EQ(q2::IsSoundInitialised(), 0);
    EXPECT_EQ(q2::ShutdownSound(), 1);
}
