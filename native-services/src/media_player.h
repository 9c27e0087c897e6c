// LVMediaPlayer: one player over a GStreamer playbin, with the view that shows its video and
// the seek flag guarded by a version counter.
//
// Threads: every member is used on the main thread only, except `bus`, which the bus handler
// and the inner-error watch read and write on GStreamer's threads under its own lock.
#pragma once

#include "player/player_view.h"

#include <gst/gst.h>
#include <handle.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct LVMediaPlayer;

namespace lv::player {

// A seek whose completion has not been reported yet: it holds the player and its version.
struct PendingSeek {
    std::uint32_t seqnum;
    std::uint64_t version;
    std::shared_ptr<LVMediaPlayer> player;
    bool flushed = false;  // its flush has gone through: the pipeline's next ASYNC_DONE lands it
};

// An error posted inside the pipeline, which may never have reached its bus.
struct InnerError {
    lv::Handle<GstElement, gst_object_unref> origin;
    std::string text;
};

// What the pipeline's bus has told about the current item.
struct BusState {
    std::mutex lock;
    std::uint64_t item = 0;         // raised by each load; steps for older items are dropped
    bool prerolled = false;         // the item has completed its first preroll
    std::uint64_t async_dones = 0;  // the pipeline's ASYNC_DONE messages so far
    bool failed = false;
    std::string error;                     // the first error's description, in Portuguese
    bool at_end = false;                   // end of stream reached, not yet left by a seek or load
    std::vector<PendingSeek> seeks;        // in request order
    std::vector<InnerError> inner_errors;  // the item's first few, in posting order
    std::weak_ptr<LVMediaPlayer> owner;
};

}  // namespace lv::player

struct LVMediaPlayer : std::enable_shared_from_this<LVMediaPlayer> {
    bool seeking = false;
    GstElement *player = nullptr;  // the playbin, strong; null once destroyed
    LVPlayerView *view = nullptr;  // strong; null when no display could be opened
    std::uint64_t seekVersion = 0;

    GstElement *volume = nullptr;  // the volume element ahead of the audio device, strong
    bool has_item = false;         // a file was handed to the pipeline
    bool playing = false;          // the host asked to play and the end has not been reached since
    // The newest seek asked for while the item was still being prepared: it is made once the
    // item has prerolled (its streams are there to seek only then).
    std::optional<double> deferred_seek;
    // The last position known: the target of the newest seek while one is in flight, otherwise
    // the last one the pipeline told. Read when the pipeline cannot tell (during a seek or a
    // state change), so that the position never falls back to 0. So is the duration.
    double position = 0;
    double duration = 0;
    std::shared_ptr<LVMediaPlayer> host_reference;  // the handle's reference
    std::shared_ptr<lv::player::BusState> bus = std::make_shared<lv::player::BusState>();
};
