// File names that scripts hand to ReadFile( and WriteFile against the mounted archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/archives.h"
#include "core/file_object.h"
#include "scripting/expression.h"
#include "scripting/script_variable.h"
#include "scripting/state_statements.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tools/qma_writer.h"

using namespace q2;

// Spellings the file layer resolves to the archive file itself (empty and "." components are
// passed over, case is ignored) are all refused; ReadFile( of them leaves the target a number.
TEST(GameRelativePaths, NoSpellingOfAMountedArchiveIsAccepted) {
    testsupport::TempFolder folderGuard("game-paths");
    std::string folder = folderGuard.path();
    ASSERT_FALSE(folder.empty());
    const std::string archive = q2tools::BuildQmaArchive({{"x.txt", "entry"}}, {});
    testsupport::WriteFile(folder + "/pack.qma", archive);
    testsupport::WriteFile(folder + "/plain.txt", "plain");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ASSERT_EQ(MountArchives(), 1);
    const struct {
        const char* path;
        int ok;
    } cases[] = {
        {"pack.qma", 0},  {"./pack.qma", 0},    {".//pack.qma", 0},  {"././/pack.qma", 0},
        {"pack.qma/", 0}, {".\\\\pack.qma", 0}, {"PACK.QMA", 0},     {"./PACK.qma//", 0},
        {"plain.txt", 1}, {".//plain.txt", 1},  {"sub/pack.qma", 1}, {"pack.qma.txt", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(IsGameRelativePath(k.path), k.ok);
        if (k.ok)
            continue;
        ClearLocalVariables();
        std::string expression = std::string("$r=ReadFile(\"") + k.path + "\")";
        EvaluateExpression(nullptr, nullptr, expression.c_str());
        ScriptVariable r;
        ASSERT_EQ(ReadVariable("$r", &r), 1);
        EXPECT_EQ(r.Type, VariableNumber);
        EXPECT_EQ(WriteScriptFile(k.path, "overwritten"), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(folder + "/pack.qma"), archive);
    ClearLocalVariables();
    std::filesystem::current_path(previous);
}
