#pragma once
// The game's picture as the player sees it: Tessaloom runs on an X server of the test's own, a
// start script shows something and says so with a debugmessage marker, and the game window's
// 800x600 content is read back from the X server as BGRA pixels.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/program_runner.h"

struct _XDisplay;

namespace testsupport {

// Pixels B, G, R, A in memory: one little-endian word 0xAARRGGBB each, rows packed.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool Empty() const { return pixels.empty(); }
    // The word at (x, y); 0 outside the picture.
    uint32_t At(int x, int y) const;
};

// Whether the demo's button centred at (x, y) shows its hover look: under the pointer its frame
// and label turn yellow.
bool ShowsButtonHover(const Picture& p, int x, int y);

// An Xvfb of the test's own (one 24-bit screen), so no other test's window can cover the game's
// and tests may run side by side. The server ends with the object.
class PrivateXServer {
  public:
    explicit PrivateXServer(int width = 1024, int height = 768);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool Started() const { return !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

  private:
    int pid_ = -1;
    std::string display_;
};

// Reads the content of the mapped top-level window of the given size from the display (the
// first one found when several are mapped). False with a reason when there is none.
bool ReadWindowPicture(const std::string& display, int width, int height, Picture& picture,
                       std::string& error);

// The window's content (of the given size) on an open display; false with a reason when it
// cannot be read.
bool ReadXWindow(_XDisplay* display, unsigned long window, int width, int height, Picture& picture,
                 std::string& error);

// Whether a read-back already shows what the test waits for.
using PictureReady = std::function<bool(const Picture&)>;

struct ShownScene {
    bool markerSeen = false;  // the marker line came on stderr in time
    bool pictureRead = false; // the window was found and read back
    bool ready = false;       // the last picture satisfied the ready test and was steady
    Picture picture;          // the last picture read
    bool firstReady = false;  // the first stage's picture was seen before the script went on
    Picture firstPicture;     // the last picture read in the first stage
    std::string err;          // the program's stderr up to the moment it was stopped
    std::string failure;      // why a step failed, for the test's message
};

struct SceneRunOptions {
    std::string marker = "SHOWN";   // waits for "Debug Information: <marker>" on stderr
    PictureReady ready;             // none: any picture that stays the same between reads
    int timeoutMs = AsLongAsItRuns; // for the start and the marker
    int pictureTimeoutMs = AsLongAsItRuns; // for the picture once the marker came
    // A first stage, for a script that changes a picture it has shown: once its marker comes,
    // the window is read until firstReady holds (steady), and only then goOn runs, which lets
    // the script go on. An empty marker: no first stage.
    std::string firstMarker;
    PictureReady firstReady;
    std::function<void()> goOn;
};

// Runs Tessaloom in the game folder on a private X server (the real SDL window, message boxes
// as stderr lines), passes the first stage if there is one, waits for the marker (by default as
// long as the program runs: its start can take long on a busy machine), then reads the window
// back until the picture is ready and two reads in a row are equal (by default for as long as the
// program runs), and stops the program.
ShownScene ShowScene(const GameFolder& game, const SceneRunOptions& options = {});

// Writes the start script (script/start.txt) after a comment line: the text's LF line ends
// become CR LF.
void WriteStartScript(const GameFolder& game, const std::string& text);

} // namespace testsupport
