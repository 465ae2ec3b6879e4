#pragma once
// Journals that no save wrote, beside a whole slot 1: lines that reach out of the images folder
// or name another slot's files, journals that cannot be read at all, and journals a save could
// have written that name the slot's own picture. Canary files stand where the lines point
// (outside the save folder, inside it, and another slot's picture); the slot's staged files
// hold garbage, so a journal taken for a commit would put it in place.
//
// And crafted save folders beside the same slot: links where folders of the save belong, with
// canary files behind them; folders that cannot be listed; a slot folder away for one start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/program_runner.h"

namespace journal_cases {

namespace fs = std::filesystem;

enum class Kind {
    Text,              // a file holding the text
    Folder,            // a folder holding a file and a link to the far canary's folder
    LinkToDevZero,     // a link to /dev/zero
    Fifo,              // a FIFO nobody writes to
    LinkToOutsideFile, // a link to a file outside the save folder holding the text
    SparseAfterText,   // the text followed by 64 MiB of zero bytes that take no disk
    DeepFolder,        // folders nested 100 deep, a file and a link to the far canary's folder
                       // at the bottom
};

// What stands under the slot's and the common file's staged names beside the journal.
enum class Staged {
    Garbage, // files that are no containers
    Nothing,
};

struct Case {
    const char* what;
    Kind kind;
    // "{far}": twenty "../" and the far canary's absolute path; "{abs}": that path itself;
    // "{own}": the name of the slot's own cached picture; "{OWN}": that name in upper case.
    const char* text;
    Staged staged = Staged::Garbage;
};

// clang-format off
const Case kCases[] = {
    {"a commit reaching beside the save folder", Kind::Text, "commit\n../../victim.txt\n"},
    {"a commit reaching anywhere through twenty ../", Kind::Text, "commit\n{far}\n"},
    {"a commit reaching out with backslashes", Kind::Text, "commit\n..\\..\\victim.txt\n"},
    {"a commit naming an absolute path", Kind::Text, "commit\n{abs}\n"},
    {"a commit naming a file of the save folder", Kind::Text, "commit\n../notes.txt\n"},
    {"a commit naming another slot's file", Kind::Text, "commit\n../0002/script.qmf\n"},
    {"a commit naming another slot's picture", Kind::Text, "commit\n00001234_0002.qmf\n"},
    {"a commit naming a picture in a sub-folder", Kind::Text, "commit\nsub/00001234_0001.qmf\n"},
    {"a commit naming a picture without a name", Kind::Text, "commit\n_0001.qmf\n"},
    {"a commit naming a picture with ..", Kind::Text, "commit\n.._0001.qmf\n"},
    {"a commit with the own picture, then a line out", Kind::Text,
     "commit\n{own}\n../../victim.txt\n"},
    {"a writing journal reaching out", Kind::Text, "writing\n../../victim.txt\n"},
    {"a writing journal naming another slot's picture", Kind::Text,
     "writing\n00001234_0002.qmf\n"},
    {"an empty journal", Kind::Text, ""},
    {"garbage", Kind::Text, "\x89PNG\r\n\x1a\n\xff\xfe"},
    {"a cut word", Kind::Text, "comm"},
    {"a commit with CR LF", Kind::Text, "commit\r\n"},
    {"a commit without its line end", Kind::Text, "commit"},
    {"a commit with an empty line", Kind::Text, "commit\n\n"},
    {"a writing journal with CR LF", Kind::Text, "writing\r\n{own}\r\n"},
    {"another word", Kind::Text, "committed\n"},
    {"a folder", Kind::Folder, ""},
    {"a link to /dev/zero", Kind::LinkToDevZero, ""},
    {"a FIFO", Kind::Fifo, ""},
    {"a link to a file outside", Kind::LinkToOutsideFile, "commit\n../../victim.txt\n"},
    {"a commit followed by 64 MiB of zeros", Kind::SparseAfterText, "commit\n"},
    {"a link to a whole commit journal outside", Kind::LinkToOutsideFile, "commit\n"},
    {"a folder nested 100 levels deep", Kind::DeepFolder, ""},
    // What a save writes, beside a slot it did not write: none of it may cost the slot its
    // picture.
    {"a writing journal without names", Kind::Text, "writing\n"},
    {"a writing journal without names, nothing staged", Kind::Text, "writing\n", Staged::Nothing},
    {"a writing journal naming the slot's picture", Kind::Text, "writing\n{own}\n"},
    {"a writing journal naming the slot's picture in upper case", Kind::Text, "writing\n{OWN}\n"},
    {"a commit naming the slot's picture", Kind::Text, "commit\n{own}\n"},
    {"a commit naming the slot's picture, nothing staged", Kind::Text, "commit\n{own}\n",
     Staged::Nothing},
    {"a commit without names, nothing staged", Kind::Text, "commit\n", Staged::Nothing},
};
// clang-format on

// The canary files of a save folder and what each holds.
struct Canaries {
    std::vector<std::pair<std::string, std::string>> files;
};

inline std::string Parent(const std::string& save) {
    return fs::path(save).parent_path().string();
}

inline std::string FarCanary(const std::string& save) {
    return fs::weakly_canonical(Parent(save) + "/far/victim.txt").string();
}

// Writes the canaries; those inside the save folder become part of its tree.
inline Canaries MakeCanaries(const std::string& save) {
    Canaries c;
    c.files = {{Parent(save) + "/victim.txt", "beside the save folder"},
               {Parent(save) + "/far/victim.txt", "far away"},
               {save + "/notes.txt", "in the save folder"},
               {save + "/0002/script.qmf", "another slot"},
               {save + "/images/00001234_0002.qmf", "another slot's picture"}};
    for (const auto& [path, bytes] : c.files)
        testsupport::WriteFile(path, bytes);
    return c;
}

inline void ExpectCanaries(const Canaries& c) {
    for (const auto& [path, bytes] : c.files) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(testsupport::ReadFile(path), bytes) << path;
    }
}

