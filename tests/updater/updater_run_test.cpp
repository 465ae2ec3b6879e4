// Runs the updater program on temporary folders: a source folder with update.ini and the new
// files (its current folder), an install folder found through the registry store, and a
// scripted answer for its dialog.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/instance_lock.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"
#include "tests/updater/pak_fixture.h"
#include "tests/updater/pe_fixture.h"

namespace {

namespace fs = std::filesystem;
using q2test::MakePak;
using q2test::MakeProgramFile;

// Whole seconds, far from now, so a copy that forgets the time is seen.
fs::file_time_type TimeAt(long long seconds_from_now) {
    auto now = fs::file_time_type::clock::now();
    return std::chrono::time_point_cast<std::chrono::seconds>(now) +
           std::chrono::seconds(seconds_from_now);
}

std::string Program(const std::string& version) {
    return MakeProgramFile({version});
}

// The caption of the test's dialog and the messages the runs look for, as stderr shows them.
const std::string kDialogCaption = "Tess Version 2.00 アップデート";
const std::string kNoInstallFolder = "エラー: Tess のインストール先が見つかりませんでした。";
const std::string kFolderTooLong = "エラー: インストール先のパスが長すぎます。";
const std::string kUpdateDone = "アップデートが終了しました。";
const std::string kFolderNotWritable =
    "エラー: インストール先のパスに使えない文字が含まれています。";

std::string folder_not_found(const std::string& folder) {
    return "エラー: インストール先 " + folder + " が見つかりませんでした。";
}

// base, then "/" and runs of up to 100 letters to length bytes (base at least two shorter).
std::string long_folder(std::string base, size_t length) {
    for (char letter = 'a'; base.size() + 1 < length; ++letter)
        base += "/" + std::string(std::min<size_t>(100, length - base.size() - 1), letter);
    return base;
}

// "nobody" and "nogroup": another user of the machine, and a group the test's user is not in.
uid_t other_user() {
    const passwd* user = getpwnam("nobody");
    return user ? user->pw_uid : 65534;
}
gid_t other_group() {
    const group* found = getgrnam("nogroup");
    return found ? found->gr_gid : 65534;
}

// The permission bits of what stands at the path (a link itself, not followed); -1 for nothing.
int mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::string octal(int mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode);
    return mode < 0 ? "nothing" : text;
}

// The text as one word of a shell command.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The report of a file that could not be opened, with the failure's code, as stderr shows it.
std::string open_report(const char* code, const std::string& path) {
    return std::string(": エラーが発生しました。\\nCode ") + code + " :ファイル " + path +
           " が開けませんでした。\n";
}

// Types lower-case letters and "/" into the focused window, key by key.
bool type_keys(testsupport::XInput& x, const std::string& text) {
    for (char c : text) {
        if (!x.TapKey(c == '/' ? "slash" : std::string(1, c)))
            return false;
    }
    return true;
}

// Taps the key times over, with Shift held down when shift is set.
bool tap_keys(testsupport::XInput& x, const std::string& key, int times, bool shift = false) {
    if (shift && !x.Key("Shift_L", true))
        return false;
    bool tapped = true;
    for (int i = 0; i < times && tapped; ++i)
        tapped = x.TapKey(key);
    return (!shift || x.Key("Shift_L", false)) && tapped;
}

class UpdaterRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = rootGuard_.Make("updater-run");
        ASSERT_FALSE(root_.empty());
        source_ = root_ + "/new";
        install_ = root_ + "/game";
        fs::create_directories(source_);
        fs::create_directories(install_);
        fs::create_directories(root_ + "/runtime");
        fs::permissions(root_ + "/runtime", fs::perms::owner_all);
        name_ = "Run" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void WriteIni(const std::string& files, const std::string& extra = "") {
        testsupport::WriteFile(source_ + "/update.ini",
                               "' update description\r\n[update]\r\nbrand=TestBrand\r\nNAME\t" +
                                   name_ + "\r\nVersion=2.00\r\n" + extra + "file=" + files +
                                   "\r\n");
    }
    void RegisterInstall(const std::string& execute) {
        testsupport::WriteFile(root_ + "/config/registry/SOFTWARE/TestBrand/" + name_ + ".ini",
                               "execute=" + execute + "\n");
    }
    // Source file with its fixed time; installed file with another.
    void New(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(source_ + "/" + name, bytes);
        fs::last_write_time(source_ + "/" + name, TimeAt(-86400 * 400));
    }
    void Installed(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(install_ + "/" + name, bytes);
        fs::last_write_time(install_ + "/" + name, TimeAt(-86400 * 30));
    }

    // The updater in the source folder with the test's registry; boxes go to stderr.
    testsupport::ProgramOptions Options() const {
        testsupport::ProgramOptions options;
        options.program = std::getenv("Q2_UPDATER_PROGRAM");
        options.workingFolder = source_;
        options.environment = {"Q2_MESSAGE_BOXES=stderr", "XDG_CONFIG_HOME=" + root_ + "/config",
                               "Q2_REGISTRY_MACHINE_ROOT=" + root_ + "/machine",
                               "XDG_RUNTIME_DIR=" + root_ + "/runtime"};
        options.timeoutMs = 60000;
        return options;
    }
    testsupport::ProgramResult Run(const std::string& answer) {
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=" + answer);
        return testsupport::RunProgram(options);
    }

    // The options with the program run as a player runs it: root without the capabilities that
    // override file permissions, so that a folder closed to its owner is closed to the program.
    static void AsPlayer(testsupport::ProgramOptions& options) {
        if (geteuid() != 0)
            return;
        options.arguments.insert(
            options.arguments.begin(),
            {"--bounding-set=-dac_override,-dac_read_search", "--", options.program});
        options.program = "/usr/bin/setpriv";
    }

    // Whether this user may give a program file systems of its own (root may): the runs that
    // need them are skipped where it may not.
    bool OwnMountsPossible() const {
        const std::string probe = root_ + "/probe";
        fs::create_directories(probe);
        testsupport::ProgramOptions options;
        options.program = "/usr/bin/unshare";
        options.arguments = {"--mount",
                             "--propagation",
                             "private",
                             "--",
                             "/bin/sh",
                             "-c",
                             "mount -t tmpfs tmpfs " + shell_word(probe)};
        const bool possible = testsupport::RunProgram(options).exitCode == 0;
        fs::remove(probe);
        return possible;
    }

    // The options with the program run in a mount namespace of its own, once the shell command
    // `prepare` has run there. With ownTmp /tmp is the test's folder tmp/ there (the test's own
    // folder, when it is below /tmp, brought back to its place), so that what the program makes in
    // /tmp is the test's to see and remove. A run whose preparation failed ends with kUnprepared.
    static constexpr int kUnprepared = 125;
    void InOwnMounts(testsupport::ProgramOptions& options, const std::string& prepare,
                     bool ownTmp) const {
        const std::string fail = " || exit " + std::to_string(kUnprepared) + "\n";
        std::string script;
        if (ownTmp) {
            const std::string real = fs::canonical(root_).string();
            const std::string root = shell_word(real);
            script = "exec 3<" + root + " && mount --bind " + shell_word(real + "/tmp") + " /tmp";
            if (real.rfind("/tmp/", 0) == 0)
                script += " && mkdir -p " + root + " && mount -c --bind /proc/self/fd/3 " + root;
            script += " && exec 3<&-" + fail;
        }
        if (!prepare.empty())
            script += prepare + fail;
        script += "exec \"$0\" \"$@\"\n";
        options.arguments.insert(options.arguments.begin(),
                                 {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                  script, options.program});
        options.program = "/usr/bin/unshare";
    }

    // Every file below a folder with its bytes and modification time, and every folder.
    struct Snapshot {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        std::set<std::string> folders;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Take(const std::string& folder) {
        Snapshot snapshot;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            std::string name = fs::relative(entry.path(), folder).string();
            if (entry.is_directory())
                snapshot.folders.insert(name);
            else if (entry.is_regular_file())
                snapshot.files[name] = {testsupport::ReadFile(entry.path().string()),
                                        entry.last_write_time()};
        }
        return snapshot;
    }
    // The whole test folder but the lock file's, which a run may leave.
    Snapshot TakeAll() const {
        Snapshot snapshot = Take(root_);
        std::erase_if(snapshot.files,
                      [](const auto& file) { return file.first.rfind("runtime/", 0) == 0; });
        return snapshot;
    }
    static std::string Differences(const Snapshot& before, const Snapshot& after) {
        std::string text;
        for (const auto& [name, file] : after.files) {
            auto was = before.files.find(name);
            if (was == before.files.end())
                text += "new file " + name + "\n";
            else if (!(was->second == file))
                text += "changed file " + name + "\n";
        }
        for (const auto& [name, file] : before.files) {
            if (!after.files.count(name))
                text += "lost file " + name + "\n";
        }
        for (const std::string& name : after.folders) {
            if (!before.folders.count(name))
                text += "new folder " + name + "\n";
        }
        return text;
    }

    // Where the registry names the install folder, and what the run is to make of it.
    struct RegistryRow {
        std::string user, machine, program_files;
        std::string proposed; // the dialog's folder, confirmed as it stands
        bool warned;
    };
    // Writes the row's registry entries (the earlier row's are removed), runs the updater with
    // readme.txt listed and checks that only the proposed folder got it.
    void RunRegistryRow(const RegistryRow& row) {
        SCOPED_TRACE("user '" + row.user + "' machine '" + row.machine + "' program files '" +
                     row.program_files + "'");
        fs::remove_all(root_ + "/config");
        fs::remove_all(root_ + "/machine");
        if (!row.user.empty())
            RegisterInstall(row.user);
        if (!row.machine.empty())
            testsupport::WriteFile(root_ + "/machine/SOFTWARE/TestBrand/" + name_ + ".ini",
                                   "execute=" + row.machine + "\n");
        if (!row.program_files.empty())
            testsupport::WriteFile(root_ + "/machine/SOFTWARE/Microsoft/Windows/CurrentVersion.ini",
                                   "ProgramFilesDir=" + row.program_files + "\n");
        Snapshot before = TakeAll();

        testsupport::ProgramResult result = Run("ok");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find(kNoInstallFolder) != std::string::npos, row.warned) << result.err;
        EXPECT_NE(result.err.find("Dialog 102: " + kDialogCaption + ": " + row.proposed + "\n"),
                  std::string::npos)
            << result.err;
        Snapshot expected = before;
        if (!row.proposed.empty()) {
            std::string folder = fs::relative(row.proposed, root_).string();
            expected.folders.insert(folder);
            expected.files[folder + "/readme.txt"] = Take(source_).files.at("readme.txt");
        }
        Snapshot after = TakeAll();
        EXPECT_TRUE(after == expected) << Differences(expected, after);
        EXPECT_EQ(result.err.find(kUpdateDone) != std::string::npos, !row.proposed.empty())
            << result.err;
    }

    testsupport::TempFolder rootGuard_;
    std::string root_, source_, install_, name_;
};

