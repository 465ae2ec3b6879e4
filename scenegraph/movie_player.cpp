/*
 * Plays a film into a node's sprite. Opening builds the player, renderer and sprite together and
 * starts the video, and CreateMovieNode then hands them to a node. From there StepMovie runs
 * UpdateMovieFrame, which copies the held frame into the sprite's picture and handles the end, and
 * then invalidates the node when a new picture arrived. The control functions change State along
 * with the video, and State decides whether an end is acted on and when the step goes idle. The
 * player frees its renderer and video, but the sprite belongs to the node.
 */
#include "scenegraph/movie_player.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/file_object.h"
#include "core/system_settings.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/video.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"

namespace q2 {

MovieClockFn MovieClock = plat::TimeMs;

namespace {

// Longest a seek waits for the decode thread to hold the frame at its target.
constexpr uint32_t MovieSeekTimeoutMs = 2000;

// Looks MovieClock up on every call, so a replaced clock also reaches videos that are already
// open.
uint32_t ReadMovieClock() {
    return MovieClock();
}

int DestroySlot(MoviePlayer** player) {
    return DestroyMoviePlayer(player);
}

// The video is closed before the renderer that holds its only pointer here is deleted.
void FreePlayer(MoviePlayer* player) {
    if (player->GrabRenderer) {
        plat::VideoClose(player->GrabRenderer->Video);
        delete player->GrabRenderer;
    }
    delete player;
}

// Position is read back from the video instead of taken from the request, so it shows where the
// seek really ended. A video time of 1500 ms is stored as 15,000,000 units. The result is that of
// VideoSeek, which may wait up to MovieSeekTimeoutMs.
int SeekVideo(MoviePlayer* player, int64_t ms) {
    int held = plat::VideoSeek(player->GrabRenderer->Video, ms, MovieSeekTimeoutMs);
    player->Position = plat::VideoTimeMs(player->GrabRenderer->Video) * MovieUnitsPerMs;
    return held;
}

int HasVideo(const MoviePlayer* player) {
    return player && player->GrabRenderer && player->GrabRenderer->Video ? 1 : 0;
}

} // namespace

MoviePlayer* OpenMoviePlayerFromBytes(const void* bytes, uint64_t size, int32_t loop,
                                      int32_t alpha) {
    // A negative flag asks for the player's default: played once, opaque.
    loop = loop > 0 ? loop : 0;
    // From here on the flag also picks the picture height: a film 960 rows high gives an image of
    // 480 rows in alpha mode and 960 otherwise.
    alpha = alpha > 0 ? alpha : 0;
    plat::VideoOptions options;
    options.Layout = plat::kVideoBgr24;
    options.Clock = ReadMovieClock;
    plat::VideoPlayer* video = plat::VideoOpenMemory(bytes, size, options);
    if (!video)
        return nullptr;
    auto* player = new (std::nothrow) MoviePlayer{};
    auto* renderer = new (std::nothrow) MovieRenderer{};
    int32_t width = plat::VideoWidth(video);
    int32_t height = plat::VideoHeight(video);
    int32_t imageHeight = alpha ? height / 2 : height;
    Sprite* sprite = player && renderer && imageHeight > 0
                         ? CreateBlankSprite(width, imageHeight, 0, 255)
                         : nullptr;
    // The sprite is null when any of the three allocations failed or the image would have no rows,
    // so this one test covers them all. The renderer does not hold the video yet, hence the
    // separate close; deleting a null pointer does nothing.
    if (!sprite) {
        plat::VideoClose(video);
        delete renderer;
        delete player;
        return nullptr;
    }
    sprite->Picture->format = alpha ? ImageFormatMovieAlpha : ImageFormatMovie;
    renderer->Video = video;
    renderer->FramePixels = sprite->Picture->pixels;
    renderer->FrameRows = sprite->Picture->rows;
    renderer->FrameWidth = width;
    renderer->FrameHeight = height;
    renderer->AlphaMode = alpha;
    player->GrabRenderer = renderer;
    player->FrameSprite = sprite;
    player->DurationMs = plat::VideoDurationMs(video);
    player->State = MoviePlaying;
    player->Loop = loop;
    player->AlphaMode = alpha;
    player->Play = MoviePlayerPlay;
    player->Stop = MoviePlayerStop;
    player->Pause = MoviePlayerPause;
    player->Resume = MoviePlayerResume;
    player->Seek = MoviePlayerSeek;
    player->GetPosition = MoviePlayerPosition;
    player->Destroy = DestroySlot;
    // Playback starts only once State, the slots and the image pointers are set, because the
    // update that follows uses State and the image.
    plat::VideoPlay(video);
    // The first frame is held from the open on: the node shows it at once.
    UpdateMovieFrame(player, renderer);
    return player;
}

MoviePlayer* OpenMoviePlayer(const char* name, int32_t loop, int32_t alpha) {
    if (!name || !*name)
        return nullptr;
    char path[2 * FilePathCapacity];
    DataFilePath(name, path, sizeof path);
    FileObject file;
    // A path too long to bind leaves the file unopened; every slot then fails.
    OpenFileObject(&file, path);
    MoviePlayer* player = nullptr;
    if (file.FileOpLoad(&file) && file.DataSize > 0)
        player = OpenMoviePlayerFromBytes(file.DataBuffer, file.DataSize, loop, alpha);
    // The file's buffer can go now, since the player works on its own copy of the bytes.
    file.FileOpRelease(&file);
    return player;
}

// Works from any state. The video is paused around the seek so that it does not run on before
// reaching the start, and State changes only after that.
int MoviePlayerPlay(MoviePlayer* player) {
    if (!HasVideo(player))
        return 0;
    plat::VideoPause(player->GrabRenderer->Video);
    SeekVideo(player, 0);
    plat::VideoPlay(player->GrabRenderer->Video);
    player->State = MoviePlaying;
    return 1;
}

int MoviePlayerStop(MoviePlayer* player) {
    if (!HasVideo(player))
        return 0;
    // A stopped film is already held, so the pause and the seek, which can wait, are skipped. A
    // film that ended by itself also returns here and keeps showing its last frame.
    if (player->State == MovieStopped)
        return 1;
    plat::VideoPause(player->GrabRenderer->Video);
    SeekVideo(player, 0);
    player->State = MovieStopped;
    return 1;
}

int MoviePlayerPause(MoviePlayer* player) {
    if (!HasVideo(player) || player->State != MoviePlaying)
        return 0;
    plat::VideoPause(player->GrabRenderer->Video);
    player->State = MoviePaused;
    return 1;
}

int MoviePlayerResume(MoviePlayer* player) {
    if (!HasVideo(player) || (player->State != MoviePaused && player->State != MovieSuspended))
        return 0;
    plat::VideoPlay(player->GrabRenderer->Video);
    player->State = MoviePlaying;
    return 1;
}

// Only a playing film is paused and resumed; a paused, suspended or stopped one keeps its state at
// the new place. The division drops fractions of a millisecond: 25,000 units become 2 ms.
int MoviePlayerSeek(MoviePlayer* player, int64_t mediaTime) {
    if (!HasVideo(player))
        return 0;
    const int wasPlaying = player->State == MoviePlaying;
    if (wasPlaying)
        player->Pause(player);
    int held = SeekVideo(player, mediaTime / MovieUnitsPerMs);
    if (wasPlaying)
        player->Resume(player);
    return held;
}

// The stored Position only decides whether to answer 0; the value returned is the video's current
// time. After a return to the start the answer stays 0 until UpdateMovieFrame refreshes Position.
int32_t MoviePlayerPosition(MoviePlayer* player) {
    if (!HasVideo(player) || player->Position == 0)
        return 0;
    return static_cast<int32_t>(plat::VideoTimeMs(player->GrabRenderer->Video));
}

int DestroyMoviePlayer(MoviePlayer** player) {
    if (!player || !*player)
        return 0;
    FreePlayer(*player);
    *player = nullptr;
    return 1;
}

int SuspendMovieForOverlay(MoviePlayer* player) {
    if (!player || player->State != MoviePlaying || !player->Pause(player))
        return 0;
    // Replaces the MoviePaused that Pause has just set. The separate state lets
    // ResumeMovieAfterOverlay tell this film from one paused before the system screen came up,
    // which must stay paused.
    player->State = MovieSuspended;
    return 1;
}

int ResumeMovieAfterOverlay(MoviePlayer* player) {
    if (!player || player->State != MovieSuspended)
        return 0;
    return player->Resume(player);
}

void ConvertMovieFrame(const uint8_t* frame, int32_t pitch, MovieRenderer* renderer) {
    if (!frame || !renderer || !renderer->FramePixels || !renderer->FrameRows)
        return;
    const int32_t width = renderer->FrameWidth;
    if (renderer->AlphaMode && renderer->FrameHeight >= 2) {
        // Image row y: colour from frame row y, opacity from the green of frame row y + h.
        const int32_t h = renderer->FrameHeight / 2;
        // With an odd frame height the last row is not read: for 481 rows h is 240, colour comes
        // from rows 0 to 239 and opacity from rows 240 to 479.
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* colour = frame + static_cast<size_t>(y) * pitch;
            const uint8_t* opacity = frame + static_cast<size_t>(y + h) * pitch;
            uint8_t* out = renderer->FrameRows[y];
            for (int32_t x = 0; x < width; ++x, colour += 3, opacity += 3, out += 4) {
                out[0] = colour[0];
                out[1] = colour[1];
                out[2] = colour[2];
                out[3] = opacity[1];
            }
        }
    } else if (!renderer->AlphaMode) {
        for (int32_t y = 0; y < renderer->FrameHeight; ++y)
            ConvertBgrToBgra(frame + static_cast<size_t>(y) * pitch, renderer->FrameRows[y], width);
    }
    renderer->NewFrame = 1;
}

