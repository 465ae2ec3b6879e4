// The demo game played through on the real Tessaloom program, as a player plays it: the title,
// the configuration screen with its text-speed bar moved (the title music plays on under it), the
// title's buttons fading out with its picture, the first line revealed at that speed, a click
// that reads on while a line still speaks, Space hiding and showing the message, the menu's
// 選択肢へ戻る greyed before the first choice, Esc on the save screen asking there (and no
// question later), the configuration screen's スキップ skipping the unread story up to the
// choice and ending there, the backlog and the menu opened and closed there, a save with one
// quick click, quitting through the close screen; then a fresh run that finds the text speed
// kept, loads the save from the title under a loading picture that fades in on black, finds Ctrl
// skipping nothing unread after the choice, types both rounds key by key in romaji (with Esc in
// the first one: a question, answered いいえ, and the round goes on), hears the story's music
// again at the first result, saves into slot 2 after it and loads that slot, finds Ctrl skipping
// nothing of the second round's result, never shown, plays on to the ending and back to the
// title, starts the story with a click during the title's wave, and quits again. The program
// runs on an X server of the test's own and gets its input through XTest; the test watches the
// window's picture to know where the game is, and compares the picture at each stable point (a
// screen that waits for a choice) with its golden. SDL's disk audio driver records the mixer's
// output to a file, which tells the test whether music plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"
#include "tests/support/x_screen.h"

namespace {

using testsupport::Picture;

// A request on a window that has gone (the game ended or crashed) is an error the test reports
// through its checks, not a reason for Xlib to end the test.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

constexpr int Width = 800;
constexpr int Height = 600;
// Goldens are compared with a small tolerance for the glyph edges of the text.
constexpr int GoldenTolerance = 6;

struct Rgb {
    int r, g, b;
};

Rgb ColourAt(const Picture& p, int x, int y) {
    const uint32_t c = p.At(x, y);
    return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
            static_cast<int>(c & 0xFF)};
}

bool Near(const Picture& p, int x, int y, Rgb want, int tolerance = 6) {
    const Rgb c = ColourAt(p, x, y);
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

// Pixels of bright ink (white text, white frames) inside the rectangle.
int InkIn(const Picture& p, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = ColourAt(p, x, y);
            if (c.r > 200 && c.g > 200 && c.b > 200)
                ++ink;
        }
    return ink;
}

// Pixels of white or yellow (a button's frame and label, in its usual or its hover look).
int BrightIn(const Picture& p, int x0, int y0, int x1, int y1) {
    int bright = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = ColourAt(p, x, y);
            if (c.r > 200 && c.g > 200)
                ++bright;
        }
    return bright;
}

// The first row of each background, as tools/make_demo_assets.sh draws it: the top colour of
// its gradient, where nothing else is drawn.
constexpr Rgb TitleTop{0x10, 0x18, 0x48};  // cg/bg/title.png at x 400
constexpr Rgb StreetTop{0xff, 0xb0, 0x70}; // cg/bg/street.png
constexpr Rgb RoomTop{0xf3, 0xe2, 0xc0};   // cg/bg/room.png
constexpr Rgb RoomFloor{0x8a, 0x5a, 0x30}; // its floor, below the message window
// The faces of the two characters (cg/chara/*.png) where they stand in the room.
constexpr Rgb AoiSkin{0xff, 0xe0, 0xc8};   // at 600, 240
constexpr Rgb RenSkin{0xf8, 0xd8, 0xb8};   // at 200, 240
constexpr Rgb TypingTop{0x0c, 0x20, 0x30}; // cg/bg/typing.png at x 50

// Where the game is, by what its window shows.
struct Screen {
    const char* name;
    std::function<bool(const Picture&)> shows;
};

// Each screen is told by what stays the same while the pointer is over its buttons (a button's
// hover look changes its colours), so that a click that only hovered does not count as taken.
// The title: its name in light letters (the wave has died down once the picture stays still).
const Screen Title{"the title", [](const Picture& p) {
                       return Near(p, 400, 2, TitleTop) && InkIn(p, 250, 60, 550, 130) > 500 &&
                              BrightIn(p, 80, 300, 320, 348) > 200 &&
                              BrightIn(p, 80, 495, 320, 543) > 200;
                   }};
// The title while its picture still settles out of the wave, its buttons already shown: the wave
// bends the picture's edge away from the window's, so that black shows on many rows there.
const Screen TitleInWave{"the title in its wave", [](const Picture& p) {
                             int black = 0;
                             for (int y = 0; y < Height; ++y) {
                                 const Rgb c = ColourAt(p, 1, y);
                                 if (c.r < 10 && c.g < 10 && c.b < 10)
                                     ++black;
                             }
                             return black > 100 && black < Height - 100 &&
                                    BrightIn(p, 80, 300, 320, 348) > 200 &&
                                    BrightIn(p, 80, 495, 320, 543) > 200;
                         }};
// The street with the two choice buttons: their green fill over the evening sky.
const Screen Choice{"the choice", [](const Picture& p) {
                        const Rgb a = ColourAt(p, 505, 224);
                        const Rgb b = ColourAt(p, 505, 294);
                        return Near(p, 400, 2, StreetTop) && a.g > a.r + 20 && b.g > b.r + 20;
                    }};
// A typing round: its label and the light ground of the text to type, unshaded.
const Screen Round{"a typing round", [](const Picture& p) {
                       return Near(p, 50, 2, TypingTop) && InkIn(p, 40, 250, 760, 330) > 20000 &&
                              InkIn(p, 40, 40, 400, 72) > 50;
                   }};
// A round's result: its counts and the つぎへ button (it comes once Aoi's word is said).
const Screen Result{"a round's result", [](const Picture& p) {
                        return Near(p, 50, 2, TypingTop) && InkIn(p, 240, 210, 580, 360) > 150 &&
                               BrightIn(p, 280, 370, 520, 418) > 200;
                    }};