TEST_F(UpdaterRun, CopyTableGivesExactlyTheExpectedInstallFolder) {
    struct Row {
        std::string name;
        std::string fresh;     // empty: not in the source folder
        std::string installed; // empty: not installed
        bool copied;
    };
    const std::vector<Row> table = {
        {"a.exe", Program("1.10"), Program("1.9"), false}, // 1.10 is lower than 1.9 as text
        {"b.exe", Program("1.2"), Program("1.10"), true},
        {"c.dll", Program("2.0"), Program("2.0"), true}, // equal is not lower
        {"D.DLL", Program("1.0"), "", true},             // nothing installed
        {"e.exe", Program("1.0"), Program("3.0"), false},
        {"f.exe", q2test::MakeProgramFileWithoutResources(), Program("1.0"), false},
        {"g.exe", Program("1.0"), q2test::MakeProgramFileWithoutResources(), true},
        {"r.pak", MakePak(2, 9, {{"x", "new"}}), MakePak(2, 10, {{"x", "old"}}), true},
        {"s.pak", MakePak(2, 10, {{"x", "new"}}), MakePak(2, 9, {{"x", "old"}}), false},
        {"t.pak", MakePak(0, 0, {{"x", "new"}}), MakePak(4, 3, {}), false},
        {"u.pak", MakePak(5, 0, {}), MakePak(2, 1, {{"x", "old"}}), false},
        {"v.pak", MakePak(3, 5, {}), MakePak(5, 0, {}), true},
        {"readme.txt", "new text", "newer looking text", true},
        {"data\\sub\\readme", "nested", "", true},
        {"missing.txt", "", "", false},
    };
    std::string list;
    for (const Row& row : table) {
        if (!row.fresh.empty())
            New(row.name == "data\\sub\\readme" ? "data/sub/readme" : row.name, row.fresh);
        if (!row.installed.empty())
            Installed(row.name, row.installed);
        list += row.name + ";";
    }
    fs::permissions(source_ + "/readme.txt", fs::perms::owner_read | fs::perms::group_read);
    WriteIni(";" + list + ";;");
    RegisterInstall(install_ + "/Tessaloom");
    Snapshot source = Take(source_);
    Snapshot before = Take(install_);

    testsupport::ProgramResult result = Run("ok");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Dialog 102: \xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87"
                              "\xE3\x83\xBC\xE3\x83\x88 Version 2.00 "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(": " + install_ + "\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Version 2.00 \xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3"
                              "\x83\xBC\xE3\x83\x88: \xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97"),
              std::string::npos)
        << "closing message\n"
        << result.err;

    Snapshot expected = before;
    for (const Row& row : table) {
        std::string key = row.name == "data\\sub\\readme" ? "data/sub/readme" : row.name;
        if (row.copied)
            expected.files[key] = source.files.at(key);
    }
    Snapshot after = Take(install_);
    for (const auto& [name, file] : expected.files) {
        ASSERT_TRUE(after.files.count(name)) << name << " missing";
        EXPECT_EQ(after.files[name].first, file.first) << name << " bytes";
        EXPECT_TRUE(after.files[name].second == file.second) << name << " modification time";
    }
    EXPECT_EQ(after.files.size(), expected.files.size()) << "no other files, no temporaries";
    auto perms = fs::status(install_ + "/readme.txt").permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none) << "the copy is not read-only";
    EXPECT_TRUE(Take(source_) == source) << "the source folder is left alone";
}

