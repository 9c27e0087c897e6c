// playbin's behaviour flags (GstPlayFlags, which no public header declares), set by their names.
#pragma once

#include <gst/gst.h>

namespace lv::player {

// Turns the flag named `nick` ("soft-volume", "native-video", ...) on or off in `playbin`.
void set_playbin_flag(GstElement *playbin, const char *nick, bool on);

}  // namespace lv::player