// A round's result panel with its head けっか, the round's light ground gone: the moment the
// result's counts begin.
const Screen ResultPanel{"a round's result panel", [](const Picture& p) {
                             return Near(p, 50, 2, TypingTop) &&
                                    InkIn(p, 340, 140, 460, 190) > 200 &&
                                    InkIn(p, 40, 250, 190, 330) < 100;
                         }};
// Aoi's word after the first round, over the street, shown whole.
const Screen WordAfterRound{"Aoi's word after the first round", [](const Picture& p) {
                                return Near(p, 400, 2, StreetTop) &&
                                       InkIn(p, 50, 470, 750, 530) > 200;
                            }};
// The ending: おしまい in the middle. Its letters come with the first part of the circle rule, so
// the clicks that read on stop before the ending's own wait for a click begins.
const Screen Ending{"the ending",
                    [](const Picture& p) { return InkIn(p, 300, 300, 500, 360) > 100; }};
// The close question (the close screen, or the story's own question during a round).
const Screen CloseScreen{"the close question", [](const Picture& p) {
                             // Its words in the box, and the shade over what lies beside the box
                             // (a round's light ground there would show through unshaded).
                             return InkIn(p, 180, 215, 620, 260) > 100 &&
                                    InkIn(p, 40, 262, 170, 330) < 500;
                         }};

// The room's first line, the narration, shown whole: the last glyphs of its one line are there,
// and nobody has come in yet.
const Screen FirstLine{"the first line shown whole", [](const Picture& p) {
                           return Near(p, 400, 2, RoomTop) && !Near(p, 600, 240, AoiSkin) &&
                                  InkIn(p, 330, 468, 405, 500) > 40;
                       }};
// Aoi's first line, a voiced one, shown whole (the end of its second row is there); Ren is not in
// the room yet.
const Screen AoiLine{"Aoi's first line shown whole", [](const Picture& p) {
                         return Near(p, 400, 2, RoomTop) && Near(p, 600, 240, AoiSkin) &&
                                !Near(p, 200, 240, RenSkin) && InkIn(p, 430, 495, 540, 522) > 40;
                     }};
// Ren's first line: Ren has come in, the message window stands over the floor with its text.
const Screen RenLine{"Ren's first line", [](const Picture& p) {
                         return Near(p, 400, 2, RoomTop) && Near(p, 200, 240, RenSkin) &&
                                ColourAt(p, 400, 560).r < 80 && InkIn(p, 50, 470, 750, 530) > 200;
                     }};
// The same with the window and the text hidden: the floor shows where the window stood, and
// between the two characters no letter is left.
const Screen HiddenText{"the room with the message hidden", [](const Picture& p) {
                            return Near(p, 400, 2, RoomTop) && Near(p, 200, 240, RenSkin) &&
                                   Near(p, 400, 560, RoomFloor) &&
                                   InkIn(p, 330, 470, 470, 530) == 0;
                        }};

// The save and the load screen: the system background and the grid of six slots, each a dark
// frame with its thumbnail or the empty picture (cg/sys/noimage.png, #303848) inside.
constexpr Rgb SystemTop{0x20, 0x30, 0x40}; // cg/bg/system.png
constexpr Rgb NoImage{0x30, 0x38, 0x48};
const Screen SlotScreen{"a save or load screen", [](const Picture& p) {
                            return Near(p, 400, 2, SystemTop) &&
                                   BrightIn(p, 280, 480, 520, 528) > 200;
                        }};
// The configuration screen: the system background, its labelled bars and its もどる button.
const Screen ConfigScreen{"the configuration screen", [](const Picture& p) {
                              return Near(p, 400, 2, SystemTop) &&
                                     InkIn(p, 80, 150, 280, 180) > 100 &&
                                     BrightIn(p, 510, 510, 750, 558) > 200;
                          }};

// The left edge of the text-speed bar's knob (cg/sys/knob.png, near white, over the row above
// the track at y 164); -1 when it is not found.
int TextSpeedKnobX(const Picture& p) {
    for (int x = 290; x < 730; ++x) {
        const Rgb c = ColourAt(p, x, 158);
        if (c.r > 225 && c.g > 225 && c.b > 225)
            return x;
    }
    return -1;
}

// The loudness (RMS of the 16-bit samples) of the last 300 ms the mixer played, as SDL's disk
// audio driver wrote them to the file (signed 16-bit stereo at 44100 Hz, the device's format).
double RecentLoudness(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    constexpr std::streamoff Span = 44100 * 4 * 3 / 10;
    if (size < Span)
        return 0;
    std::vector<int16_t> samples(Span / 2);
    in.seekg((size - Span) / 4 * 4);
    in.read(reinterpret_cast<char*>(samples.data()), Span);
    double sum = 0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The backlog screen: its dark shade over the story and its もどる button in the corner.
const Screen BacklogScreen{"the backlog", [](const Picture& p) {
                               const Rgb top = ColourAt(p, 400, 2);
                               return top.r < 80 && top.g < 80 &&
                                      BrightIn(p, 20, 545, 260, 593) > 200;
                           }};

// The menu: its セーブ and もどる entries, in their usual or their hover look.
const Screen MenuScreen{"the menu", [](const Picture& p) {
                            return BrightIn(p, 280, 110, 520, 158) > 200 &&
                                   BrightIn(p, 280, 430, 520, 478) > 200;
                        }};

// Pixels of a middle grey (a part drawn as unavailable: grey frame and label).
int GreyIn(const Picture& p, int x0, int y0, int x1, int y1) {
    int grey = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = ColourAt(p, x, y);
            if (c.r >= 100 && c.r <= 175 && std::abs(c.r - c.g) <= 12 && std::abs(c.g - c.b) <= 12)
                ++grey;
        }
    return grey;
}

