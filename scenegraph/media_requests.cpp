// The request words of movie nodes: Play, Stop, Pause and Resume reach the movie player when the
// node has no sound channel; everything else is the sound nodes' words.
#include <cstring>

#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/sound_node.h"

namespace q2 {

int MediaRequestHandler(SceneNode* node, const char* word) {
    if (!node || !word)
        return 0;
    MoviePlayer* player = node->MoviePlayer;
    if (node->SoundChannel || !player)
        return SoundRequestHandler(node, word);
    if (std::strcmp(word, "Play") == 0) {
        if (!player->Play(player))
            return 0;
        node->NodeSlots.MovieSlot = StepMovie;
        return 1;
    }
    if (std::strcmp(word, "Stop") == 0)
        return player->Stop(player);
    if (std::strcmp(word, "Pause") == 0)
        return player->Pause(player);
    if (std::strcmp(word, "Resume") == 0)
        return player->Resume(player);
    return SoundRequestHandler(node, word);
}

} // namespace q2