inline std::string JournalOf(const std::string& save) {
    return save + "/.0001.journal";
}

// Puts the case's journal beside slot 1, whose own picture is `own`, and garbage in the slot's
// and the common file's staged places.
inline void PlaceJournal(const std::string& save, const Case& c, const std::string& own) {
    std::string text = c.text;
    auto put = [&](const std::string& key, const std::string& value) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), value);
    };
    std::string far;
    for (int i = 0; i < 20; ++i)
        far += "../";
    put("{far}", far + FarCanary(save).substr(1));
    put("{abs}", FarCanary(save));
    put("{own}", own);
    std::string upper = own;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    put("{OWN}", upper);
    if (c.staged == Staged::Garbage) {
        testsupport::WriteFile(save + "/0001/.script.qmf.new", "staged garbage");
        testsupport::WriteFile(save + "/common/.val.qmf.new", "staged garbage");
    }
    const std::string journal = JournalOf(save);
    switch (c.kind) {
    case Kind::Text:
        testsupport::WriteFile(journal, text);
        break;
    case Kind::Folder:
        testsupport::WriteFile(journal + "/inside/commit", "commit\n");
        fs::create_directory_symlink(Parent(save) + "/far", journal + "/far");
        break;
    case Kind::LinkToDevZero:
        fs::create_symlink("/dev/zero", journal);
        break;
    case Kind::Fifo:
        ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
        break;
    case Kind::LinkToOutsideFile:
        testsupport::WriteFile(Parent(save) + "/outside-journal", text);
        fs::create_symlink(Parent(save) + "/outside-journal", journal);
        break;
    case Kind::SparseAfterText:
        testsupport::WriteFile(journal, text);
        fs::resize_file(journal, 64u << 20);
        break;
    case Kind::DeepFolder: {
        std::string bottom = journal;
        for (int i = 0; i < 100; ++i)
            bottom += "/d";
        testsupport::WriteFile(bottom + "/commit", "commit\n");
        fs::create_directory_symlink(Parent(save) + "/far", bottom + "/far");
        break;
    }
    }
}

// Nothing stands in the journal's place, not even a link (whose file stays), and no staged file
// is left.
inline void ExpectJournalGone(const std::string& save, const Case& c) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(JournalOf(save))));
    if (c.kind == Kind::LinkToOutsideFile) {
        EXPECT_EQ(testsupport::ReadFile(Parent(save) + "/outside-journal"), c.text);
    }
    EXPECT_FALSE(fs::exists(save + "/0001/.script.qmf.new"));
    EXPECT_FALSE(fs::exists(save + "/common/.val.qmf.new"));
}

// The names of slot 1's cached pictures in the images folder.
inline std::vector<std::string> SlotOnePictures(const std::string& save) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(save + "/images")) {
        const std::string name = e.path().filename().string();
        if (name.size() > 9 && name.compare(name.size() - 9, 9, "_0001.qmf") == 0)
            out.push_back(name);
    }
    return out;
}

// Crafted save folders beside the whole slot 1.
enum class Setup {
    SlotFolderLink,   // "0003" a link to a folder of slot files without a script, elsewhere
    ImagesLink,       // "images" a link to a folder elsewhere holding the pictures (slot 1's
                      // among them), another slot's picture and a temporary file
    CommonLink,       // "common" a link to a folder elsewhere holding the common and a staged file
    SlotUnlistable,   // slot 1's folder can be entered but not listed; notes and a temporary
                      // file in it
    SaveUnlistable,   // the save folder itself cannot be listed; a temporary file in it
    ImagesUnlistable, // "images" cannot be listed; a temporary file in it
    SlotAway,         // slot 1's folder moved aside for one start, then back
};

struct FolderCase {
    const char* what;
    Setup setup;
    bool counts;           // slot 1 is offered for a load and loaded (its common file is its own)
    bool saves;            // a save over slot 1 succeeds afterwards
    bool old_picture_kept; // and leaves its old picture, which it could not list to remove
};

