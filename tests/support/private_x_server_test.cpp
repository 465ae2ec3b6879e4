// The X server of a test's own is waited for as long as it runs: a busy machine may keep Xvfb
// from naming its display for a long while, and one that ends without naming it does not count.
// Stand-ins named Xvfb, found first on PATH, answer the way each case needs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/environment.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_readback.h"

namespace {

// Puts a stand-in Xvfb with the given shell body first on PATH for the guard's lifetime.
class StandInServer {
  public:
    explicit StandInServer(const std::string& body) {
        folder_.Make("stand-in-xvfb");
        const std::string program = folder_ / "Xvfb";
        testsupport::WriteFile(program, "#!/bin/sh\n" + body);
        chmod(program.c_str(), 0755);
        const char* path = std::getenv("PATH");
        environment_.Set("PATH", folder_.path() + ":" + (path ? path : "/usr/bin:/bin"));
    }

  private:
    testsupport::TempFolder folder_;
    testsupport::Environment environment_;
};

TEST(PrivateXServer, AServerThatNamesItsDisplayLateIsWaitedFor) {
    // Longer than any fixed allowance a busy machine could be given: only its end counts.
    StandInServer late("sleep 25\necho 77 >&3\nexec sleep 600\n");
    testsupport::PrivateXServer server;
    EXPECT_TRUE(server.Started());
    EXPECT_EQ(server.Display(), ":77");
}

TEST(PrivateXServer, AServerThatEndsWithoutNamingADisplayIsNotStarted) {
    const char* const bodies[] = {
        "exit 1\n",                    // gone at once
        "printf 7 >&3\nexit 0\n",      // gone with half a line
        "exec 3>&-\nexec sleep 600\n", // closed the pipe but runs on
    };
    for (const char* body : bodies) {
        StandInServer ending(body);
        testsupport::PrivateXServer server;
        EXPECT_FALSE(server.Started()) << body;
        EXPECT_TRUE(server.Display().empty()) << body;
    }
}

TEST(PrivateXServer, ARealServerNamesItsDisplay) {
    testsupport::PrivateXServer server;
    ASSERT_TRUE(server.Started()) << "needs Xvfb";
    EXPECT_EQ(server.Display().substr(0, 1), ":");
    EXPECT_GT(server.Display().size(), 1u);
}

} // namespace