// A copy takes the read, write and execute bits of its source (and its owner may write it, as
// the read-only attribute goes), never set-user-ID, set-group-ID or sticky: a file of the update
// set, whoever owns it, never becomes a program that runs with the rights of the user who ran the
// updater, and a file that had such a bit loses it with its new contents. The folders made for
// the copies, which would take set-group-ID from the folder they stand in, have none either; the
// folders that stood before keep theirs.
TEST_F(UpdaterRun, CopiesAndTheFoldersMadeForThemHaveNoSpecialModeBits) {
    struct Row {
        const char* name;
        int source;    // the source's mode
        int installed; // the mode of a file installed before, -1 for none
        int copied;    // the copy's mode
    };
    const Row table[] = {
        {"plain.txt", 0644, -1, 0644},
        {"program", 0755, -1, 0755},
        {"read-only.txt", 0444, -1, 0644},
        {"closed.txt", 0600, 0666, 0600},
        {"set-user-id", 04755, -1, 0755},
        {"set-group-id", 02755, -1, 0755},
        {"sticky", 01755, -1, 0755},
        {"set-user-and-group-id", 06755, -1, 0755},
        {"read-only-set-user-id", 04555, -1, 0755},
        {"replaces-set-user-id", 0755, 04755, 0755},
        {"sub/deep/set-user-and-group-id", 06755, -1, 0755},
    };
    // Folders made in this one take its set-group-ID bit.
    const std::string shared = root_ + "/shared";
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    const std::string game = shared + "/game";
    fs::create_directories(game);
    const int game_mode = mode_of(game);
    ASSERT_NE(game_mode & 02000, 0) << "folders made in " << shared << " take set-group-ID";
    std::string list;
    for (const Row& row : table) {
        const std::string source = source_ + "/" + row.name;
        New(row.name, "#!/bin/sh\n");
        // Only root may give a file to another user; the bits are there for any user.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(source.c_str(), other_user(), other_group()), 0) << row.name;
        }
        ASSERT_EQ(chmod(source.c_str(), static_cast<mode_t>(row.source)), 0) << row.name;
        ASSERT_EQ(mode_of(source), row.source) << row.name;
        if (row.installed >= 0) {
            testsupport::WriteFile(game + "/" + row.name, "old");
            ASSERT_EQ(chmod((game + "/" + row.name).c_str(), static_cast<mode_t>(row.installed)),
                      0);
        }
        std::string listed = row.name;
        std::replace(listed.begin(), listed.end(), '/', '\\');
        list += listed + ";";
    }
    WriteIni(list);
    RegisterInstall(game + "/Tessaloom");
    testsupport::ProgramResult result = Run("ok");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << result.err;
    for (const Row& row : table) {
        const std::string copy = game + "/" + row.name;
        EXPECT_EQ(testsupport::ReadFile(copy), "#!/bin/sh\n") << row.name;
        EXPECT_EQ(octal(mode_of(copy)), octal(row.copied)) << row.name;
        struct stat st;
        ASSERT_EQ(stat(copy.c_str(), &st), 0) << row.name;
        EXPECT_EQ(st.st_uid, geteuid()) << row.name << ": the updater's user owns the copy";
    }
    for (const std::string& made : {game + "/sub", game + "/sub/deep"}) {
        EXPECT_EQ(mode_of(made) & 07000, 0) << made << " " << octal(mode_of(made));
        EXPECT_EQ(mode_of(made) & 0700, 0700) << made << " " << octal(mode_of(made));
    }
    EXPECT_EQ(octal(mode_of(shared)), "2775") << "a folder that stood before keeps its bits";
    EXPECT_EQ(octal(mode_of(game)), octal(game_mode))
        << "a folder that stood before keeps its bits";

    // An install folder that the updater makes is one of its folders too.
    const std::string fresh = shared + "/fresh";
    WriteIni("sub\\deep\\set-user-and-group-id");
    RegisterInstall(fresh + "/Tessaloom");
    result = Run("ok");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << result.err;
    for (const std::string& made : {fresh, fresh + "/sub", fresh + "/sub/deep"})
        EXPECT_EQ(mode_of(made) & 07000, 0) << made << " " << octal(mode_of(made));
    EXPECT_EQ(octal(mode_of(fresh + "/sub/deep/set-user-and-group-id")), "0755");
}

TEST_F(UpdaterRun, CancelCopiesNothingAndSaysNothing) {
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    RegisterInstall(install_ + "/Tessaloom");
    testsupport::ProgramResult result = Run("cancel");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(fs::exists(install_ + "/readme.txt"));
    EXPECT_NE(result.err.find("Dialog 102: Tess Version 2.00 "), std::string::npos) << result.err;
    // No "アップデートが終了しました。"
    EXPECT_EQ(result.err.find("\xE7\xB5\x82\xE4\xBA\x86"), std::string::npos) << result.err;
}

TEST_F(UpdaterRun, WithoutRegistryEntryWarnsThenProposesTheProgramFilesFolder) {
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    testsupport::WriteFile(root_ + "/machine/SOFTWARE/Microsoft/Windows/CurrentVersion.ini",
                           "ProgramFilesDir=" + root_ + "/programs\n");
    testsupport::ProgramResult result = Run("edit=" + install_ + "|ok");
    EXPECT_EQ(result.exitCode, 0);
    size_t warning = result.err.find("\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: Tess ");
    size_t dialog = result.err.find("Dialog 102: Tess Version 2.00 \xE3\x82\xA2\xE3\x83\x83\xE3"
                                    "\x83\x97\xE3\x83\x87\xE3\x83\xBC\xE3\x83\x88: " +
                                    root_ + "/programs\n");
    ASSERT_NE(warning, std::string::npos) << result.err;
    ASSERT_NE(dialog, std::string::npos) << result.err;
    EXPECT_LT(warning, dialog);
    EXPECT_EQ(testsupport::ReadFile(install_ + "/readme.txt"), "new");
}

TEST_F(UpdaterRun, MachineRegistryIsTheSecondPlaceAndBrowsingChangesTheFolder) {
    New("readme.txt", "new");
    WriteIni("readme.txt");
    testsupport::WriteFile(root_ + "/machine/SOFTWARE/TestBrand/" + name_ + ".ini",
                           "execute=" + root_ + "/elsewhere/Tessaloom\n");
    testsupport::ProgramResult result = Run("browse=" + install_ + "|ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find(": " + root_ + "/elsewhere\n"), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::ReadFile(install_ + "/readme.txt"), "new");
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere"));
}

// A browsed folder whose name Shift-JIS cannot write is refused with a message, and the
// proposed folder stays in the field: nothing goes into a folder of a look-alike name.
TEST_F(UpdaterRun, BrowsedFolderThatShiftJisCannotNameIsRefused) {
    New("readme.txt", "new");
    WriteIni("readme.txt");
    RegisterInstall(install_ + "/Tessaloom");
    const std::string browsed = install_ + "/Spiele-ä";
    fs::create_directories(browsed);
    testsupport::ProgramResult result = Run("browse=" + browsed + "|ok");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    size_t refused = result.err.find(kFolderNotWritable);
    size_t done = result.err.find(kUpdateDone);
    ASSERT_NE(refused, std::string::npos) << result.err;
    ASSERT_NE(done, std::string::npos) << result.err;
    EXPECT_LT(refused, done);
    EXPECT_EQ(testsupport::ReadFile(install_ + "/readme.txt"), "new");
    EXPECT_FALSE(fs::exists(browsed + "/readme.txt"));
    EXPECT_FALSE(fs::exists(install_ + "/Spiele-?"));
}

TEST_F(UpdaterRun, EscapingNamesAndSameFileCopiesLeaveEverythingAsItWas) {
    testsupport::WriteFile(root_ + "/outside.txt", "outside");
    fs::create_directories(root_ + "/other");
    testsupport::WriteFile(root_ + "/other/victim.txt", "victim");
    New("keep.exe", Program("1.0"));
    New("keep.txt", "keep");
    New("sub/inner.txt", "inner");
    // The install folder is the source folder itself: every copy is onto its own source.
    WriteIni("../outside.txt;" + root_ +
             "/other/victim.txt;sub/../../outside.txt;*.txt;k?ep.txt;"
             "keep.exe;keep.txt;sub\\inner.txt");
    RegisterInstall(source_ + "/updater");
    Snapshot root_before = TakeAll();
    testsupport::ProgramResult result = Run("ok");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Snapshot root_after = TakeAll();
    EXPECT_TRUE(root_after == root_before) << Differences(root_before, root_after);
}

TEST_F(UpdaterRun, SecondInstanceEndsAtOnce) {
    New("readme.txt", "new");
    WriteIni("readme.txt");
    RegisterInstall(install_ + "/Tessaloom");
    setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    plat::InstanceLock held;
    ASSERT_EQ(plat::CreateInstanceLock(name_, held), plat::kInstanceLockCreated);
    testsupport::ProgramResult result = Run("ok");
    plat::ReleaseInstanceLock(held);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(install_ + "/readme.txt"));
}