// clang-format off
const FolderCase kFolderCases[] = {
    {"a slot folder that is a link", Setup::SlotFolderLink, true, true, false},
    {"an images folder that is a link", Setup::ImagesLink, true, false, false},
    {"a common folder that is a link", Setup::CommonLink, false, false, false},
    {"a slot folder that cannot be listed", Setup::SlotUnlistable, true, true, false},
    {"a save folder that cannot be listed", Setup::SaveUnlistable, true, true, false},
    {"an images folder that cannot be listed", Setup::ImagesUnlistable, true, true, true},
    {"a slot folder away for one start", Setup::SlotAway, true, true, false},
};
// clang-format on

// What a crafted folder put where, for the checks and for putting things back.
struct Placed {
    std::string link;                                              // the link, or empty
    std::vector<std::pair<std::string, std::string>> behind_links; // files and their bytes
    std::string unlistable; // the value for Q2_UNLISTABLE_FOLDERS, or empty
    std::string away;       // where the slot folder is while away, or empty
};

inline std::string Outside(const std::string& save) {
    return Parent(save) + "/outside";
}

inline std::string AwayFolder(const std::string& save) {
    return Parent(save) + "/away-0001";
}

// Moves the folder's files to a folder elsewhere, adds `more` there and leaves a link to it
// in the folder's place; gives every file behind the link with its bytes.
inline std::vector<std::pair<std::string, std::string>>
LinkElsewhere(const std::string& folder, const std::string& elsewhere,
              const std::vector<std::pair<std::string, std::string>>& more) {
    fs::create_directories(elsewhere);
    if (fs::exists(folder)) {
        for (const auto& e : fs::directory_iterator(folder))
            fs::rename(e.path(), elsewhere + "/" + e.path().filename().string());
        fs::remove(folder);
    }
    for (const auto& [name, bytes] : more)
        testsupport::WriteFile(elsewhere + "/" + name, bytes);
    fs::create_directory_symlink(elsewhere, folder);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::directory_iterator(elsewhere))
        files.emplace_back(e.path().string(), testsupport::ReadFile(e.path().string()));
    return files;
}

inline Placed PlaceFolderCase(const std::string& save, const FolderCase& c) {
    Placed p;
    fs::remove_all(Outside(save));
    switch (c.setup) {
    case Setup::SlotFolderLink:
        p.link = save + "/0003";
        p.behind_links = LinkElsewhere(p.link, Outside(save) + "/slot",
                                       {{"thum.qmf", "thumbnail"},
                                        {"val.qmf", "values"},
                                        {"frames.qmf", "frames"},
                                        {"bklg.qmf", "backlog"},
                                        {".x.new", "staged"},
                                        {"notes.txt", "notes"}});
        break;
    case Setup::ImagesLink:
        p.link = save + "/images";
        p.behind_links = LinkElsewhere(p.link, Outside(save) + "/images",
                                       {{"q_0005.qmf", "another slot's picture"},
                                        {".w_0001.qmf.tmp-ABCDEF", "a temporary file"}});
        break;
    case Setup::CommonLink:
        p.link = save + "/common";
        p.behind_links =
            LinkElsewhere(p.link, Outside(save) + "/common", {{".s.qmf.new", "a staged file"}});
        break;
    case Setup::SlotUnlistable:
        testsupport::WriteFile(save + "/0001/notes.txt", "notes");
        testsupport::WriteFile(save + "/0001/.thum.qmf.tmp-ABCDEF", "a temporary file");
        p.unlistable = save + "/0001";
        break;
    case Setup::SaveUnlistable:
        testsupport::WriteFile(save + "/..0002.journal.tmp-ABCDEF", "a temporary file");
        p.unlistable = save;
        break;
    case Setup::ImagesUnlistable:
        testsupport::WriteFile(save + "/images/.x_0001.qmf.tmp-ABCDEF", "a temporary file");
        p.unlistable = save + "/images";
        break;
    case Setup::SlotAway:
        p.away = AwayFolder(save);
        break;
    }
    return p;
}

// For the slot folder away for one start: moves it aside, and back.
inline void SetSlotAside(const std::string& save, const Placed& p) {
    if (!p.away.empty())
        fs::rename(save + "/0001", p.away);
}

inline void BringSlotBack(const std::string& save, const Placed& p) {
    if (!p.away.empty() && fs::exists(p.away))
        fs::rename(p.away, save + "/0001");
}

// Every file behind a link, byte for byte, and the links still standing.
inline void ExpectBehindLinks(const Placed& p) {
    if (!p.link.empty()) {
        EXPECT_TRUE(fs::is_symlink(p.link)) << p.link;
    }
    for (const auto& [path, bytes] : p.behind_links) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(testsupport::ReadFile(path), bytes) << path;
    }
}

} // namespace journal_cases