void UpdateMovieFrame(MoviePlayer* player, MovieRenderer* renderer) {
    if (!player || !renderer || !renderer->Video)
        return;
    plat::VideoPlayer* video = renderer->Video;
    // The elapsed time is an unsigned difference, so it survives the clock's wrap: a last
    // conversion at 4294967290 and a now of 30 give 36 ms, enough to convert.
    const uint32_t now = MovieClock();
    // Read before the frame: once the end is seen, the frame held is the last one.
    const int ended = plat::VideoEnded(video);
    player->Position = plat::VideoTimeMs(video) * MovieUnitsPerMs;
    plat::VideoFrame frame{};
    plat::VideoLockFrame(video, &frame);
    // A frame already converted is not converted again: its picture is in the image. The film's
    // first frame is converted at once.
    if (frame.Pixels && frame.Serial != renderer->ConvertedSerial &&
        (frame.PositionMs == 0 || now - player->LastConversion >= MovieConversionIntervalMs)) {
        // Must happen before the unlock, as the lock guards the held pixels. The serial is
        // recorded with it, so the same frame is skipped next time.
        ConvertMovieFrame(frame.Pixels, frame.Pitch, renderer);
        renderer->ConvertedSerial = frame.Serial;
        player->LastConversion = now;
    }
    plat::VideoUnlockFrame(video);
    // The end counts once its last frame is in the image.
    if (player->State != MoviePlaying || !ended || renderer->ConvertedSerial != frame.Serial)
        return;
    // A looping film keeps MoviePlaying and just seeks, which may hold the render thread for up to
    // the seek timeout.
    if (player->Loop) {
        SeekVideo(player, 0);
    } else {
        plat::VideoPause(video);
        player->State = MovieStopped;
    }
}