// The menu's 選択肢へ戻る entry (280, 290 to 520, 338): shown bright, or greyed as unavailable.
bool BackToChoiceAvailable(const Picture& p) {
    return BrightIn(p, 280, 290, 520, 338) > 200;
}
bool BackToChoiceGreyed(const Picture& p) {
    return BrightIn(p, 280, 290, 520, 338) == 0 && GreyIn(p, 280, 290, 520, 338) > 200;
}

// The brightest pixel (mean of its channels) inside the rectangle.
int LevelIn(const Picture& p, int x0, int y0, int x1, int y1) {
    int level = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Rgb c = ColourAt(p, x, y);
            level = std::max(level, (c.r + c.g + c.b) / 3);
        }
    return level;
}

// Slot 1's number (No.1) drawn on the save or load screen.
const Screen SlotOneShown{"slot 1", [](const Picture& p) {
                              return Near(p, 400, 2, SystemTop) &&
                                     BrightIn(p, 170, 190, 265, 220) > 20;
                          }};

// The loading picture (cg/sys/load/loading.png, 220 x 60 at 550, 440): the light pixels of its
// frame and words, more of them as it fades in.
int LoadingPictureInk(const Picture& p) {
    int ink = 0;
    for (int y = 442; y < 498; ++y)
        for (int x = 552; x < 768; ++x) {
            const Rgb c = ColourAt(p, x, y);
            if (std::min({c.r, c.g, c.b}) > 100)
                ++ink;
        }
    return ink;
}

// One read of a round's result: when it was taken (ms after Ctrl went down) and the ink of its
// counts and of Aoi's word.
struct ResultRead {
    long long at;
    int counts;
    int word;
};

// When the first and the last read that showed the text in part were taken (more ink than a
// tenth of the last read's and less than nine tenths); -1 when none did. A text skipped goes from
// nothing to whole at once.
struct PartlyShown {
    long long first = -1;
    long long last = -1;
};
PartlyShown PartlyShownIn(const std::vector<ResultRead>& reads, int ResultRead::*text) {
    PartlyShown shown;
    if (reads.empty())
        return shown;
    const int whole = reads.back().*text;
    for (const ResultRead& read : reads) {
        const int ink = read.*text;
        if (ink * 10 > whole && ink * 10 < whole * 9) {
            if (shown.first < 0)
                shown.first = read.at;
            shown.last = read.at;
        }
    }
    return shown;
}

// What the reads of a load showed while the loading picture was there.
struct LoadSeen {
    int pictureReads = 0;   // reads that showed the loading picture
    int lastInk = 0;        // how much of it the last of them showed
    int fadingIn = 0;       // of those, reads with more of it than the read before
    int overLoadScreen = 0; // of those, reads where the load screen or its もどる still stood
    Picture firstOver;      // the first of those
    bool gone = false;      // the picture was seen and has gone again
};

// Slot n's thumbnail square (100 x 75 at +10, +17 of the slot) shows the empty picture: its
// corners, away from the picture's words, hold its flat colour.
bool SlotIsEmpty(const Picture& p, int n) {
    const int x = 50 + (n - 1) % 3 * 240 + 10;
    const int y = 150 + (n - 1) / 3 * 140 + 17;
    return Near(p, x + 3, y + 3, NoImage) && Near(p, x + 96, y + 71, NoImage);
}

// Whether the pictures are the same, every R, G and B byte within the tolerance.
bool SameWithin(const Picture& a, const Picture& b, int tolerance) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>(a.At(x, y) >> shift & 0xFF) -
                              static_cast<int>(b.At(x, y) >> shift & 0xFF);
                if (d > tolerance || d < -tolerance)
                    return false;
            }
    return true;
}

// Plays the game in the window of a running program. Its waits for what the game is to show last
// as long as the program runs.
class DemoPlay {
  public:
    DemoPlay(testsupport::XInput& x, std::string display, unsigned long window,
             testsupport::RunningProgram& program)
        : x_(x), display_(std::move(display)), window_(window), program_(program) {}

    bool Read(Picture& picture) {
        std::string error;
        return testsupport::ReadWindowPicture(display_, Width, Height, picture, error);
    }

    // Waits until the screen shows and stays the same for a few reads; with clickY set, clicks
    // at (400, clickY) between reads to read on (where no button lies).
    ::testing::AssertionResult WaitFor(const Screen& screen, Picture& shown, int clickY = -1) {
        Picture previous;
        int steady = 0;
        const long long start = testsupport::NowMs();
        long long nextClick = testsupport::NowMs() + 450;
        const bool reached = program_.WaitUntil(
            [&] {
                Picture p;
                if (Read(p) && screen.shows(p)) {
                    steady = !previous.Empty() && previous.pixels == p.pixels ? steady + 1 : 0;
                    previous = p;
                    return steady >= 3;
                }
                steady = 0;
                previous = Picture{};
                if (clickY >= 0 && testsupport::NowMs() >= nextClick) {
                    Click(400, clickY);
                    nextClick = testsupport::NowMs() + 450;
                }
                return false;
            },
            testsupport::AsLongAsItRuns, 120);
        if (reached) {
            shown = previous;
            std::fprintf(stderr, "[demo] %s after %lld ms\n", screen.name,
                         testsupport::NowMs() - start);
            return ::testing::AssertionSuccess();
        }
        Picture last;
        Read(last);
        if (!last.Empty())
            testsupport::WritePng(std::string(Q2_BINARY_DIR) + "/golden-actual/demo-last.png",
                                  last);
        return ::testing::AssertionFailure()
               << "the game did not reach " << screen.name << " (last picture: demo-last.png); "
               << program_.Report();
    }

