// The request words of movie nodes: Play, Stop, Pause and Resume reach the movie player when the
// node has no sound channel; everything else is the sound nodes' words.
#include <cstring>

#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/request_words.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/sound_node.h"

namespace q2 {

int MediaRequestHandler(SceneNode* node, const char* word) {
    if (!node || !word)
        return 0;
    MoviePlayer* player = node->MoviePlayer;
    if (node->SoundChannel || !player)
        return SoundRequestHandler(node, word);
    if (RequestWordIs(word, "Play")) {
        if (!player->Play(player))
            return 0;
        node->NodeSlots.MovieSlot = StepMovie;
        return 1;
    }
    if (RequestWordIs(word, "Stop"))
        return player->Stop(player);
    if (RequestWordIs(word, "Pause"))
        return player->Pause(player);
    if (RequestWordIs(word, "Resume"))
        return player->Resume(player);
    return SoundRequestHandler(node, word);
}

} // namespace q2
