// The player's audio output: the system's audio device when one can be opened, otherwise a null
// sink that keeps time like a device, so that a machine without sound still plays every item.
// Ahead of it sits a volume element of our own, in place of the soft volume playbin would make:
// GStreamer 1.22 never releases that element with its pipeline.
#pragma once

#include <gst/gst.h>

namespace lv::player {

// Makes the output `playbin` plays its audio to and returns its volume element (a strong
// reference; 1 is the source level), or null when no output could be made.
GstElement *attach_audio_output(GstElement *playbin);

}  // namespace lv::player
