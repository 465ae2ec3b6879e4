// The request words of sound and movie nodes. They act on the node's sound channel first and on
// its movie player only when it has no channel; other words go to the sprite words.
#include <cstring>

#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "sound/sound_channel.h"

namespace q2 {
namespace {

int set_suspend_flag(SceneNode* node, int32_t flag) {
    if (!node->SoundChannel)
        return 0;
    node->SoundChannel->SuspendFlag = flag;
    return 1;
}

} // namespace

int MediaRequestHandler(SceneNode* node, const char* word) {
    if (!node || !word)
        return 0;
    SoundChannel* channel = node->SoundChannel;
    MoviePlayer* player = node->MoviePlayer;
    if (std::strcmp(word, "Play") == 0) {
        if (channel)
            return PlayChannel(channel);
        if (!player || !player->Play(player))
            return 0;
        node->NodeSlots.MovieSlot = StepMovie;
        return 1;
    }
    if (std::strcmp(word, "Stop") == 0)
        return channel ? StopChannel(channel) : player ? player->Stop(player) : 0;
    if (std::strcmp(word, "Pause") == 0)
        return channel ? PauseChannel(channel) : player ? player->Pause(player) : 0;
    if (std::strcmp(word, "Resume") == 0)
        return channel ? ResumeChannel(channel) : player ? player->Resume(player) : 0;
    if (std::strcmp(word, "CompulsorySuspend") == 0)
        return set_suspend_flag(node, 1);
    if (std::strcmp(word, "EntrustSuspend") == 0)
        return set_suspend_flag(node, 0);
    return SpriteRequestHandler(node, word);
}

} // namespace q2
