// The checksum repair the Ogg fuzz target's mutator makes, judged by libogg itself: a page whose
// bytes were changed is refused for its checksum until the repair, and read afterwards; a file
// whose pages are whole stays byte for byte; a page cut short by the end of the data is left.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/ogg_page_checksums.h"
#include "tests/support/program_runner.h"

namespace {

struct Pages {
    int read = 0;    // pages libogg read whole
    int refused = 0; // times it passed over bytes (a checksum that did not match, or no page)
};

Pages ReadPages(const std::vector<uint8_t>& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    Pages pages;
    ogg_page page;
    for (int found; (found = ogg_sync_pageout(&sync, &page)) != 0;)
        (found > 0 ? pages.read : pages.refused) += 1;
    ogg_sync_clear(&sync);
    return pages;
}

// Where each page of the file starts and how long it is, as its header says.
std::vector<std::pair<size_t, size_t>> PageSpans(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = 0; at + oggpages::PageHeaderSize <= bytes.size();) {
        const size_t segments = bytes[at + 26];
        size_t length = oggpages::PageHeaderSize + segments;
        for (size_t i = 0; i < segments; ++i)
            length += bytes[at + oggpages::PageHeaderSize + i];
        spans.emplace_back(at, length);
        at += length;
    }
    return spans;
}

std::vector<std::string> Seeds() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(std::string(Q2_SOURCE_DIR) +
                                                             "/tests/data/fuzz/fuzz_sound_ogg"))
        out.push_back(e.path().string());
    return out;
}

} // namespace

TEST(OggPageChecksums, AChangedPageIsReadAgainOnceRepairedAndAWholeFileStaysAsItIs) {
    const std::vector<std::string> seeds = Seeds();
    ASSERT_FALSE(seeds.empty());
    for (const std::string& seed : seeds) {
        SCOPED_TRACE(seed);
        const std::string text = testsupport::ReadFile(seed);
        const std::vector<uint8_t> whole(text.begin(), text.end());
        const Pages before = ReadPages(whole);
        ASSERT_GE(before.read, 2);
        ASSERT_EQ(before.refused, 0);

        std::vector<uint8_t> repaired = whole;
        oggpages::RepairPageChecksums(repaired.data(), repaired.size());
        EXPECT_EQ(repaired, whole) << "every checksum was right already";

        // One byte of every page's body changed (a body byte, or its last header byte where it
        // has none): each page is refused until the repair.
        std::vector<uint8_t> changed = whole;
        const auto spans = PageSpans(whole);
        ASSERT_EQ(spans.size(), static_cast<size_t>(before.read));
        for (const auto& [at, length] : spans)
            changed[at + length - 1] ^= 0x5A;
        const Pages damaged = ReadPages(changed);
        EXPECT_EQ(damaged.read, 0);
        EXPECT_GT(damaged.refused, 0);
        oggpages::RepairPageChecksums(changed.data(), changed.size());
        const Pages after = ReadPages(changed);
        EXPECT_EQ(after.read, before.read);
        EXPECT_EQ(after.refused, 0);

        // The last page cut short keeps its bytes; the pages before it are repaired.
        std::vector<uint8_t> cut(changed.begin(), changed.end() - 1);
        for (const auto& [at, length] : spans)
            cut[std::min(at + length - 1, cut.size() - 1)] ^= 0x5A;
        const std::vector<uint8_t> cut_before = cut;
        oggpages::RepairPageChecksums(cut.data(), cut.size());
        const size_t last = spans.back().first;
        EXPECT_TRUE(std::equal(cut.begin() + static_cast<long>(last), cut.end(),
                               cut_before.begin() + static_cast<long>(last)));
        EXPECT_EQ(ReadPages(cut).read, before.read - 1);
    }
}