namespace {

// Owner is set on the player, the sprite and the picture. Shade and tone commands copy a picture
// whose owner is another node, so this ownership lets them change the film's picture in place.
void attach_movie(SceneNode* node, void* object) {
    auto* player = static_cast<MoviePlayer*>(object);
    player->Owner = node;
    node->MoviePlayer = player;
    Sprite* sprite = player->FrameSprite;
    sprite->Owner = node;
    if (sprite->Picture)
        sprite->Picture->owner = node;
    node->Sprite = sprite;
}

// The sprite is fetched first because Destroy frees the player and clears the pointer, yet leaves
// the sprite alone.
void discard_movie(void* object) {
    auto* player = static_cast<MoviePlayer*>(object);
    Sprite* sprite = player->FrameSprite;
    player->Destroy(&player);
    DestroySprite(&sprite);
}

// The slots are filled before ActivateNode runs, so activation finds the node complete.
void set_movie_slots(SceneNode* node) {
    node->NodeSlots.MovieSlot = StepMovie;
    node->NodeSlots.RequestHandler = MediaRequestHandler;
    node->NodeSlots.ActivateHook = ActivateNode;
    ActivateNode(node);
}

const NodeKind MovieKind{1, 1, attach_movie, discard_movie, nullptr, nullptr, set_movie_slots};

} // namespace

int CreateMovieNode(MoviePlayer* player, const NodeCreateArgs& args) {
    return CreateNodeOfKind(MovieKind, args, player, nullptr);
}

int StepMovie(SceneNode* node) {
    MoviePlayer* player = node->MoviePlayer;
    if (!player || !player->GrabRenderer) {
        node->NodeSlots.MovieSlot = SlotIdle;
        return 0;
    }
    MovieRenderer* renderer = player->GrabRenderer;
    // Refreshed on every step because a node command can give the sprite another picture, and the
    // old pixel and row pointers would then lead to a freed or hidden image.
    if (player->FrameSprite && player->FrameSprite->Picture) {
        renderer->FramePixels = player->FrameSprite->Picture->pixels;
        renderer->FrameRows = player->FrameSprite->Picture->rows;
    }
    UpdateMovieFrame(player, renderer);
    // Checked after the update, so a film that ends in this step still has its last picture drawn
    // below. A later Play request puts StepMovie back in the slot.
    if (player->State == MovieStopped)
        node->NodeSlots.MovieSlot = SlotIdle;
    if (!renderer->NewFrame)
        return 0;
    // Cleared before invalidating, so each conversion is reported once.
    renderer->NewFrame = 0;
    InvalidateNode(node);
    // Textures made from the film node show the same frame picture.
    if (player->FrameSprite)
        InvalidatePictureViewers(node, player->FrameSprite->Picture);
    return 1;
}

} // namespace q2
