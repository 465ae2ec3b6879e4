// Keys handed from a typing thread to a frame thread through the pending flag: every key
// reaches the matcher once, in order, while both run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tests/typing/typing_support.h"
#include "typing/typing_round.h"

namespace {

using namespace q2;

// Runs the handover on two real threads: a typist offers 33 keys (eleven keys, three times over)
// while this thread decides frames on the same round. The round is the shared state, and its
// pending flag lets in one key at a time. Typed and correct counts that both equal the key total,
// with no miss, show that no key was lost, doubled or reordered.
TEST(TypingHandover, KeysTypedWhileFramesRunAreEachMatchedOnce) {
    auto table = typing_test::Sorted({"ka,か", "ki,き", "ku,く", "shi,し", "nn,ん"});
    const std::vector<int32_t> text = typing_test::Codes("かきくしんかきくしんかきくしん");
    const std::string keys = "kakikushinnkakikushinnkakikushinn";
    auto round = std::make_unique<TypingRound>();
    ResetTypingRound(round.get());
    BeginTypingRound(round.get(), static_cast<int32_t>(text.size()));

    std::atomic<bool> typing{true};
    int typed = 0;
    std::thread typist([&] {
        for (char key : keys) {
            // A refused key is offered again until a frame has judged the one before it; moving on
            // would drop it.
            while (OfferTypingKey(round.get(), static_cast<unsigned char>(key), 0, 0) !=
                   TypingKeyTaken)
                std::this_thread::yield();
            ++typed;
        }
        typing = false;
    });
    int correct = 0;
    int miss = 0;
    int enable = 1;
    while (enable || typing.load()) {
        const TypingFrame f = DecideTypingFrame(round.get(), *table, text.data(),
                                                static_cast<int32_t>(text.size()), enable);
        correct += f.CorrectAdded;
        miss += f.MissAdded;
        if (f.EndRound)
            enable = 0;
        std::this_thread::yield();
    }
    // typed is a plain int written by the typist, so it is read only after the join.
    typist.join();
    EXPECT_EQ(typed, static_cast<int>(keys.size()));
    EXPECT_EQ(correct, static_cast<int>(keys.size()));
    EXPECT_EQ(miss, 0);
    EXPECT_EQ(round->CurrentGlyph, static_cast<int32_t>(text.size()));
}

} // namespace