// What can stand where the lock's folder is looked for.
enum class LockFolder { Private, Stricter, Shared, GroupMay, OtherUsers, Missing, File, Link };

// The lock is made in $XDG_RUNTIME_DIR only when that is a folder of the user's own that no one
// else may enter (mode 0700 or stricter), else in /tmp/q2-<uid>: a lock that another user holds
// in a runtime folder open to all, or a runtime folder that is missing, a file, a link or another
// user's, neither ends the updater nor keeps it from updating.
TEST_F(UpdaterRun, LockIsMadeInTheRuntimeFolderOnlyWhenItIsPrivate) {
    if (!OwnMountsPossible())
        GTEST_SKIP() << "needs mount namespaces (as root)";
    struct Row {
        const char* what;
        LockFolder runtime;
        bool heldByAnother; // another user holds the lock there
        bool inRuntime;     // where the lock is made: there, else in the fallback
    };
    const Row table[] = {
        {"private", LockFolder::Private, false, true},
        {"private, stricter", LockFolder::Stricter, false, true},
        {"open to all, another user's lock held there", LockFolder::Shared, true, false},
        {"open to all", LockFolder::Shared, false, false},
        {"open to the group", LockFolder::GroupMay, false, false},
        {"another user's", LockFolder::OtherUsers, false, false},
        {"missing", LockFolder::Missing, false, false},
        {"a file", LockFolder::File, false, false},
        {"a link to a private folder", LockFolder::Link, false, false},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt");
    RegisterInstall(install_ + "/Tessaloom");
    const std::string runtime = root_ + "/runtime";
    const std::string lock = "/updater-" + name_ + ".lock";
    const std::string fallback = root_ + "/tmp/q2-" + std::to_string(getuid());
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        fs::remove_all(runtime);
        fs::remove_all(root_ + "/tmp");
        fs::remove_all(root_ + "/private");
        fs::remove(install_ + "/readme.txt");
        fs::create_directories(root_ + "/tmp");
        fs::permissions(root_ + "/tmp", fs::perms::all | fs::perms::sticky_bit);
        switch (row.runtime) {
        case LockFolder::Private:
        case LockFolder::OtherUsers:
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            if (row.runtime == LockFolder::OtherUsers) {
                ASSERT_EQ(chown(runtime.c_str(), other_user(), other_group()), 0);
            }
            break;
        case LockFolder::Stricter:
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_read | fs::perms::owner_exec);
            break;
        case LockFolder::Shared:
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::all | fs::perms::sticky_bit);
            break;
        case LockFolder::GroupMay:
            fs::create_directories(runtime);
            fs::permissions(runtime,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
            break;
        case LockFolder::Missing:
            break;
        case LockFolder::File:
            testsupport::WriteFile(runtime, "");
            break;
        case LockFolder::Link:
            fs::create_directories(root_ + "/private");
            fs::permissions(root_ + "/private", fs::perms::owner_all);
            fs::create_directory_symlink(root_ + "/private", runtime);
            break;
        }
        plat::InstanceLock held;
        if (row.heldByAnother) {
            ASSERT_EQ(plat::LockFileExclusive(runtime + lock, &held.fd),
                      plat::kInstanceLockCreated);
            ASSERT_EQ(chown((runtime + lock).c_str(), other_user(), other_group()), 0);
        }
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        InOwnMounts(options, "", true);
        const testsupport::ProgramResult result = testsupport::RunProgram(options);
        plat::ReleaseInstanceLock(held);
        ASSERT_NE(result.exitCode, kUnprepared) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << result.err;
        EXPECT_EQ(testsupport::ReadFile(install_ + "/readme.txt"), "new");
        EXPECT_EQ(fs::exists(fallback + lock), !row.inRuntime);
        if (row.inRuntime) {
            EXPECT_TRUE(fs::exists(runtime + lock));
            EXPECT_FALSE(fs::exists(fallback)) << "no fallback folder is made";
        } else {
            EXPECT_EQ(octal(mode_of(fallback)), "0700");
        }
    }
}

