// Video frames from the pipeline to the view. The frame sink turns each frame upright as the
// stream's orientation says and converts it to RGBA, then an appsink takes it on the streaming
// thread; only the newest frame is kept, and one step at a time is posted to the main context,
// where it becomes a GdkMemoryTexture shown by the view.
#pragma once

#include "player_view.h"

#include <gst/gst.h>

namespace lv::player {

// Makes the sink `playbin` shows its video with, feeding `view` (held weakly: frames arriving
// after it is gone touch nothing). Without a view, a sink that only keeps the frames' time.
// False when it cannot be made.
bool attach_frame_output(GstElement *playbin, LVPlayerView *view);

}  // namespace lv::player