    // Reads the window as fast as it can be read until it shows the screen once; the moment
    // matters here, not a steady picture.
    ::testing::AssertionResult Catch(const Screen& screen) {
        const long long start = testsupport::NowMs();
        if (program_.WaitUntil(
                [&] {
                    Picture p;
                    return Read(p) && screen.shows(p);
                },
                testsupport::AsLongAsItRuns, 10)) {
            std::fprintf(stderr, "[demo] caught %s after %lld ms\n", screen.name,
                         testsupport::NowMs() - start);
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the game never showed " << screen.name << "; " << program_.Report();
    }

    // No picture read over the next milliseconds shows the screen.
    ::testing::AssertionResult Avoids(const Screen& screen, int ms) {
        for (const long long end = testsupport::NowMs() + ms; testsupport::NowMs() < end;) {
            Picture p;
            if (Read(p) && screen.shows(p)) {
                testsupport::WritePng(std::string(Q2_BINARY_DIR) + "/golden-actual/demo-last.png",
                                      p);
                return ::testing::AssertionFailure()
                       << "the game showed " << screen.name << " (picture: demo-last.png)";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::testing::AssertionSuccess();
    }

    // A press and release at (x, y) of the game window, with the window focused as a player's
    // window manager would keep it (Xvfb has none).
    void Click(int x, int y) {
        PointAt(x, y);
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
    }

    // Presses at (x, y), moves the pointer to (toX, y) in small steps as a hand drags, releases.
    void Drag(int x, int y, int toX) {
        PointAt(x, y);
        x_.Press(1);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            x_.MoveTo(window_, x + (toX - x) * i / steps, y);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        x_.Release(1);
    }

    // Every picture read shows the screen, over the next milliseconds.
    ::testing::AssertionResult Holds(const Screen& screen, int ms) {
        for (const long long end = testsupport::NowMs() + ms; testsupport::NowMs() < end;) {
            Picture p;
            if (!Read(p) || !screen.shows(p)) {
                if (!p.Empty())
                    testsupport::WritePng(
                        std::string(Q2_BINARY_DIR) + "/golden-actual/demo-last.png", p);
                return ::testing::AssertionFailure()
                       << "the game left " << screen.name << " (picture: demo-last.png)";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::testing::AssertionSuccess();
    }

    // Hands every picture read, as fast as the window can be read, to watch until it says it has
    // seen what it waited for.
    ::testing::AssertionResult Watch(const std::function<bool(const Picture&)>& watch) {
        if (program_.WaitUntil(
                [&] {
                    Picture p;
                    return Read(p) && watch(p);
                },
                testsupport::AsLongAsItRuns, 5))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the pictures watched never showed the end; " << program_.Report();
    }

    // Moves onto the button at (x, y), waits until it shows its hover look (the game's select
    // is looking at the pointer, as a player sees), then clicks it once; the screen must be gone
    // soon after. With watch, every picture read from the click on, as fast as the window can be
    // read, goes to it until it says it has seen what it waited for.
    ::testing::AssertionResult Choose(const Screen& screen, int x, int y,
                                      const std::function<bool(const Picture&)>& watch = {}) {
        x_.Focus(window_);
        x_.MoveTo(window_, x - 4, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.MoveTo(window_, x, y);
        bool hovered = false;
        long long nextNudge = testsupport::NowMs() + 500;
        const long long refocusAt = testsupport::NowMs() + 3000;
        bool refocused = false;
        for (const long long end = testsupport::NowMs() + 10000;
             !hovered && testsupport::NowMs() < end;) {
            Picture p;
            hovered = Read(p) && testsupport::ShowsButtonHover(p, x, y);
            if (hovered)
                break;
            // Buttons answer only while the game window is the active one. A window that
            // missed its focus hears of it again.
            if (!refocused && testsupport::NowMs() >= refocusAt) {
                std::fprintf(stderr,
                             "[demo] no hover look at %d, %d on %s after 3 s; focus on %#lx, "
                             "window %#lx; focusing again\n",
                             x, y, screen.name, x_.FocusedWindow(), window_);
                x_.FocusAgain(window_);
                refocused = true;
            }
            // A button looks at the pointer when the pointer moves; one that came before the
            // screen's select was looking is taken up by the next move, as a player's hand
            // never keeps the mouse quite still.
            if (testsupport::NowMs() >= nextNudge) {
                x_.MoveTo(window_, x - 2, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                x_.MoveTo(window_, x, y);
                nextNudge = testsupport::NowMs() + 500;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Under a heavily loaded machine the hover look can stay away although the pointer is
        // over the button; a press still counts there (it enters and presses at once), so the
        // click goes ahead and the screen's change below decides.
        if (!hovered)
            std::fprintf(stderr, "[demo] no hover look at %d, %d on %s; clicking anyway\n", x, y,
                         screen.name);
        // One click, and the screen must go; a screen still wholly shown while the program runs
        // on lost the click (and meets the test's time limit).
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
        bool watched = !watch;
        const bool gone = program_.WaitUntil(
            [&] {
                // A window that cannot be read any more has gone with the screen (the game quit).
                Picture p;
                const bool read = Read(p);
                if (read && !watched)
                    watched = watch(p);
                return !read || !screen.shows(p);
            },
            testsupport::AsLongAsItRuns, watch ? 5 : 100);
        if (gone)
            return watched ? ::testing::AssertionSuccess() : Watch(watch);
        return ::testing::AssertionFailure() << "the click at " << x << ", " << y << " on "
                                             << screen.name << " was lost; " << program_.Report();
    }

    // The pointer away from every button, so no button shows its hover look in a golden.
    void Park() {
        x_.MoveTo(window_, 790, 590);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    // With the pointer parked, until the screen shows what its golden holds (a button's hover
    // look goes only once its select has seen the pointer leave, however long that takes), for
    // as long as the program runs; the picture last read is then expected to match the golden.
    // Fails only when the screen never shows. A picture that keeps differing is written beside
    // the goldens' failures once a while has passed, so that a run stopped at its time limit
    // still shows it.
    ::testing::AssertionResult ShowsGolden(const Screen& screen, Picture& shown,
                                           const std::string& golden) {
        Park();
        Picture want;
        const bool comparing =
            !testsupport::WritingGoldens() &&
            testsupport::ReadPng(
                std::string(Q2_SOURCE_DIR) + "/tests/data/goldens/" + golden + ".png", want);
        for (long long noteAt = testsupport::NowMs() + 20000; program_.Alive();) {
            const ::testing::AssertionResult seen = WaitFor(screen, shown);
            if (!seen)
                return seen;
            if (!comparing || SameWithin(shown, want, GoldenTolerance))
                break;
            if (noteAt > 0 && testsupport::NowMs() >= noteAt) {
                const std::string waiting =
                    std::string(Q2_BINARY_DIR) + "/golden-actual/" + golden + "-WAITING.png";
                testsupport::WritePng(waiting, shown);
                std::fprintf(stderr, "[demo] %s still differs from %s after 20 s: %s\n",
                             screen.name, golden.c_str(), waiting.c_str());
                noteAt = 0;
            }
        }
        EXPECT_TRUE(testsupport::MatchesGolden(shown, golden, GoldenTolerance));
        return ::testing::AssertionSuccess();
    }

    // Types the keys one at a time, slower than the round's frames take them (a key typed while
    // the last one is still pending is not taken). '\n' is Enter: a bomb.
    void Type(const std::string& keys) {
        x_.Focus(window_);
        for (char k : keys) {
            x_.TapKey(k == '\n'  ? std::string("Return")
                      : k == '.' ? std::string("period")
                                 : std::string(1, k));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }

    void Wheel(int notches) {
        x_.Focus(window_);
        x_.Wheel(notches);
    }

    void Key(const std::string& name) {
        x_.Focus(window_);
        x_.TapKey(name);
    }

    // A key held down (down) or let go.
    void HoldKey(const std::string& name, bool down) {
        x_.Focus(window_);
        x_.Key(name, down);
    }

    // The pointer to (x, y) without a click.
    void MoveTo(int x, int y) {
        x_.Focus(window_);
        x_.MoveTo(window_, x, y);
    }

    // A press and release where the pointer is, at once.
    void ClickHere() {
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
    }

  private:
    // The window focused and the pointer brought to (x, y) from just beside it: a button sees the
    // pointer come in before it sees a press.
    void PointAt(int x, int y) {
        x_.Focus(window_);
        x_.MoveTo(window_, x - 4, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        x_.MoveTo(window_, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    testsupport::XInput& x_;
    std::string display_;
    unsigned long window_;
    testsupport::RunningProgram& program_;
};

// The mixer's output of a run, written by SDL's disk audio driver into the game's runtime folder.
std::string AudioRecording(const testsupport::GameFolder& game) {
    return game.runtime + "/mixer.raw";
}

// The program's top-level window highest in the stacking order. The program also has a
// backdrop window of the same title and rectangle, kept under the game window; a window found
// first in the tree's bottom-to-top order can be that backdrop, which takes no input for the game.
unsigned long TopmostProgramWindow(int pid, unsigned long found) {
    testsupport::XScreen screen;
    const unsigned long top = screen.Ready() ? screen.TopmostOf(pid) : 0;
    return top ? top : found;
}

// The started program's top window once one shows, waited for while the program runs; 0 when it
// ended or hung first (its ErrSoFar() holds what it said meanwhile).
unsigned long ProgramWindow(testsupport::XInput& x, testsupport::RunningProgram& program) {
    if (!program.Started())
        return 0;
    const unsigned long found =
        x.WaitForProgramWindow(program, "Tessaloom", testsupport::AsLongAsItRuns);
    return found ? TopmostProgramWindow(program.Pid(), found) : 0;
}

// Why a start shows no window: it ended, or it runs on without one; and what it said.
std::string NoWindow(testsupport::RunningProgram& program) {
    return (program.Alive() ? "no window while the program ran on; it said:\n"
                            : "the program ended without a window; it said:\n") +
           program.ErrSoFar();
}

// One run of the program on the test's X server, in the game folder given; its window found.
struct GameRun {
    GameRun(testsupport::XInput& x, const std::string& display, const testsupport::GameFolder& game)
        : program([&] {
              testsupport::ProgramOptions options = testsupport::GameProgramOptions(game, 170000);
              options.environment.push_back("SDL_VIDEODRIVER=x11");
              options.environment.push_back("DISPLAY=" + display);
              options.environment.push_back("SDL_AUDIODRIVER=disk");
              options.environment.push_back("SDL_DISKAUDIOFILE=" + AudioRecording(game));
              return options;
          }()),
          window(ProgramWindow(x, program)), play(x, display, window, program) {}

    testsupport::RunningProgram program;
    unsigned long window;
    DemoPlay play;
};

// Esc opens the close screen; はい ends the game, which must end cleanly and quietly.
void QuitThroughTheCloseScreen(GameRun& run) {
    Picture shown;
    run.play.Key("Escape");
    ASSERT_TRUE(run.play.WaitFor(CloseScreen, shown));
    ASSERT_TRUE(run.play.Choose(CloseScreen, 400, 304));
    const testsupport::ProgramResult result = run.program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("Debug Information"), std::string::npos)
        << "the demo shows a debug message:\n"
        << result.err;
    EXPECT_EQ(result.err.find("lock order violation"), std::string::npos) << result.err;
}

// The save folder is named after System.ini's brand, name and version.
std::filesystem::path SaveFolder(const testsupport::GameFolder& game) {
    return std::filesystem::path(game.data) / "Tessaloom Works" / "Tessaloom" / "1.0";
}

// The game folder and its runtime and data folders go when the test ends, also when it fails.
struct GameFolderRemover {
    const testsupport::GameFolder& game;
    ~GameFolderRemover() {
        std::error_code error;
        for (const std::string& folder : {game.root, game.runtime, game.data})
            if (!folder.empty())
                std::filesystem::remove_all(folder, error);
    }
};

// Music is loud enough to be told from silence at the demo's volumes (about 3000).
constexpr double MusicLoudness = 1000;

TEST(DemoGame, PlaysToTheChoiceSavesQuitsThenLoadsInAFreshRunAndPlaysOnToTheEnding) {
    testsupport::PrivateXServer server;
    ASSERT_TRUE(server.Started()) << "no Xvfb";
    setenv("DISPLAY", server.Display().c_str(), 1);
    XSetErrorHandler(IgnoreXError);
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs XTest";
    const testsupport::GameFolder game = testsupport::MakeGameFolder("demo-play");
    const GameFolderRemover remover{game};
    Picture shown;
    int keptKnobX = -1;

    {
        GameRun first(x, server.Display(), game);
        ASSERT_TRUE(first.program.Started());
        ASSERT_NE(first.window, 0u) << NoWindow(first.program);
        DemoPlay& play = first.play;

        // The title.
        ASSERT_TRUE(play.WaitFor(Title, shown));
        ASSERT_TRUE(play.ShowsGolden(Title, shown, "demo-title"));

        // 設定: the configuration screen over the title music, which plays on.
        ASSERT_TRUE(play.Choose(Title, 200, 453));
        ASSERT_TRUE(play.WaitFor(ConfigScreen, shown)) << first.program.ErrSoFar();
        EXPECT_GT(RecentLoudness(AudioRecording(game)), MusicLoudness)
            << "no music under the configuration screen";

        // The text-speed bar's knob dragged to three quarters of the way towards fast.
        const int knobX = TextSpeedKnobX(shown);
        ASSERT_GE(knobX, 0) << "no text-speed knob";
        const int wantX = 300 + 396 * 3 / 4;
        play.Drag(knobX + 12, 168, wantX + 12);
        play.Park();
        ASSERT_TRUE(play.WaitFor(ConfigScreen, shown)) << first.program.ErrSoFar();
        keptKnobX = TextSpeedKnobX(shown);
        EXPECT_NEAR(keptKnobX, wantX, 30) << "the knob stayed at " << knobX;
        ASSERT_TRUE(play.Choose(ConfigScreen, 630, 534)); // もどる
        ASSERT_TRUE(play.WaitFor(Title, shown)) << first.program.ErrSoFar();

        // はじめから. The title's buttons fade out with its picture: halfway through, 終了 is
        // no brighter than the title's name. The film ends by itself; the first line then comes
        // at the speed set, whole within seconds and without a click.
        int nameHalfway = -1;
        int exitHalfway = -1;
        ASSERT_TRUE(play.Choose(Title, 200, 323, [&](const Picture& p) {
            const int name = LevelIn(p, 250, 60, 550, 130);
            if (name < 70 || name > 170)
                return false;
            nameHalfway = name;
            exitHalfway = LevelIn(p, 80, 495, 320, 543);
            return true;
        }));
        EXPECT_LE(exitHalfway, nameHalfway + 40)
            << "終了 stayed at " << exitHalfway << " while the title faded to " << nameHalfway;
        ASSERT_TRUE(play.WaitFor(FirstLine, shown)) << first.program.ErrSoFar();

        // A click reads on to Aoi's voiced line. A single click while her voice still speaks
        // reads on again, to Ren's line.
        play.Click(400, 150);
        ASSERT_TRUE(play.WaitFor(AoiLine, shown)) << first.program.ErrSoFar();
        play.Click(400, 150);
        ASSERT_TRUE(play.WaitFor(RenLine, shown)) << "a click on a speaking line did not read on";

        // Space hides the window and the message, Space again shows them.
        play.Key("space");
        ASSERT_TRUE(play.WaitFor(HiddenText, shown)) << first.program.ErrSoFar();
        play.Key("space");
        ASSERT_TRUE(play.WaitFor(RenLine, shown)) << first.program.ErrSoFar();

        // The menu before the first choice: 選択肢へ戻る stands greyed and a click on it keeps
        // the menu, as there is no choice to go back to yet; もどる goes back to the story.
        play.Key("m");
        ASSERT_TRUE(play.WaitFor(MenuScreen, shown)) << first.program.ErrSoFar();
        EXPECT_TRUE(BackToChoiceGreyed(shown)) << "選択肢へ戻る is not drawn as unavailable";
        play.Click(400, 313);
        EXPECT_TRUE(play.Holds(MenuScreen, 2000)) << "a click on 選択肢へ戻る closed the menu";
        ASSERT_TRUE(play.Choose(MenuScreen, 400, 454)); // もどる
        ASSERT_TRUE(play.WaitFor(RenLine, shown)) << first.program.ErrSoFar();

        // Esc on the save screen asks there and then, over the screen; いいえ keeps the screen,
        // もどる goes back to the story, and the click that reads on brings no question.
        play.Key("s");
        ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << first.program.ErrSoFar();
        play.Key("Escape");
        ASSERT_TRUE(play.WaitFor(CloseScreen, shown)) << "Esc on the save screen did not ask there";
        ASSERT_TRUE(play.Choose(CloseScreen, 400, 359)); // いいえ
        ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << first.program.ErrSoFar();
        ASSERT_TRUE(play.Choose(SlotScreen, 400, 504)); // もどる
        ASSERT_TRUE(play.WaitFor(RenLine, shown)) << first.program.ErrSoFar();
        play.Click(400, 150);
        EXPECT_TRUE(play.Avoids(CloseScreen, 3000)) << "the click after the save screen asked";

        // The configuration screen's スキップ: the story skips the rest of the room and the
        // street, never read before, by itself up to the choice (the stable point in the middle
        // of the story where the game is saved), where the skip ends: the wheel opens the
        // backlog there, and in the next run Ctrl does not skip the unread line after the choice.
        play.Key("c");
        ASSERT_TRUE(play.WaitFor(ConfigScreen, shown)) << first.program.ErrSoFar();
        ASSERT_TRUE(play.Choose(ConfigScreen, 430, 474)); // スキップ
        ASSERT_TRUE(play.WaitFor(Choice, shown)) << "スキップ did not skip on to the choice";
        ASSERT_TRUE(play.ShowsGolden(Choice, shown, "demo-choice"));

        // The wheel turned up opens the backlog; もどる closes it, back to the same choice.
        play.Wheel(1);
        ASSERT_TRUE(play.WaitFor(BacklogScreen, shown))
            << "no backlog at the choice (did the skip end there?)";
        ASSERT_TRUE(play.Choose(BacklogScreen, 140, 569));
        ASSERT_TRUE(play.WaitFor(Choice, shown)) << first.program.ErrSoFar();
        ASSERT_TRUE(play.ShowsGolden(Choice, shown, "demo-choice"));

        // The menu at the choice, which the game keeps for going back to: 選択肢へ戻る is there.
        play.Key("m");
        ASSERT_TRUE(play.WaitFor(MenuScreen, shown)) << first.program.ErrSoFar();
        EXPECT_TRUE(BackToChoiceAvailable(shown)) << "選択肢へ戻る is not shown at the choice";
        ASSERT_TRUE(play.Choose(MenuScreen, 400, 454)); // もどる
        ASSERT_TRUE(play.WaitFor(Choice, shown)) << first.program.ErrSoFar();

        // S opens the save screen; every slot is still empty.
        play.Key("s");
        ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << first.program.ErrSoFar();
        EXPECT_TRUE(SlotIsEmpty(shown, 1));
        ASSERT_TRUE(play.Choose(SlotScreen, 400, 504)); // もどる
        ASSERT_TRUE(play.WaitFor(Choice, shown)) << first.program.ErrSoFar();

        // S again, the pointer already where slot 1 comes: one click the moment slot 1 shows
        // saves there (a system screen is drawn first when its select waits for a choice).
        play.MoveTo(160, 205);
        play.Key("s");
        ASSERT_TRUE(play.Catch(SlotOneShown)) << first.program.ErrSoFar();
        play.ClickHere();

        // Back at the choice, the slot's files are in the save folder.
        ASSERT_TRUE(play.WaitFor(Choice, shown))
            << "the first click on slot 1 was lost " << first.program.ErrSoFar();
        const std::filesystem::path folder = SaveFolder(game);
        for (const char* file : {"0001/script.qmf", "0001/frames.qmf", "0001/bklg.qmf",
                                 "0001/val.qmf", "0001/thum.qmf", "common/val.qmf"}) {
            std::error_code error;
            EXPECT_GT(std::filesystem::file_size(folder / file, error), 0u)
                << file << " missing or empty in " << folder;
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "0002")) << "only slot 1 was saved";

        QuitThroughTheCloseScreen(first);
        if (HasFatalFailure())
            return;
    }

    GameRun second(x, server.Display(), game);
    ASSERT_TRUE(second.program.Started());
    ASSERT_NE(second.window, 0u) << NoWindow(second.program);
    DemoPlay& play = second.play;

    ASSERT_TRUE(play.WaitFor(Title, shown));
    // つづきから opens the load screen, where slot 1 shows the thumbnail of the saved street.
    ASSERT_TRUE(play.WaitFor(Title, shown));
    ASSERT_TRUE(play.Choose(Title, 200, 388));
    ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << second.program.ErrSoFar();
    EXPECT_FALSE(SlotIsEmpty(shown, 1));
    EXPECT_TRUE(SlotIsEmpty(shown, 2));

    // The load: the loading picture fades in on black, where the load screen and its もどる
    // stood a moment before, then fades out again.
    LoadSeen load;
    ASSERT_TRUE(play.Choose(SlotScreen, 160, 205, [&](const Picture& p) {
        const int ink = LoadingPictureInk(p);
        if (ink == 0) {
            load.gone = load.pictureReads > 0;
            return load.gone;
        }
        if (load.pictureReads > 0 && ink > load.lastInk)
            ++load.fadingIn;
        ++load.pictureReads;
        load.lastInk = ink;
        if (Near(p, 400, 2, SystemTop) || BrightIn(p, 280, 480, 520, 528) > 20) {
            if (load.overLoadScreen++ == 0)
                load.firstOver = p;
        }
        return false;
    }));
    if (load.overLoadScreen > 0)
        testsupport::WritePng(std::string(Q2_BINARY_DIR) + "/golden-actual/demo-loading.png",
                              load.firstOver);
    EXPECT_GT(load.fadingIn, 0) << "no read caught the loading picture fading in";
    EXPECT_EQ(load.overLoadScreen, 0)
        << "the loading picture faded in over the load screen (picture: demo-loading.png)";

    // The restored choice is the choice saved.
    ASSERT_TRUE(play.WaitFor(Choice, shown)) << second.program.ErrSoFar();
    ASSERT_TRUE(play.ShowsGolden(Choice, shown, "demo-choice"));
    ASSERT_TRUE(play.Choose(Choice, 400, 223)); // れんしゅうする

    // The line after the choice was never read, and the skip that スキップ began in the first
    // run ended at the choice: Ctrl held there skips nothing, and the round waits for a click.
    play.HoldKey("Control_L", true);
    EXPECT_TRUE(play.Avoids(Round, 4000)) << "Ctrl skipped the unread line after the choice";
    play.HoldKey("Control_L", false);

    // Round 1, さくらのはな: s a k u, then Esc: the usual question over the held round; いいえ
    // and the round goes on: r a, a wrong x, n o, then Enter uses the bomb. Eight hits, one miss,
    // nine keys counted (Enter is not), no bomb left: 8 × 100 / 9 = 88 %, and no praise.
    // (A round's own screen has the blinking caret: no golden.)
    ASSERT_TRUE(play.WaitFor(Round, shown, 150)) << second.program.ErrSoFar();
    play.Type("saku");
    play.Key("Escape");
    ASSERT_TRUE(play.WaitFor(CloseScreen, shown)) << second.program.ErrSoFar();
    ASSERT_TRUE(play.Choose(CloseScreen, 400, 359)); // いいえ
    ASSERT_TRUE(play.WaitFor(Round, shown)) << second.program.ErrSoFar();
    play.Type("raxno\n");
    ASSERT_TRUE(play.WaitFor(Result, shown)) << second.program.ErrSoFar();
    ASSERT_TRUE(play.ShowsGolden(Result, shown, "demo-result1"));
    // Aoi's word is over once つぎへ shows: what plays is the story's music, back after the round.
    EXPECT_GT(RecentLoudness(AudioRecording(game)), MusicLoudness)
        << "no music after the first round";
    ASSERT_TRUE(play.Choose(Result, 400, 394)); // つぎへ

    // Aoi's word after the round: the game saved into slot 2 and loaded from there, so that the
    // story is read again with the first round's result counted as read.
    ASSERT_TRUE(play.WaitFor(WordAfterRound, shown)) << second.program.ErrSoFar();
    play.Key("s");
    ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << second.program.ErrSoFar();
    ASSERT_TRUE(play.Choose(SlotScreen, 400, 205));
    ASSERT_TRUE(play.WaitFor(WordAfterRound, shown)) << second.program.ErrSoFar();
    play.Key("l");
    ASSERT_TRUE(play.WaitFor(SlotScreen, shown)) << second.program.ErrSoFar();
    EXPECT_FALSE(SlotIsEmpty(shown, 2));
    ASSERT_TRUE(play.Choose(SlotScreen, 400, 205));
    ASSERT_TRUE(play.WaitFor(WordAfterRound, shown)) << second.program.ErrSoFar();

    // Round 2, きょうはいっしょにがっこうへいこう。 typed whole without a miss: 26 keys, 100 %,
    // the bomb kept.
    ASSERT_TRUE(play.WaitFor(Round, shown, 150)) << second.program.ErrSoFar();
    play.Type("kyouhaisshonigakkouheikou.");
    // Its result was never shown: Ctrl held from the moment its panel comes skips none of it. Its
    // counts still come letter by letter well after the key went down, and Aoi's word on it after
    // them, up to つぎへ (a skip shows each whole within a frame or two).
    ASSERT_TRUE(play.Catch(ResultPanel)) << second.program.ErrSoFar();
    play.HoldKey("Control_L", true);
    const long long held = testsupport::NowMs();
    std::vector<ResultRead> reads;
    const bool resultShown =
        play.Watch([&](const Picture& p) {
            reads.push_back({testsupport::NowMs() - held, InkIn(p, 240, 210, 580, 360),
                             InkIn(p, 50, 460, 750, 530)});
            return Result.shows(p);
        });
    play.HoldKey("Control_L", false);
    ASSERT_TRUE(resultShown) << second.program.ErrSoFar();
    const PartlyShown counts = PartlyShownIn(reads, &ResultRead::counts);
    const PartlyShown word = PartlyShownIn(reads, &ResultRead::word);
    std::fprintf(stderr,
                 "[demo] the second result over %zu reads: its counts in part until %lld ms "
                 "after Ctrl, Aoi's word from %lld to %lld ms\n",
                 reads.size(), counts.last, word.first, word.last);
    EXPECT_GE(counts.last, 150) << "Ctrl skipped the second round's counts, never shown";
    EXPECT_GE(word.last - word.first, 150) << "Ctrl skipped Aoi's word on the second round";
    ASSERT_TRUE(play.WaitFor(Result, shown)) << second.program.ErrSoFar();
    ASSERT_TRUE(play.ShowsGolden(Result, shown, "demo-result2"));
    ASSERT_TRUE(play.Choose(Result, 400, 394));

    // The last lines and the ending, then back to the title.
    ASSERT_TRUE(play.WaitFor(Ending, shown, 150)) << second.program.ErrSoFar();
    EXPECT_TRUE(testsupport::MatchesGolden(shown, "demo-ending", GoldenTolerance));
    ASSERT_TRUE(play.WaitFor(Title, shown, 150));

    // The text speed set in the first run was kept for this one.
    ASSERT_TRUE(play.Choose(Title, 200, 453));
    ASSERT_TRUE(play.WaitFor(ConfigScreen, shown)) << second.program.ErrSoFar();
    EXPECT_NEAR(TextSpeedKnobX(shown), keptKnobX, 8) << "the text speed was not kept";
    ASSERT_TRUE(play.Choose(ConfigScreen, 630, 534));

    // The title comes back out of its wave. はじめから clicked while the wave still bends the
    // picture starts the story; the first line comes, and Esc there quits.
    ASSERT_TRUE(play.Catch(TitleInWave)) << second.program.ErrSoFar();
    const long long caught = testsupport::NowMs();
    play.Click(200, 323);
    std::fprintf(stderr, "[demo] はじめから clicked %lld ms into the title's wave\n",
                 testsupport::NowMs() - caught);
    ASSERT_TRUE(play.WaitFor(FirstLine, shown))
        << "a click during the title's wave did not start the story";

    // The story up to the first round has been read. Ctrl held from the first line skips to the
    // choice; held on, the click that takes the choice ends skip there, and the read line after
    // it is skipped all the same: the first round comes without a click. Esc there quits.
    play.HoldKey("Control_L", true);
    ASSERT_TRUE(play.WaitFor(Choice, shown)) << "held Ctrl did not skip to the choice";
    ASSERT_TRUE(play.Choose(Choice, 400, 223)); // れんしゅうする
    const bool skippedOn = play.WaitFor(Round, shown);
    play.HoldKey("Control_L", false);
    ASSERT_TRUE(skippedOn) << "the read line after the choice stood while Ctrl was held";

    QuitThroughTheCloseScreen(second);
}

} // namespace