// Where neither folder is fit for the lock (the fallback open to others, a file, another user's,
// a link, or one that cannot be made) nothing is asked or updated: the updater says why in one
// line and ends as a failure, unlike a second updater, which leaves the update to the first and
// ends quietly.
TEST_F(UpdaterRun, ALockThatCannotBeMadeEndsTheUpdaterAsAFailure) {
    if (!OwnMountsPossible())
        GTEST_SKIP() << "needs mount namespaces (as root)";
    enum class Fallback { OpenToOthers, File, OtherUsers, Link, CannotBeMade };
    struct Row {
        const char* what;
        LockFolder runtime;
        Fallback fallback;
    };
    const Row table[] = {
        {"runtime missing, fallback open to others", LockFolder::Missing, Fallback::OpenToOthers},
        {"runtime missing, fallback a file", LockFolder::Missing, Fallback::File},
        {"runtime missing, fallback another user's", LockFolder::Missing, Fallback::OtherUsers},
        {"runtime missing, fallback a link", LockFolder::Missing, Fallback::Link},
        {"runtime missing, fallback cannot be made", LockFolder::Missing, Fallback::CannotBeMade},
        {"runtime a file, fallback open to others", LockFolder::File, Fallback::OpenToOthers},
        {"runtime open to all, fallback open to others", LockFolder::Shared,
         Fallback::OpenToOthers},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt");
    RegisterInstall(install_ + "/Tessaloom");
    const std::string runtime = root_ + "/runtime";
    const std::string tmp = root_ + "/tmp";
    const std::string fallback = tmp + "/q2-" + std::to_string(getuid());
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        fs::remove_all(runtime);
        if (fs::exists(tmp))
            fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(tmp);
        fs::remove_all(root_ + "/private");
        fs::create_directories(tmp);
        fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
        if (row.runtime == LockFolder::File) {
            testsupport::WriteFile(runtime, "");
        } else if (row.runtime == LockFolder::Shared) {
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::all | fs::perms::sticky_bit);
        }
        switch (row.fallback) {
        case Fallback::OpenToOthers:
            fs::create_directories(fallback);
            fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
            break;
        case Fallback::File:
            testsupport::WriteFile(fallback, "");
            break;
        case Fallback::OtherUsers:
            fs::create_directories(fallback);
            fs::permissions(fallback, fs::perms::owner_all);
            ASSERT_EQ(chown(fallback.c_str(), other_user(), other_group()), 0);
            break;
        case Fallback::Link:
            fs::create_directories(root_ + "/private");
            fs::permissions(root_ + "/private", fs::perms::owner_all);
            fs::create_directory_symlink(root_ + "/private", fallback);
            break;
        case Fallback::CannotBeMade:
            fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
            break;
        }
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        AsPlayer(options);
        InOwnMounts(options, "", true);
        const testsupport::ProgramResult result = testsupport::RunProgram(options);
        ASSERT_NE(result.exitCode, kUnprepared) << result.err;
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "updater: cannot start: the single-instance lock cannot be made: "
                              "Permission denied\n");
        EXPECT_FALSE(fs::exists(install_ + "/readme.txt"));
        EXPECT_FALSE(fs::exists(root_ + "/private" + "/updater-" + name_ + ".lock"));
    }
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(UpdaterRun, TargetThatCannotBeWrittenEndsWithTheErrorReport) {
    New("a.txt", "a");
    New("b.txt", "b");
    New("c.txt", "c");
    fs::create_directories(install_ + "/b.txt"); // a folder where the file should go
    WriteIni("a.txt;b.txt;c.txt");
    RegisterInstall(install_ + "/Tessaloom");
    testsupport::ProgramResult result = Run("ok");
    EXPECT_EQ(result.exitCode, 0);
    // "エラーが発生しました。\nCode 0x..." without caption.
    EXPECT_NE(result.err.find(": \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xE3\x81\x8C\xE7\x99\xBA"
                              "\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3"
                              "\x80\x82\\nCode 0x"),
              std::string::npos)
        << result.err;
    // The question and the report name the target as this system writes paths.
    const std::string target = install_ + "/b.txt";
    EXPECT_NE(result.err.find("ファイルエラー: ファイル " + target + " が開けません。\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(":ファイル " + target + " が開けませんでした。\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(testsupport::ReadFile(install_ + "/a.txt"), "a") << "copied before stays copied";
    EXPECT_FALSE(fs::exists(install_ + "/c.txt"));
}

// A copy that would go beyond the limit on the size of files is a write that fails: the report
// says so, the file it would have replaced stays as it was and the updater ends as after any
// report, instead of being killed in the middle of the copy.
TEST_F(UpdaterRun, CopyBeyondTheFileSizeLimitIsAWriteFailure) {
    New("small.txt", "s");
    New("big.bin", std::string(64 * 1024, 'b'));
    Installed("big.bin", "old");
    WriteIni("small.txt;big.bin");
    RegisterInstall(install_ + "/Tessaloom");
    testsupport::ProgramOptions options = Options();
    options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
    options.environment.push_back("Q2_MESSAGE_BOX_ANSWER=abort");
    // ulimit -f counts blocks of 1024 bytes.
    options.arguments.insert(options.arguments.begin(),
                             {"-c", "ulimit -f 8 && exec \"$0\" \"$@\"", options.program});
    options.program = "/bin/bash";
    const testsupport::ProgramResult result = testsupport::RunProgram(options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(":ファイル書込に失敗しました。\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(kUpdateDone), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::ReadFile(install_ + "/small.txt"), "s");
    EXPECT_EQ(testsupport::ReadFile(install_ + "/big.bin"), "old");
    for (const auto& entry : fs::directory_iterator(install_))
        EXPECT_TRUE(entry.path().filename() == "small.txt" || entry.path().filename() == "big.bin")
            << "left in the install folder: " << entry.path();
}

TEST_F(UpdaterRun, MissingUpdateIniAnsweredIgnoreKeepsTheDefaults) {
    New("readme.txt", "new");
    testsupport::WriteFile(root_ + "/config/registry/SOFTWARE/Quillmark/Installer.ini",
                           "execute=" + install_ + "/x\n");
    testsupport::ProgramOptions options;
    testsupport::ProgramResult result;
    {
        options.program = std::getenv("Q2_UPDATER_PROGRAM");
        options.workingFolder = source_;
        options.environment = {"Q2_MESSAGE_BOXES=stderr",
                               "Q2_MESSAGE_BOX_ANSWER=ignore",
                               "XDG_CONFIG_HOME=" + root_ + "/config",
                               "Q2_REGISTRY_MACHINE_ROOT=" + root_ + "/machine",
                               "XDG_RUNTIME_DIR=" + root_ + "/runtime",
                               "Q2_UPDATER_DIALOG_ANSWER=ok"};
        result = testsupport::RunProgram(options);
    }
    EXPECT_EQ(result.exitCode, 0);
    // "ファイル update.ini が開けません。" for each key read, then the dialog with the defaults.
    EXPECT_NE(result.err.find(" update.ini "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(": " + install_ + "\n"), std::string::npos) << result.err;
}

// The install folder must be an absolute path of this system. A registry value that gives any
// other folder (a blank after "=" is part of the value; a Windows path) counts as none: the
// user is told as when nothing is registered, the next place is asked, and nothing is written
// where the relative folder would lead, inside the update folder.
TEST_F(UpdaterRun, RegistryFolderThatIsNotAnAbsolutePathHereCountsAsNone) {
    std::string backslashed = install_;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::vector<RegistryRow> table = {
        {" " + install_ + "/Tessaloom", "", "", "", true},
        {"C:\\Games\\Tess\\Tessaloom.exe", "", "", "", true},
        {"Games/Tess/Tessaloom", "", "", "", true},
        {backslashed + "\\Tessaloom", "", "", "", true},
        {"", "", "C:\\Program Files", "", true},
        {"", "", " " + root_ + "/programs", "", true},
        {"C:\\Games\\Tess\\Tessaloom.exe", install_ + "/Tessaloom", "", install_, false},
        {"Games/Tess/Tessaloom", "", root_ + "/programs", root_ + "/programs", true},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    for (const RegistryRow& row : table) {
        fs::remove_all(root_ + "/programs");
        fs::remove(install_ + "/readme.txt");
        RunRegistryRow(row);
    }
}

// A registry folder that Shift-JIS cannot write counts as none, wherever it is found: the user
// is told as when nothing is registered, the next place is asked, nothing is proposed in its
// place, and no folder of a look-alike name ("Spiele-?") is made or filled. A folder Shift-JIS
// does write is proposed and updated as it stands.
TEST_F(UpdaterRun, RegistryFolderThatShiftJisCannotWriteCountsAsNone) {
    const std::string german = install_ + "/Spiele-ä";
    const std::string japanese = install_ + "/ゲーム";
    const std::vector<RegistryRow> table = {
        {german + "/Tessaloom", "", "", "", true},
        {german + "/Tessaloom", japanese + "/Tessaloom", "", japanese, false},
        {"", german + "/Tessaloom", "", "", true},
        {"", "", german, "", true},
        {german + "/Tessaloom", "", japanese, japanese, true},
        {japanese + "/Tessaloom", "", "", japanese, false},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    for (const RegistryRow& row : table) {
        fs::remove_all(install_);
        fs::create_directories(german);
        fs::create_directories(japanese);
        RunRegistryRow(row);
        EXPECT_FALSE(fs::exists(install_ + "/Spiele-?"));
    }
}

// The install folder is used as it stands: a folder whose name differs only in case from one
// on its path (another user's, an empty one) is never filled in its place, wherever it stands;
// the names of the files below it are still matched in any case.
TEST_F(UpdaterRun, InstallFolderIsUsedAsItStandsBesideItsCaseTwins) {
    struct Row {
        std::string folder; // typed into the dialog
        std::string twin;   // stands beside it, holding a file of its own
    };
    const std::vector<Row> table = {
        {root_ + "/Games/Tess", root_ + "/games/tess"},
        {root_ + "/Games/Tess", root_ + "/Games/tess"},
        {root_ + "/Games/Tess", root_ + "/games/Tess"},
    };
    New("readme.txt", "new");
    New("data/sub/readme", "nested");
    WriteIni("readme.txt;data\\sub\\readme");
    RegisterInstall(install_ + "/Tessaloom");
    for (const Row& row : table) {
        fs::remove_all(root_ + "/Games");
        fs::remove_all(root_ + "/games");
        testsupport::WriteFile(row.twin + "/readme.txt", "theirs");
        testsupport::ProgramResult result = Run("edit=" + row.folder + "|ok");
        EXPECT_EQ(result.exitCode, 0) << row.twin;
        EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << row.twin << result.err;
        EXPECT_EQ(testsupport::ReadFile(row.folder + "/readme.txt"), "new") << row.twin;
        EXPECT_EQ(testsupport::ReadFile(row.folder + "/data/sub/readme"), "nested") << row.twin;
        Snapshot twin = Take(row.twin);
        EXPECT_EQ(twin.files.size(), 1u) << row.twin;
        EXPECT_EQ(testsupport::ReadFile(row.twin + "/readme.txt"), "theirs") << row.twin;
    }
    // Below the folder an installed file of another case is the one replaced, as before.
    fs::remove_all(root_ + "/games");
    fs::remove_all(root_ + "/Games");
    Installed("README.TXT", "old");
    testsupport::ProgramResult result = Run("edit=" + install_ + "|ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(install_ + "/README.TXT"), "new");
    EXPECT_FALSE(fs::exists(install_ + "/readme.txt"));
}

// The error report shows the code of the failure it reports: a missing update.ini is "not
// found" (0x2) whatever the search of the folder's archives for it met on the way (a listing,
// an archive without it, a listing that fails); one that is a folder is 0x15, one that is no
// file at all (a FIFO) 0x6, never the code that start-up left behind; a target whose folder is a
// file is 0x14, and a listed file that is a FIFO 0x6.
TEST_F(UpdaterRun, ErrorReportShowsTheCodeOfTheFailureItself) {
    enum class Ini { Missing, File, Folder, Fifo };
    struct Row {
        const char* name;
        Ini ini;           // what stands as update.ini
        bool archive;      // a .pak without update.ini stands beside it
        bool unlistable;   // listing the update folder fails
        bool fileInTheWay; // a file stands where the target's folder goes
        bool fifoListed;   // the listed file is a FIFO
        std::string report;
    };
    const auto iniReport = [](const char* code) {
        return std::string(": エラーが発生しました。\\nCode ") + code +
               " :ファイル update.ini が開けませんでした。\n";
    };
    const std::string missingIni = iniReport("0x2");
    const std::vector<Row> table = {
        {"missing update.ini", Ini::Missing, false, false, false, false, missingIni},
        {"missing update.ini beside an archive", Ini::Missing, true, false, false, false,
         missingIni},
        {"missing update.ini in a folder that cannot be listed", Ini::Missing, false, true, false,
         false, missingIni},
        {"update.ini is a folder", Ini::Folder, false, false, false, false, iniReport("0x15")},
        {"update.ini is a folder beside an archive", Ini::Folder, true, false, false, false,
         iniReport("0x15")},
        {"update.ini is a FIFO", Ini::Fifo, false, false, false, false, iniReport("0x6")},
        {"target folder is a file", Ini::File, false, false, true, false,
         ": エラーが発生しました。\\nCode 0x14 :ファイル " + install_ +
             "/sub/b.txt が開けませんでした。\n"},
        {"listed file is a FIFO", Ini::File, false, false, false, true,
         ": エラーが発生しました。\\nCode 0x6 :ファイル sub/b.txt が開けませんでした。\n"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        fs::remove_all(source_);
        fs::remove_all(install_);
        fs::create_directories(install_);
        if (row.fifoListed) {
            fs::create_directories(source_ + "/sub");
            ASSERT_EQ(mkfifo((source_ + "/sub/b.txt").c_str(), 0600), 0);
        } else {
            New("sub/b.txt", "b");
        }
        if (row.ini == Ini::File) {
            WriteIni("sub/b.txt");
        } else if (row.ini == Ini::Folder) {
            fs::create_directories(source_ + "/update.ini");
        } else if (row.ini == Ini::Fifo) {
            ASSERT_EQ(mkfifo((source_ + "/update.ini").c_str(), 0600), 0);
        }
        if (row.archive)
            testsupport::WriteFile(source_ + "/data.pak", MakePak(2, 1, {{"other.txt", "x"}}));
        if (row.fileInTheWay)
            testsupport::WriteFile(install_ + "/sub", "in the way");
        RegisterInstall(install_ + "/Tessaloom");
        testsupport::WriteFile(root_ + "/config/registry/SOFTWARE/Quillmark/Installer.ini",
                               "execute=" + install_ + "/Tessaloom\n");
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        options.environment.push_back("Q2_MESSAGE_BOX_ANSWER=abort");
        if (row.unlistable)
            options.environment.push_back("Q2_UNLISTABLE_FOLDERS=" + source_);
        testsupport::ProgramResult result = testsupport::RunProgram(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(row.report), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(kUpdateDone), std::string::npos) << result.err;
    }
}

// A folder on the target's path that cannot be made is reported with the failure that stopped it,
// not with the "not found" of opening a file in the folder that is not there: a folder that may
// not be written (or not entered) is 0xd at whichever level it stands, something that is no
// folder 0x14, a link that leads nowhere 0x2. A folder that stands, or a link to one, is gone
// through and the file copied.
TEST_F(UpdaterRun, FolderThatCannotBeMadeIsReportedWithItsOwnFailure) {
    enum class Kind { Folder, Closed, Unreadable, File, Fifo, Dangling, Link };
    struct Row {
        const char* what;
        std::string at; // below the install folder ("" for the install folder itself)
        Kind kind;
        const char* code; // the report's, or null when the file is copied
    };
    const Row table[] = {
        {"nothing in the way", "", Kind::Folder, nullptr},
        {"install folder closed", "", Kind::Closed, "0xd"},
        {"install folder unreadable", "", Kind::Unreadable, "0xd"},
        {"closed folder at sub", "sub", Kind::Closed, "0xd"},
        {"unreadable folder at sub", "sub", Kind::Unreadable, "0xd"},
        {"file at sub", "sub", Kind::File, "0x14"},
        {"FIFO at sub", "sub", Kind::Fifo, "0x14"},
        {"dangling link at sub", "sub", Kind::Dangling, "0x2"},
        {"link to a folder at sub", "sub", Kind::Link, nullptr},
        {"closed folder at sub/deeper", "sub/deeper", Kind::Closed, "0xd"},
        {"unreadable folder at sub/deeper", "sub/deeper", Kind::Unreadable, "0xd"},
        {"file at sub/deeper", "sub/deeper", Kind::File, "0x14"},
        {"FIFO at sub/deeper", "sub/deeper", Kind::Fifo, "0x14"},
        {"dangling link at sub/deeper", "sub/deeper", Kind::Dangling, "0x2"},
        {"link to a folder at sub/deeper", "sub/deeper", Kind::Link, nullptr},
    };
    New("sub/deeper/b.txt", "b");
    WriteIni("sub\\deeper\\b.txt");
    RegisterInstall(install_ + "/Tessaloom");
    const std::string elsewhere = root_ + "/elsewhere";
    const std::string target = install_ + "/sub/deeper/b.txt";
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        for (const std::string& folder : {install_, install_ + "/sub"})
            if (fs::is_directory(fs::symlink_status(folder)))
                fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(install_);
        fs::remove_all(elsewhere);
        const std::string at = row.at.empty() ? install_ : install_ + "/" + row.at;
        fs::create_directories(fs::path(at).parent_path());
        switch (row.kind) {
        case Kind::Folder:
        case Kind::Closed:
        case Kind::Unreadable:
            fs::create_directories(at);
            if (row.kind != Kind::Folder)
                fs::permissions(at, row.kind == Kind::Closed
                                        ? fs::perms::owner_read | fs::perms::owner_exec
                                        : fs::perms::none);
            break;
        case Kind::File:
            testsupport::WriteFile(at, "in the way");
            break;
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
            break;
        case Kind::Dangling:
            fs::create_directory_symlink(root_ + "/nowhere", at);
            break;
        case Kind::Link:
            fs::create_directories(elsewhere);
            fs::create_directory_symlink(elsewhere, at);
            break;
        }
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        options.environment.push_back("Q2_MESSAGE_BOX_ANSWER=abort");
        AsPlayer(options);
        const testsupport::ProgramResult result = testsupport::RunProgram(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (row.code) {
            EXPECT_NE(result.err.find(open_report(row.code, target)), std::string::npos)
                << result.err;
            EXPECT_EQ(result.err.find(kUpdateDone), std::string::npos) << result.err;
        } else {
            EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << result.err;
            EXPECT_EQ(testsupport::ReadFile(target), "b");
        }
    }
}

// On a file system that takes no new folder or file the report names its failure as well,
// whether a folder was to be made for the file or not: read-only 0x1e, full 0x1c.
TEST_F(UpdaterRun, FileSystemThatTakesNothingNewIsReportedWithItsOwnFailure) {
    if (!OwnMountsPossible())
        GTEST_SKIP() << "needs mount namespaces (as root)";
    struct Row {
        const char* what;
        const char* mount; // the options of the file system mounted on the install folder
        std::string listed;
        const char* code;
    };
    const Row table[] = {
        {"read-only, a folder to make", "ro", "sub\\deeper\\b.txt", "0x1e"},
        {"read-only, the file alone", "ro", "b.txt", "0x1e"},
        {"no room for one more, a folder to make", "nr_inodes=1", "sub\\deeper\\b.txt", "0x1c"},
        {"no room for one more, the file alone", "nr_inodes=1", "b.txt", "0x1c"},
    };
    New("sub/deeper/b.txt", "b");
    New("b.txt", "b");
    RegisterInstall(install_ + "/Tessaloom");
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        WriteIni(row.listed);
        testsupport::ProgramOptions options = Options();
        options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        options.environment.push_back("Q2_MESSAGE_BOX_ANSWER=abort");
        InOwnMounts(options,
                    std::string("mount -t tmpfs -o ") + row.mount + " tmpfs " +
                        shell_word(install_),
                    false);
        const testsupport::ProgramResult result = testsupport::RunProgram(options);
        ASSERT_NE(result.exitCode, kUnprepared) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string target = install_ + "/" + row.listed;
        std::replace(target.begin(), target.end(), '\\', '/');
        EXPECT_NE(result.err.find(open_report(row.code, target)), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(kUpdateDone), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fs::is_empty(install_)) << "the file systems went with their runs";
}

// A folder typed in the dialog that is not an absolute path here, or longer than the edit's
// 1,023 bytes, is refused with a message and the dialog stays open: the folder typed next is
// the one updated, and no other folder is written.
TEST_F(UpdaterRun, TypedFolderThatIsNotAbsoluteOrDoesNotFitIsRefusedAndTheDialogStaysOpen) {
    std::string backslashed = install_;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::string too_long = long_folder(install_, 1077);
    ASSERT_EQ(too_long.size(), 1077u);
    struct Row {
        std::string typed;
        std::string message;
    };
    const std::vector<Row> table = {
        {"game", folder_not_found("game")},
        {"C:\\Games\\Tess", folder_not_found("C:\\Games\\Tess")},
        {" " + install_, folder_not_found(" " + install_)},
        {backslashed, folder_not_found(backslashed)},
        {"~/game", folder_not_found("~/game")},
        {too_long, kFolderTooLong},
        {long_folder(install_, 1024), kFolderTooLong},
        // Shift-JIS has no ä (it would become '?'), and 〜 would come back as ～: either way
        // another folder than the one typed.
        {install_ + "/Spiele-ä", kFolderNotWritable},
        {install_ + "/a〜b", kFolderNotWritable},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    RegisterInstall(root_ + "/elsewhere/Tessaloom");
    // The long folder is there, with an old copy that stays as it is.
    testsupport::WriteFile(too_long + "/readme.txt", "old");
    for (const Row& row : table) {
        SCOPED_TRACE("typed '" + row.typed + "'");
        fs::remove(install_ + "/readme.txt");
        Snapshot before = TakeAll();
        testsupport::ProgramResult result =
            Run("edit=" + row.typed + "|ok|edit=" + install_ + "|ok");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        size_t refused = result.err.find(row.message);
        size_t done = result.err.find(kUpdateDone);
        ASSERT_NE(refused, std::string::npos) << result.err;
        ASSERT_NE(done, std::string::npos) << result.err;
        EXPECT_LT(refused, done);
        Snapshot expected = before;
        expected.files["game/readme.txt"] = Take(source_).files.at("readme.txt");
        Snapshot after = TakeAll();
        EXPECT_TRUE(after == expected) << Differences(expected, after);
    }
    // A folder of exactly 1,023 bytes fits.
    const std::string fits = long_folder(install_, 1023);
    testsupport::ProgramResult result = Run("edit=" + fits + "|ok");
    EXPECT_EQ(testsupport::ReadFile(fits + "/readme.txt"), "new") << result.err;
}

// A folder typed in the dialog loses the blanks and TABs at its end, which the field does not
// show: the folder updated is the one the user sees, and none with a blank at its end is made
// beside it. Blanks inside a name stay. A folder that begins with a blank (or is blanks alone)
// is no absolute path and is refused, the dialog staying open. A folder the system gave (the
// registry's, the program-files folder, the one chosen in the browser) is used as it stands,
// blanks and all.
TEST_F(UpdaterRun, TypedFolderLosesTheBlanksAtItsEndAndKeepsTheOthers) {
    struct Row {
        std::string name;
        std::string answer;       // the dialog's steps
        std::string execute;      // the registered program, or empty for none
        std::string programFiles; // the machine's program-files folder, or empty
        std::string refused;      // the message that refuses the first folder, or empty
        std::string updated;      // the folder that gets readme.txt
    };
    const std::string spaced = root_ + "/in st";
    const std::string trailing = root_ + "/inst ";
    const std::vector<Row> table = {
        {"a blank at the end", "edit=" + install_ + " |ok", "", "", "", install_},
        {"a TAB at the end", "edit=" + install_ + "\t|ok", "", "", "", install_},
        {"blanks and TABs at the end", "edit=" + install_ + " \t  \t|ok", "", "", "", install_},
        {"a blank after the last slash", "edit=" + install_ + "/ |ok", "", "", "", install_},
        {"a blank inside", "edit=" + spaced + "|ok", "", "", "", spaced},
        {"blanks inside and at the end", "edit=" + spaced + "  |ok", "", "", "", spaced},
        {"a blank at the start", "edit= " + install_ + "|ok|edit=" + install_ + "|ok", "", "",
         folder_not_found(" " + install_), install_},
        {"a TAB at the start", "edit=\t" + install_ + "|ok|edit=" + install_ + "|ok", "", "",
         folder_not_found("\t" + install_), install_},
        {"blanks alone", "edit=   |ok|edit=" + install_ + "|ok", "", "", folder_not_found("   "),
         install_},
        {"registered with a blank at the end", "ok", trailing + "/Tessaloom", "", "", trailing},
        {"the program-files folder with a blank at the end", "ok", "", trailing, "", trailing},
        {"browsed to a folder with a blank at the end", "browse=" + trailing + "|ok", "", "", "",
         trailing},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root_ + "/config");
        fs::remove_all(root_ + "/machine");
        for (const std::string& folder : {install_, spaced, trailing})
            fs::remove_all(folder);
        fs::create_directories(install_);
        fs::create_directories(trailing);
        if (!row.execute.empty())
            RegisterInstall(row.execute);
        if (!row.programFiles.empty())
            testsupport::WriteFile(root_ + "/machine/SOFTWARE/Microsoft/Windows/CurrentVersion.ini",
                                   "ProgramFilesDir=" + row.programFiles + "\n");
        Snapshot before = TakeAll();
        testsupport::ProgramResult result = Run(row.answer);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const size_t done = result.err.find(kUpdateDone);
        EXPECT_NE(done, std::string::npos) << result.err;
        if (!row.refused.empty()) {
            const size_t refused = result.err.find(row.refused + "\\n");
            EXPECT_NE(refused, std::string::npos) << result.err;
            EXPECT_LT(refused, done) << result.err;
        }
        Snapshot expected = before;
        const std::string folder = fs::relative(row.updated, root_).string();
        expected.folders.insert(folder);
        expected.files[folder + "/readme.txt"] = Take(source_).files.at("readme.txt");
        Snapshot after = TakeAll();
        EXPECT_TRUE(after == expected) << Differences(expected, after);
    }
}

// Without a display to show the dialog on (none set, or one that no server answers) nothing can
// be asked or updated: the updater says why in one line and ends as a failure. A scripted answer
// needs no display, and the update goes on as it does with one.
TEST_F(UpdaterRun, WithoutADisplayTheUpdaterSaysWhyAndFails) {
    // A display number that no server on this machine answers.
    int free = 4000;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free)) ||
           fs::exists("/tmp/.X" + std::to_string(free) + "-lock"))
        ++free;
    const std::string unserved = ":" + std::to_string(free);
    struct Row {
        std::string display;
        bool scripted;
        std::string err; // the whole of stderr
        int exitCode;
        bool updated;
    };
    const std::vector<Row> table = {
        {"", false, "updater: cannot show the dialog: no display is set (DISPLAY is empty)\n", 1,
         false},
        {unserved, false,
         "updater: cannot show the dialog: the display " + unserved + " cannot be opened\n", 1,
         false},
        {"", true,
         "Dialog 102: " + kDialogCaption + ": " + install_ + "\n" + kDialogCaption + ": " +
             kUpdateDone + "\n",
         0, true},
    };
    New("readme.txt", "new");
    WriteIni("readme.txt", "Title=Tess\r\n");
    RegisterInstall(install_ + "/Tessaloom");
    for (const Row& row : table) {
        SCOPED_TRACE("DISPLAY '" + row.display + "'" + (row.scripted ? ", scripted" : ""));
        fs::remove(install_ + "/readme.txt");
        testsupport::ProgramOptions options = Options();
        // Boxes shown as they would be: on the display, or on stderr for want of one.
        std::erase(options.environment, std::string("Q2_MESSAGE_BOXES=stderr"));
        options.environment.push_back("Q2_MESSAGE_BOXES=");
        options.environment.push_back("DISPLAY=" + row.display);
        options.environment.push_back("WAYLAND_DISPLAY=");
        if (row.scripted)
            options.environment.push_back("Q2_UPDATER_DIALOG_ANSWER=ok");
        const testsupport::ProgramResult result = testsupport::RunProgram(options);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(fs::exists(install_ + "/readme.txt"), row.updated);
    }
}

// The real dialog on the test's own X server, typed into as a user does: a folder longer than
// the field's 1,023 bytes is refused and the dialog stays open; taking the typed part back
// away leaves the proposed folder, which is then updated. The folder typed at first keeps its
// old files and no folder is made at the part that would have fitted.
TEST_F(UpdaterRun, RealDialogRefusesAFolderTooLongForItsFieldAndStaysOpen) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    const std::string typed = long_folder(install_, 1077);
    const std::string suffix = typed.substr(install_.size());
    New("readme.txt", "new");
    New("b.exe", Program("1.0"));
    testsupport::WriteFile(typed + "/readme.txt", "old");
    testsupport::WriteFile(typed + "/b.exe", Program("3.0"));
    WriteIni("readme.txt;b.exe", "Title=Tess\r\n");
    RegisterInstall(install_ + "/Tessaloom");
    // The toolkit keeps some allocations of its own to the end of the process.
    testsupport::WriteFile(root_ + "/lsan.supp",
                           testsupport::ReadFile(Q2_SOURCE_DIR "/tests/lsan.supp") +
                               "leak:libfontconfig.so\nleak:libglib-2.0.so\n");
    Snapshot before = TakeAll();

    testsupport::ProgramOptions options = Options();
    options.environment.push_back("LSAN_OPTIONS=suppressions=" + root_ + "/lsan.supp");
    testsupport::RunningProgram program(options);
    ASSERT_TRUE(program.Started());
    const unsigned long dialog =
        x.WaitForProgramWindow(program, kDialogCaption, testsupport::AsLongAsItRuns);
    ASSERT_NE(dialog, 0u) << program.Report();
    ASSERT_TRUE(x.Focus(dialog));
    // The edit holds the focus: type the rest of the folder after the proposal, then move to
    // OK (past the browse button) and press it.
    ASSERT_TRUE(x.TapKey("End"));
    ASSERT_TRUE(type_keys(x, suffix));
    ASSERT_TRUE(tap_keys(x, "Tab", 2));
    ASSERT_TRUE(x.TapKey("Return"));
    ASSERT_TRUE(program.WaitForErr(kFolderTooLong, testsupport::AsLongAsItRuns))
        << program.Report();
    EXPECT_TRUE(program.Alive());
    EXPECT_EQ(x.WaitForProgramWindow(program, kDialogCaption, testsupport::AsLongAsItRuns), dialog)
        << program.Report();
    // Back to the edit, the typed part away again, and OK.
    ASSERT_TRUE(tap_keys(x, "Tab", 2, true));
    ASSERT_TRUE(x.TapKey("End"));
    ASSERT_TRUE(tap_keys(x, "BackSpace", static_cast<int>(suffix.size())));
    ASSERT_TRUE(tap_keys(x, "Tab", 2));
    ASSERT_TRUE(x.TapKey("Return"));
    testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find(kUpdateDone), std::string::npos) << result.err;

    Snapshot expected = before;
    Snapshot source = Take(source_);
    expected.files["game/readme.txt"] = source.files.at("readme.txt");
    expected.files["game/b.exe"] = source.files.at("b.exe");
    Snapshot after = TakeAll();
    EXPECT_TRUE(after == expected) << Differences(expected, after);
}

} // namespace
