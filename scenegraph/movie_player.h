#pragma once
// A film played into a node: the player decodes on its own thread (platform/video) and holds the
// newest frame; the node's movie step converts it into the frame sprite's image on the render
// thread, at most once every 32 ms, and keeps the loop and end states.
#include <cstdint>

namespace plat {
struct VideoPlayer;
}

namespace q2 {

struct SceneNode;
struct Sprite;
struct MoviePlayer;
struct NodeCreateArgs;

// Player states.
inline constexpr int32_t MovieStopped = 0;
inline constexpr int32_t MoviePlaying = 1;
inline constexpr int32_t MoviePaused = 256;
inline constexpr int32_t MovieSuspended = 4096; // paused under a system screen

// Shortest time between two conversions of held frames.
inline constexpr uint32_t MovieConversionIntervalMs = 32;
// Media time units (100 ns) per millisecond.
inline constexpr int64_t MovieUnitsPerMs = 10000;

// The renderer side of a player: the held frame's source and the image it is converted into.
// The player's frame lock (inside plat::VideoPlayer) guards the conversion.
struct MovieRenderer {
    plat::VideoPlayer* Video;
    uint8_t* FramePixels; // the node's frame image, the target of the conversion
    uint8_t** FrameRows;
    int32_t FrameWidth; // the film's picture size
    int32_t FrameHeight;
    int32_t AlphaMode;
    uint64_t ConvertedSerial; // the held frame last converted
    int32_t NewFrame;         // set by every conversion, cleared by the movie step
};

using MoviePlayerSlot = int (*)(MoviePlayer* player);
using MoviePlayerSeekSlot = int (*)(MoviePlayer* player, int64_t mediaTime);
using MoviePlayerPositionSlot = int32_t (*)(MoviePlayer* player);
using MoviePlayerDestroySlot = int (*)(MoviePlayer** player);

struct MoviePlayer {
    SceneNode* Owner;
    int32_t State;
    int32_t Loop;      // non-zero: restart at the end
    int32_t AlphaMode; // non-zero: colour in the upper half of each frame, opacity in the lower
    uint32_t LastConversion;
    int64_t DurationMs;
    int64_t Position; // the film's time in media time (100 ns units), refreshed every frame
    MovieRenderer* GrabRenderer;
    Sprite* FrameSprite; // owned by the node
    MoviePlayerSlot Play;
    MoviePlayerSlot Stop;
    MoviePlayerSlot Pause;
    MoviePlayerSlot Resume;
    MoviePlayerSeekSlot Seek;
    MoviePlayerPositionSlot GetPosition;
    MoviePlayerDestroySlot Destroy;
};

// The clock of conversions and frame pacing (ms); plat::TimeMs unless replaced.
using MovieClockFn = uint32_t (*)();
extern MovieClockFn MovieClock;

// Opens the film: a name beginning with "file:" is the path after it, any other is read behind
// CurrentPath (data archives included). The player plays at once with its first frame already
// in the frame sprite's image (half the film's height in alpha mode). A negative loop or alpha
// flag takes the default, 0. Null when the film cannot be decoded or memory is short.
MoviePlayer* OpenMoviePlayer(const char* name, int32_t loop, int32_t alpha);
// The same over film bytes already read (copied).
MoviePlayer* OpenMoviePlayerFromBytes(const void* bytes, uint64_t size, int32_t loop,
                                      int32_t alpha);

// The slots' functions. Play: from the start, 1. Stop: back to the start and held, 1 (at once
// for a stopped player). Pause: only while playing, else 0. Resume: only while paused or
// suspended, else 0. Seek: to a media time, a playing film paused around it; 1 once the frame
// there is held. Position: the film's time in ms (its clock, not the stamp of the frame shown;
// its length once it has ended), 0 while the position is 0. Destroy: ends the decode thread,
// frees the player (not its frame sprite) and clears the pointer; 0 for null.
int MoviePlayerPlay(MoviePlayer* player);
int MoviePlayerStop(MoviePlayer* player);
int MoviePlayerPause(MoviePlayer* player);
int MoviePlayerResume(MoviePlayer* player);
int MoviePlayerSeek(MoviePlayer* player, int64_t mediaTime);
int32_t MoviePlayerPosition(MoviePlayer* player);
int DestroyMoviePlayer(MoviePlayer** player);

// Under a system screen: a playing film pauses and becomes suspended (1); anything else is left
// (0). After it, a suspended film resumes (1).
int SuspendMovieForOverlay(MoviePlayer* player);
int ResumeMovieAfterOverlay(MoviePlayer* player);

// Render thread: reads the position, converts the held frame (the film's first frame at once,
// any other 32 ms after the last conversion), and handles the end (loop back to the start, or
// stop).
void UpdateMovieFrame(MoviePlayer* player, MovieRenderer* renderer);
// Converts a held frame (top-down three-byte rows) into the renderer's frame image and sets
// NewFrame; nothing without pixels on either side.
void ConvertMovieFrame(const uint8_t* frame, int32_t pitch, MovieRenderer* renderer);

// A movie node at args.Path placed at the x and y texts, showing the player's frame sprite; it
// takes the player in every case (on a failure the player and its sprite are destroyed, and no
// node is left). 1 or 0.
int CreateMovieNode(MoviePlayer* player, const NodeCreateArgs& args);

// The movie step of a node: points the renderer at the frame sprite's image, updates the frame,
// goes idle once the player has stopped, and reports 1 (the node invalidated) after a new frame.
int StepMovie(SceneNode* node);

} // namespace q2
