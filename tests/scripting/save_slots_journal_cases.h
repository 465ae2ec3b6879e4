#pragma once
// Journals that no save wrote, beside a whole slot 1: lines that reach out of the images folder
// or name another slot's files, and journals that cannot be read at all. Canary files stand
// where the lines point (outside the save folder, inside it, and another slot's picture); the
// slot's staged files hold garbage, so a journal taken for a commit would put it in place.
#include <gtest/gtest.h>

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
};

struct Case {
    const char* what;
    Kind kind;
    // "{far}": twenty "../" and the far canary's absolute path; "{abs}": that path itself;
    // "{own}": the name of the slot's own cached picture.
    const char* text;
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
    testsupport::WriteFile(save + "/0001/.script.qmf.new", "staged garbage");
    testsupport::WriteFile(save + "/common/.val.qmf.new", "staged garbage");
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

} // namespace journal_cases
