// What the user is told when an item cannot play: a Portuguese sentence for each kind of error
// GStreamer reports (its error domain and code). GStreamer's own texts are English and its
// details name elements and source files; neither reaches the user.
#pragma once

#include <glib.h>

namespace lv::player {

// The sentence for `error`; the generic one for an error of no known kind, or none.
const char *describe_playback_error(const GError *error);

// The generic sentence: the item cannot be played, for no reason the player can name.
inline constexpr const char *kUnplayable = "Não foi possível reproduzir o arquivo.";

}  // namespace lv::player
