/*
 * Checks the plat path, file and folder functions against real files in temporary folders. Paths
 * go in as the engine writes them, with either slash, in a loose letter case and in Shift-JIS, and
 * the outcome is then read back through std::filesystem or ReadBytes under the exact UTF-8 name on
 * disk, so a wrong spelling shows up as a missing or an extra entry. Some tests change state of
 * the whole process, such as the current folder, the environment, the system folder or the free
 * descriptors; scope objects hold those changes, so declaration order and block ends matter. The
 * last two tests check only environment look-ups and the text they return.
 */
#include "platform/fs.h"
#include "platform/shell.h"
#include "tests/core/files_test_support.h"
#include "tests/support/descriptors.h"
#include "tests/support/player_rights.h"
#include "tests/support/standing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using files_test::CurrentFolder;
using files_test::Environment;
using files_test::ReadBytes;
using files_test::TempFolder;
using files_test::WriteBytes;

namespace {

// Both slashes separate, and leading, trailing or doubled ones give no empty part, while "." is
// kept as a part. The split has to step by character: the two-byte character 83 5C ends in the
// code of a backslash, so a plain byte search would cut it in half.
TEST(PathLayer, SplitStepsOverShiftJisTrailBytes) {
    struct Case {
        std::string path;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a\\b/c", {"a", "b", "c"}},
        {"//a\\\\b/", {"a", "b"}},
        {"\x83\x5C\\x", {"\x83\x5C", "x"}}, // "ソ" ends in 0x5C
        {"\x95\x5C\x83\x5C/\x83\x5C", {"\x95\x5C\x83\x5C", "\x83\x5C"}},
        {"./save", {".", "save"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        // The parts come as string views, so they are copied into strings that can be compared
        // with the expected vector.
        for (std::string_view part : plat::SplitPath(c.path))
            parts.emplace_back(part);
        EXPECT_EQ(parts, c.parts) << c.path;
    }
}

// The pattern must cover the whole name, so "file" does not match "files" and "a*b*c" fails on
// "aXbY", where nothing is left for the final "c". "*" also takes nothing at all, and "*.*"
// accepts a name without a dot.
TEST(PathLayer, WildcardsMatchCharactersInAnyAsciiCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*_0001.qmf", "cg_0001.qmf", true},
        {"*_0001.qmf", "CG_0001.QMF", true},
        {"*_0001.qmf", "cg_0002.qmf", false},
        {"*", "", true},
        {"*.*", "noext", true},
        {"?.txt", "\x83\x5C.txt", true},
        {"??.txt", "\x83\x5C.txt", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"\x83\x5C*", "\x83\x7C", false},
        {"file", "FILE", true},
        {"file", "files", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PathLayer, NativePathTakesTheExistingSpelling) {
    TempFolder folder;
    // The paths below are relative, so they are looked up from this folder and come back relative
    // too.
    CurrentFolder current(folder.path());
    std::filesystem::create_directories(folder.path() / "Music/BGM");
    WriteBytes(folder.path() / "Music/BGM/Title.ogg", "x");
    // Each part is looked up in the folder found so far and replaced by the spelling on disk, with
    // backslashes turned into slashes.
    EXPECT_EQ(plat::NativePath("music\\bgm\\title.OGG"), "Music/BGM/Title.ogg");
    // Where a part is not found, it and what follows keep the given spelling. "music" still
    // becomes "Music", so a new file lands in the existing folder and not in a second one beside
    // it.
    EXPECT_EQ(plat::NativePath("music/new/file.txt"), "Music/new/file.txt");
    EXPECT_EQ(plat::NativePath("./MUSIC"), "./Music");
    EXPECT_EQ(plat::NativePath(""), "");
    // A lone backslash is the root, not an empty path.
    EXPECT_EQ(plat::NativePath("\\"), "/");
}

// The system folder keeps its spelling whatever stands beside it: a twin that exists while the
// folder itself does not is never taken for it, and what is made inside goes under the folder's
// own name. Names below it are matched as everywhere, an exact one winning; a path outside it is
// matched as before, and a relative folder is none of the system's.
TEST(PathLayer, TheSystemFolderKeepsItsSpellingBesideItsCaseTwins) {
    TempFolder folder;
    const std::string base = folder.str();
    // At first only the lower-case twin exists, with the very file asked for below, so plain case
    // matching would find it.
    WriteBytes(folder.path() / "home/Saves/Slot.txt", "twin");
    // The system folder stays set after the call, so the destructor sets it to empty however the
    // test is left. Otherwise later tests in the same process would run with a path from this one.
    struct Reset {
        ~Reset() { plat::SetSystemFolder(""); }
    } reset;
    plat::SetSystemFolder(base + "/Home/Saves");
    EXPECT_EQ(plat::NativePath(base + "/Home/Saves/Slot.txt"), base + "/Home/Saves/Slot.txt");
    // 0 means nothing is there: the file in the twin must not be reported. The info pointer may be
    // null when only existence matters.
    EXPECT_EQ(plat::StatPath(base + "/Home/Saves/Slot.txt", nullptr), 0);
    // Neither "Home" nor "Home/Saves" exists yet, so the call makes the missing parents as well,
    // and the two checks after it tell which twin received them.
    EXPECT_EQ(plat::MakeFolders(base + "/Home/Saves/common"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Home/Saves/common"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "home/Saves/common"));

    // Below the system folder two spellings now stand side by side, "Common" and "common", each
    // with a file of its own.
    WriteBytes(folder.path() / "Home/Saves/Common/Val.qmf", "twin below");
    WriteBytes(folder.path() / "Home/Saves/common/val.qmf", "own");
    EXPECT_EQ(plat::NativePath(base + "/Home/Saves/common/val.qmf"),
              base + "/Home/Saves/common/val.qmf");
    // "COMMON" is exact for neither folder. The expected choice is "Common", the first in byte
    // order, as "C" is 0x43 and "c" is 0x63.
    EXPECT_EQ(plat::NativePath(base + "/Home/Saves/COMMON/VAL.QMF"),
              base + "/Home/Saves/Common/Val.qmf");
    // "common" is exact and so wins over "Common", and only the file name is then matched without
    // regard to case.
    EXPECT_EQ(plat::NativePath(base + "\\Home\\Saves\\common\\VAL.qmf"),
              base + "/Home/Saves/common/val.qmf");
    // This spelling is not that of the system folder, so ordinary matching applies: "home" is
    // exact, "saves" becomes "Saves" and "slot.txt" becomes "Slot.txt".
    EXPECT_EQ(plat::NativePath(base + "/home/saves/slot.txt"), base + "/home/Saves/Slot.txt");

    CurrentFolder current(folder.path());
    // A relative setting must have no effect. "HOME" below therefore goes to "Home", first in byte
    // order, and is not drawn to the "home" named here.
    plat::SetSystemFolder("home/Saves");
    EXPECT_EQ(plat::NativePath("home/saves/slot.txt"), "home/Saves/Slot.txt");
    EXPECT_EQ(plat::NativePath("HOME/saves"), "Home/Saves");
}

// A name that stands under another case with more of the path below it is taken for the folder
// only when that twin is a folder (or a link to one) the player may list and enter and, when the
// next name must still be made in it, write into, as the folder MakeFolders is asked for must
// be. Anything else leaves the exact spelling, which is made beside it, and what is made
// afterwards is found there. A file's own name is found under any case, whatever stands there.
TEST(PathLayer, ACaseTwinStandsForAFolderOnlyWhenThePlayerCanUseIt) {
    namespace fs = std::filesystem;
    using testsupport::Standing;
    // One kind of thing standing at "brand", with the expected answer for each of the three ways
    // "Brand" is asked for.
    struct Case {
        Standing kind;
        bool inner_made;   // "Brand/Name" made: taken for "Brand" when "Name" is not in it yet
        bool inner_found;  // taken for "Brand" when "Name" stands in it already
        bool folder_taken; // "Brand" made: taken for it
    };
    // Unwritable is the row where the answers differ: such a folder serves when "Name" is already
    // in it, but not when "Name" must be made there or when "Brand" itself is asked for as a
    // folder.
    const Case cases[] = {
        {Standing::Folder, true, true, true},         {Standing::LinkToFolder, true, true, true},
        {Standing::File, false, false, false},        {Standing::DanglingLink, false, false, false},
        {Standing::Fifo, false, false, false},        {Standing::Unreadable, false, false, false},
        {Standing::Unenterable, false, false, false}, {Standing::Unwritable, false, true, false},
        {Standing::Shut, false, false, false},
    };
    for (const Case& c : cases) {
        // Place 0 asks for "Brand/Name" with "Name" still to be made, place 1 asks for it with
        // "Name" already in the twin, and place 2 asks for "Brand" alone.
        for (int place = 0; place < 3; ++place) {
            const bool found_inside = place == 1;
            const bool whole_folder = place == 2;
            SCOPED_TRACE(std::string(testsupport::StandingName(c.kind)) +
                         (whole_folder   ? ", the folder made"
                          : found_inside ? ", the next name in it"
                                         : ", the next name to be made"));
            const bool folder_like = testsupport::IsFolderKind(c.kind);
            // Something that is no folder cannot hold "Name", so this place does not exist for it.
            if (found_inside && !folder_like)
                continue;
            // Each round gets a fresh folder, because the calls below may make "Brand" and that
            // would decide the next round.
            TempFolder folder;
            const std::string base = folder.str();
            const std::string twin = base + "/brand";
            const std::string target = base + "/elsewhere";
            testsupport::MadeStanding standing(twin, c.kind, target);
            // For a link the name is made and checked in the folder it points to, since "brand"
            // itself is only the link.
            const std::string inside = (c.kind == Standing::LinkToFolder ? target : twin) + "/Name";
            if (found_inside) {
                // The twin is opened just long enough to put "Name" in it, then closed again so
                // that the calls under test meet the kind named in the row.
                standing.Open();
                fs::create_directory(inside);
                standing.Close();
            }

            // These outlive the block below, so that the checks on disk can run after the player's
            // rights have ended.
            std::string made;
            std::string lookup;
            bool taken = false;
            {
                testsupport::PlayerRights player;
                // A file's own name: whatever stands under another case.
                EXPECT_EQ(plat::NativePath(base + "/BRAND"), twin);
                if (whole_folder) {
                    taken = c.folder_taken;
                    // Success is expected whether the twin is taken or a new folder is made; only
                    // the place differs.
                    EXPECT_EQ(plat::MakeFolders(base + "/Brand"), 1);
                    made = taken ? twin : base + "/Brand";
                    // "BRAND" matches neither spelling exactly, so the look-up has to reach by
                    // itself the folder that MakeFolders settled on. "x" exists nowhere and keeps
                    // its spelling.
                    lookup = plat::NativePath(base + "/BRAND/x");
                    plat::FileInfo info;
                    // The folder must also be found under the spelling it was asked for, even when
                    // the lower-case twin was taken and no "Brand" stands on disk.
                    EXPECT_EQ(plat::StatFolderNoFollow(base + "/Brand", &info), 1);
                } else {
                    taken = found_inside ? c.inner_found : c.inner_made;
                    EXPECT_EQ(plat::MakeFolders(base + "/Brand/Name"), 1);
                    made = taken ? twin + "/Name" : base + "/Brand/Name";
                    // "name" in lower case makes the look-up match the inner folder by case too,
                    // so it must come back as "Name".
                    lookup = plat::NativePath(base + "/BRAND/name/x");
                }
            }
            EXPECT_EQ(lookup, made + "/x");
            // An exact "Brand" may exist only when the twin was refused. With an unwritable twin,
            // for example, it appears at place 0 but not at place 1, where "Name" is found inside
            // the twin.
            EXPECT_EQ(fs::exists(base + "/Brand"), !taken);
            if (!taken && !whole_folder) {
                EXPECT_TRUE(fs::is_directory(base + "/Brand/Name"));
            }
            if (whole_folder && !taken) {
                EXPECT_TRUE(fs::is_directory(base + "/Brand"));
            }
            // The twin is opened again so that its inside can be seen. "Name" must be there only
            // if the twin was taken for "Brand/Name"; a refused twin must have been left
            // untouched. Place 1 is left out because the test put "Name" there itself.
            if (folder_like && !found_inside) {
                standing.Open();
                EXPECT_EQ(fs::exists(inside), taken && !whole_folder) << inside;
            }
        }
    }
}

TEST(PathLayer, FoldersAreListedInNameOrder) {
    TempFolder folder;
    for (const char* name : {"b", "C", "a", "\xE3\x82\xBD"})
        WriteBytes(folder.path() / name, name);
    std::filesystem::create_directories(folder.path() / "dir");
    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const plat::FolderEntry& entry : plat::ListFolder(folder.str())) {
        names.push_back(entry.name);
        folders.push_back(entry.is_folder);
    }
    // The order is by byte value and not by alphabet: "C" (0x43) comes before "a" (0x61), and the
    // Shift-JIS name, starting with 0x83, comes last. That name was made in UTF-8 and is returned
    // in the engine's encoding.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b", "dir", "\x83\x5C"}));
    EXPECT_EQ(folders, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_TRUE(plat::ListFolder(folder.str() + "/none").empty());
}

// A folder that could not be listed is told from an empty one: missing, a file, one the test
// environment refuses (as a folder that can be entered but not read), and any folder while the
// process has no descriptor left. A refused folder is not looked into for another letter case
// either.
TEST(PathLayer, AListingThatFailsIsNoEmptyFolder) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "empty");
    WriteBytes(folder.path() / "full/Name.txt", "x");
    WriteBytes(folder.path() / "file", "x");
    // An empty result alone does not tell success from failure; callers have to look at complete.
    const plat::FolderListing empty = plat::ListFolder(folder.str() + "/empty");
    EXPECT_TRUE(empty.complete);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(plat::ListFolder(folder.str() + "/none").complete);
    EXPECT_FALSE(plat::ListFolder(folder.str() + "/file").complete);
    const std::string full = folder.str() + "/full";
    EXPECT_TRUE(plat::ListFolder(full).complete);
    {
        Environment env;
        // The variable holds a list of folders separated by colons. The one that matters stands
        // second, so the whole list has to be read.
        env.Set("Q2_UNLISTABLE_FOLDERS", folder.str() + "/elsewhere:" + full);
        const plat::FolderListing refused = plat::ListFolder(full);
        EXPECT_FALSE(refused.complete);
        EXPECT_TRUE(refused.empty());
        EXPECT_FALSE(plat::ListFolderNoFollow(full).complete);
        EXPECT_TRUE(plat::ListFolder(folder.str() + "/empty").complete) << "only those named";
        // "Name.txt" is there, but without a listing it cannot be matched, so the given spelling
        // comes back unchanged. After the block the same call finds it again.
        EXPECT_EQ(plat::NativePath(full + "/name.txt"), full + "/name.txt");
        EXPECT_EQ(plat::NativePath(full + "/Name.txt"), full + "/Name.txt");
    }
    EXPECT_EQ(plat::NativePath(full + "/name.txt"), full + "/Name.txt");
    // Starts as true so that only the listing itself can make the check below pass. The result is
    // carried out of the block and checked once descriptors are free again.
    bool complete = true;
    {
        testsupport::DescriptorsUsedUp used_up;
        // If descriptors were still left, the listing could succeed and the test would show
        // nothing, so it stops here.
        ASSERT_TRUE(used_up.Exhausted());
        complete = plat::ListFolder(full).complete;
    }
    EXPECT_FALSE(complete);
}

// Entries say what they are without following a link; a listing that must not follow a link
// in the folder's own place fails on one.
TEST(PathLayer, ListingsTellLinksFromWhatTheyPointTo) {
    TempFolder folder;
    WriteBytes(folder.path() / "in/f", "x");
    std::filesystem::create_directories(folder.path() / "in/d");
    std::filesystem::create_directory_symlink(folder.path() / "in/d", folder.path() / "in/ld");
    std::filesystem::create_symlink(folder.path() / "in/f", folder.path() / "in/lf");
    // "in/gone" is never made, so "lx" is a link that points to nothing.
    std::filesystem::create_symlink(folder.path() / "in/gone", folder.path() / "in/lx");
    struct Seen {
        bool is_folder, is_link, is_file;
        bool operator==(const Seen&) const = default;
    };
    std::vector<std::pair<std::string, Seen>> seen;
    for (const plat::FolderEntry& e : plat::ListFolder(folder.str() + "/in"))
        seen.emplace_back(e.name, Seen{e.is_folder, e.is_link, e.is_file});
    // A link to a folder has both is_folder and is_link set, while a link to a file has only
    // is_link. Code that must stay inside a tree therefore has to test is_link as well before it
    // enters an entry marked as a folder.
    const std::vector<std::pair<std::string, Seen>> expected = {
        {"d", {true, false, false}},  {"f", {false, false, true}},  {"ld", {true, true, false}},
        {"lf", {false, true, false}}, {"lx", {false, true, false}},
    };
    EXPECT_EQ(seen, expected);
    std::filesystem::create_directory_symlink(folder.path() / "in", folder.path() / "link");
    EXPECT_TRUE(plat::ListFolder(folder.str() + "/link").complete);
    const plat::FolderListing through = plat::ListFolderNoFollow(folder.str() + "/link");
    EXPECT_FALSE(through.complete);
    EXPECT_TRUE(through.empty());
    EXPECT_TRUE(plat::ListFolderNoFollow(folder.str() + "/in").complete);

    plat::FileInfo info;
    // Unlike a listing entry, this call reports a link to a folder as a link only, with is_folder
    // unset.
    ASSERT_EQ(plat::StatPathNoFollow(folder.str() + "/link", &info), 1);
    EXPECT_TRUE(info.is_link);
    EXPECT_FALSE(info.is_folder);
    ASSERT_EQ(plat::StatPathNoFollow(folder.str() + "/in/F", &info), 1);
    EXPECT_TRUE(info.is_file);
    EXPECT_FALSE(info.is_link);
    EXPECT_EQ(plat::StatPathNoFollow(folder.str() + "/in/none", &info), 0);
    // A path that runs through a regular file counts as not there, the same answer as for a
    // missing name.
    EXPECT_EQ(plat::StatPathNoFollow(folder.str() + "/in/f/under", &info), 0);
}

// An open that does not follow a link says why it failed, so that a file which may be whole is
// not taken for a missing or a damaged one.
TEST(PathLayer, OpeningWithoutFollowingALinkSaysWhyItFailed) {
    TempFolder folder;
    WriteBytes(folder.path() / "f", "abc");
    std::filesystem::create_symlink(folder.path() / "f", folder.path() / "lf");
    ASSERT_EQ(mkfifo((folder.str() + "/pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool opens;
        plat::OpenRefusal why;
    };
    // "F" shows that names are still matched in any letter case when links are not followed. A
    // link, a FIFO and a folder share one reason, and a path below a regular file counts as
    // missing.
    const Case cases[] = {
        {"f", true, plat::OpenRefusal::None},
        {"F", true, plat::OpenRefusal::None},
        {"lf", false, plat::OpenRefusal::NotAFile},
        {"pipe", false, plat::OpenRefusal::NotAFile},
        {".", false, plat::OpenRefusal::NotAFile},
        {"none", false, plat::OpenRefusal::Missing},
        {"f/under", false, plat::OpenRefusal::Missing},
    };
    for (const Case& c : cases) {
        // Starts as Unknown, so a successful open must itself set the reason to None.
        plat::OpenRefusal why = plat::OpenRefusal::Unknown;
        plat::FileStream* stream = plat::OpenFileReadNoFollow(folder.str() + "/" + c.name, &why);
        EXPECT_EQ(stream != nullptr, c.opens) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        if (stream)
            plat::CloseStream(stream);
    }
    plat::FileStream* followed = plat::OpenFileRead(folder.str() + "/lf");
    EXPECT_NE(followed, nullptr) << "the other open follows";
    plat::CloseStream(followed);
    // Starts as None, so the Unknown expected below has to come from the failed call. With no
    // descriptor left nothing can be said about the file, which is in fact whole.
    plat::OpenRefusal why = plat::OpenRefusal::None;
    plat::FileStream* stream = nullptr;
    {
        testsupport::DescriptorsUsedUp used_up;
        ASSERT_TRUE(used_up.Exhausted());
        stream = plat::OpenFileReadNoFollow(folder.str() + "/f", &why);
    }
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(why, plat::OpenRefusal::Unknown);
}

// A folder of any depth goes whole; a link inside goes and what it points to stays; a link in
// the tree's own place goes alone.
TEST(PathLayer, RemoveTreeRemovesAnyDepthAndNeverFollowsALink) {
    TempFolder folder;
    WriteBytes(folder.path() / "outside/canary", "keep");
    for (int depth : {100, 1000}) {
        SCOPED_TRACE(depth);
        std::filesystem::path bottom = folder.path() / "tree";
        for (int i = 0; i < depth; ++i) {
            bottom /= "d";
            // Puts a file in at every tenth level, so folders holding both a file and a subfolder
            // have to be emptied on the way.
            if (i % 10 == 0)
                WriteBytes(bottom / "file", "x");
        }
        // The last file stands above the bottom: for depth 100 it is written at i = 90, in the
        // 91st folder, and this call makes the nine below it.
        std::filesystem::create_directories(bottom);
        // The link sits at the deepest point and leads out of the tree; following it would delete
        // the canary checked below.
        std::filesystem::create_directory_symlink(folder.path() / "outside", bottom / "out");
        EXPECT_EQ(plat::RemoveTree(folder.str() + "/tree"), 1);
        // symlink_status does not follow links, so even a link left dangling at this place would
        // count as existing.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "tree")));
        EXPECT_EQ(ReadBytes(folder.path() / "outside/canary"), "keep");
    }
    std::filesystem::create_directory_symlink(folder.path() / "outside", folder.path() / "link");
    EXPECT_EQ(plat::RemoveTree(folder.str() + "/link"), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "link")));
    EXPECT_EQ(ReadBytes(folder.path() / "outside/canary"), "keep");
    // A tree that is not there counts as removed.
    EXPECT_EQ(plat::RemoveTree(folder.str() + "/none"), 1);
}

// A listed file is removed by the name the listing found, never under another letter case, and
// a link or a folder standing there is left.
TEST(PathLayer, RemoveListedFileTakesTheListedFileOnly) {
    TempFolder folder;
    WriteBytes(folder.path() / "x_0001.qmf", "picture");
    WriteBytes(folder.path() / "outside", "keep");
    std::filesystem::create_symlink(folder.path() / "outside", folder.path() / "link");
    std::filesystem::create_directories(folder.path() / "sub");
    // An entry built by hand, with a name no listing returned. Most calls here would match it to
    // "x_0001.qmf", but this one must not, and it still reports success because nothing stands at
    // that exact path.
    plat::FolderEntry other_case{"X_0001.QMF", folder.str() + "/X_0001.QMF"};
    EXPECT_EQ(plat::RemoveListedFile(other_case), 1) << "nothing stands under that name";
    EXPECT_EQ(ReadBytes(folder.path() / "x_0001.qmf"), "picture");
    // "outside" is a regular file in the same folder, so it is removed here along with the
    // picture; the link and the folder must give 0.
    for (const plat::FolderEntry& entry : plat::ListFolder(folder.str()))
        EXPECT_EQ(plat::RemoveListedFile(entry), entry.is_file ? 1 : 0) << entry.name;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x_0001.qmf"));
    // The link's target has been removed by the loop, so the check asks about the link itself and
    // does not follow it.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "link"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "sub"));
}

// Whatever stands at a path is moved, a link as itself, and only to a free name.
TEST(PathLayer, MoveAsideTakesOnlyAFreeName) {
    TempFolder folder;
    WriteBytes(folder.path() / "tree/d/f", "x");
    WriteBytes(folder.path() / "taken", "keep");
    // A taken name gives 0, and neither side changes: the file keeps its bytes and the tree is
    // still there for the next move.
    EXPECT_EQ(plat::MoveAside(folder.str() + "/tree", folder.str() + "/taken"), 0);
    EXPECT_EQ(ReadBytes(folder.path() / "taken"), "keep");
    EXPECT_EQ(plat::MoveAside(folder.str() + "/tree", folder.str() + "/aside"), 1);
    EXPECT_EQ(ReadBytes(folder.path() / "aside/d/f"), "x");
    std::filesystem::create_directory_symlink(folder.path() / "aside", folder.path() / "link");
    EXPECT_EQ(plat::MoveAside(folder.str() + "/link", folder.str() + "/moved"), 1);
    // The link was renamed and not its target, so "aside" still holds its files under the old
    // name.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "moved"));
    EXPECT_EQ(ReadBytes(folder.path() / "aside/d/f"), "x");
}

TEST(PathLayer, SafeWriteReplacesWholeFilesAndKeepsModes) {
    TempFolder folder;
    const std::string file = folder.str() + "/out.bin";
    ASSERT_EQ(plat::WriteWholeFile(file, "first", 5), 1);
    // Sets a mode that the second write has to carry over to the replaced file.
    chmod(file.c_str(), 0640);
    ASSERT_EQ(plat::WriteWholeFile(file, "second!", 7), 1);
    EXPECT_EQ(ReadBytes(file), "second!");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string back;
    ASSERT_EQ(plat::ReadWholeFile(file, back), 1);
    EXPECT_EQ(back, "second!");
    // A missing parent folder is not made by a write; the call fails instead.
    EXPECT_EQ(plat::WriteWholeFile(folder.str() + "/missing/x", "x", 1), 0);
    EXPECT_EQ(plat::WriteWholeFile(folder.str(), "x", 1), 0) << "a folder is not replaced";
    // After two successful and two refused writes the folder holds "out.bin" alone, so no
    // temporary file stays behind in it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Every name the folder can hold can be written, although the temporary name it is written
// under is longer; a folder in the file's place is reported as such.
TEST(PathLayer, SafeWriteTakesTheLongestNamesAndSaysWhyAFolderIsRefused) {
    TempFolder folder;
    // Names given as the engine gives them (Shift-JIS) and as they stand on disk (UTF-8).
    std::string sjis, utf8;
    // 84 characters take 168 bytes in Shift-JIS but 252 in UTF-8, so the length that counts is the
    // one after conversion.
    for (int i = 0; i < 84; ++i) {
        sjis += "\x82\xA0"; // あ
        utf8 += "\xE3\x81\x82";
    }
    const std::string ascii(255, 'n');
    // The sizes on disk are 255, 252 and 1 + 252 + 2 = 255 bytes, against the usual limit of 255
    // per name. The leading "x" shifts the three-byte characters by one, so a name shortened at a
    // fixed byte would meet them at another point than in the second case.
    const std::pair<std::string, std::string> names[] = {
        {ascii, ascii}, {sjis, utf8}, {"x" + sjis + "yz", "x" + utf8 + "yz"}};
    for (const auto& [given, stored] : names) {
        SCOPED_TRACE(stored.size());
        ASSERT_LE(stored.size(), 255u);
        const std::string file = folder.str() + "/" + given;
        ASSERT_EQ(plat::WriteWholeFile(file, "long", 4), 1) << std::strerror(errno);
        EXPECT_EQ(ReadBytes(folder.path() / stored), "long");
        // The second write replaces a file that already exists under the long name, which the
        // first one did not have to do.
        ASSERT_EQ(plat::WriteWholeFile(file, "longer", 6), 1);
        EXPECT_EQ(ReadBytes(folder.path() / stored), "longer");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              3)
        << "no temporary file is left";
    std::filesystem::create_directory(folder.path() / "sub");
    // Cleared first, so that EISDIR can only come from the call below.
    errno = 0;
    EXPECT_EQ(plat::OpenFileWrite(folder.str() + "/sub"), nullptr);
    EXPECT_EQ(errno, EISDIR);
}

TEST(PathLayer, OnlyRegularFilesOpenForReading) {
    TempFolder folder;
    const std::string fifo = folder.str() + "/pipe";
    // No writer ever opens this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(plat::OpenFileRead(fifo), nullptr) << "a FIFO neither blocks nor opens";
    EXPECT_EQ(plat::OpenFileRead(folder.str()), nullptr);
    EXPECT_EQ(plat::OpenFileRead("/dev/zero"), nullptr);
    WriteBytes(folder.path() / "f", "abc");
    plat::FileStream* stream = plat::OpenFileRead(folder.str() + "/F");
    ASSERT_NE(stream, nullptr);
    char buffer[4] = {};
    // Four bytes are asked for and three exist, so the count returned is what was really read. The
    // size is asked for afterwards and must not depend on the read position.
    EXPECT_EQ(plat::ReadStream(stream, buffer, 1, 4), 3u);
    EXPECT_EQ(plat::StreamSize(stream), 3);
    EXPECT_EQ(plat::CloseStream(stream), 0);
}

TEST(PathLayer, StatRemoveAndMakeFolders) {
    TempFolder folder;
    CurrentFolder current(folder.path());
    // Makes four levels at once; the trailing backslash adds no further folder.
    ASSERT_EQ(plat::MakeFolders("Save\\Brand\\Game\\1.0\\"), 1);
    // The first four parts match the existing folders in another letter case, so only "common" is
    // made, inside "Save".
    ASSERT_EQ(plat::MakeFolders("save/brand/game/1.0/common"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Save/Brand/Game/1.0/common"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save"));
    WriteBytes(folder.path() / "Save/f.txt", "12345");
    plat::FileInfo info;
    ASSERT_EQ(plat::StatPath("SAVE/F.TXT", &info), 1);
    EXPECT_EQ(info.size, 5);
    EXPECT_FALSE(info.is_folder);
    ASSERT_EQ(plat::StatPath("save", &info), 1);
    EXPECT_TRUE(info.is_folder);
    EXPECT_EQ(plat::RemoveFile("save"), 0) << "folders are not removed";
    EXPECT_EQ(plat::RemoveFile("save/F.txt"), 1);
    EXPECT_EQ(plat::StatPath("save/f.txt", nullptr), 0);
    WriteBytes(folder.path() / "plainfile", "x");
    // The file holds the exact name "plainfile", so no folder of that spelling can be made beside
    // it and the call fails.
    EXPECT_EQ(plat::MakeFolders("plainfile/sub"), 0);
}

TEST(ShellFolders, ApplicationDataFollowsXdgDataHome) {
    Environment env;
    std::string out;
    env.Set("HOME", "/home/player");
    // The trailing slash is dropped from the result, so callers can append "/name" to it.
    env.Set("XDG_DATA_HOME", "/data/place/");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/data/place");
    // Only an absolute value counts; a relative one is treated like an unset variable and the
    // folder under HOME is used.
    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/player/.local/share");
    env.Clear("XDG_DATA_HOME");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/player/.local/share");
    env.Set("HOME", "/home/\xE3\x82\xBD");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/\x83\x5C/.local/share") << "engine text is Shift-JIS";
}

// Three sources are tried in order: the variable XDG_DOCUMENTS_DIR, the entry of that name in
// user-dirs.dirs, and then "Documents" under HOME. The test starts from the last and adds the
// stronger ones step by step.
TEST(ShellFolders, DocumentsFromEnvironmentUserDirsOrDefault) {
    Environment env;
    TempFolder config;
    std::string out;
    env.Set("HOME", "/home/player");
    // Points at an empty folder, so the user-dirs.dirs of whoever runs the test cannot affect the
    // result.
    env.Set("XDG_CONFIG_HOME", config.str());
    env.Clear("XDG_DOCUMENTS_DIR");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/home/player/Documents");
    // The comment and the desktop entry have to be passed over, and $HOME inside the quotes is
    // replaced by the value set above.
    WriteBytes(
        config.path() / "user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/home/player/Papers");
    // An absolute path is taken as it stands. The new content must show at once, so the result of
    // the earlier call may not be kept.
    WriteBytes(config.path() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/srv/docs");
    // The file still names "/srv/docs", so this shows that the variable wins over it.
    env.Set("XDG_DOCUMENTS_DIR", "/env/docs");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/env/docs");
}

} // namespace
