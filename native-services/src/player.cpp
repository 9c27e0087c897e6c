// The player exports: LVMediaPlayer over a playbin, polled by the host on the main thread.
#include "lumivane_image.h"

#include "media_player.h"
#include "message_buffer.h"
#include "player/audio_output.h"
#include "player/inner_errors.h"
#include "player/media_file.h"
#include "player/playback_errors.h"
#include "player/video_frames.h"

#include <c_boundary.h>
#include <handle.h>
#include <main_queue.h>
#include <main_thread.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using lv::player::BusState;
using lv::player::kUnplayable;
using lv::player::PendingSeek;

namespace {

// Reports seeks as completed: one step on the main context clears the flag when a seek is
// still the newest one, then lets go of the players it held. Also wakes a host that waits in
// its main context.
void report_completed(std::vector<PendingSeek> done) {
    if (done.empty()) return;
    lv::desktop::post_to_main([done = std::move(done)] {
        for (const PendingSeek &seek : done)
            if (seek.player->seekVersion == seek.version) seek.player->seeking = false;
    });
}

std::vector<PendingSeek> take_all_seeks(BusState &bus) {
    std::lock_guard guard(bus.lock);
    return std::exchange(bus.seeks, {});
}

void perform_deferred_seek(LVMediaPlayer &self);

// At the end of the stream the item stays paused at its end.
void pause_at_end(std::weak_ptr<LVMediaPlayer> owner, std::uint64_t item) {
    auto player = owner.lock();
    if (!player || !player->player) return;
    {
        std::lock_guard guard(player->bus->lock);
        if (player->bus->item != item || !player->bus->at_end) return;
    }
    player->playing = false;
    gst_element_set_state(player->player, GST_STATE_PAUSED);
}

// The item has prerolled: a seek asked for while it prepared is made now.
void on_prerolled(std::weak_ptr<LVMediaPlayer> owner, std::uint64_t item) {
    auto player = owner.lock();
    if (!player || !player->player) return;
    {
        std::lock_guard guard(player->bus->lock);
        if (player->bus->item != item) return;
    }
    perform_deferred_seek(*player);
}

// Posts `step` for the item the bus reports on; the step finds the player, if it still lives.
template <class Step>
void post_for_item(BusState &bus, Step step) {
    std::uint64_t item;
    std::weak_ptr<LVMediaPlayer> owner;
    {
        std::lock_guard guard(bus.lock);
        item = bus.item;
        owner = bus.owner;
    }
    lv::desktop::post_to_main([owner, item, step] { step(owner, item); });
}

// Marks the item failed with `description` (the first failure's stays). Seeks in flight will
// not land: they complete now.
void fail_item(BusState &bus, const char *description) {
    std::vector<PendingSeek> interrupted;
    {
        std::lock_guard guard(bus.lock);
        if (!bus.failed) {
            bus.failed = true;
            bus.error = description;
        }
        interrupted = std::exchange(bus.seeks, {});
    }
    report_completed(std::move(interrupted));
}

void handle_bus_message(BusState &bus, GstMessage *message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: {
        // The pipeline has prerolled. After a seek's flush that is the seek landing: it
        // completes every flushed seek. (The message does not carry the seek's sequence number,
        // and an ASYNC_DONE of a preroll from before the flush, such as a pause's, lands none.)
        std::vector<PendingSeek> done;
        bool first_preroll;
        {
            std::lock_guard guard(bus.lock);
            first_preroll = !bus.prerolled;
            bus.prerolled = true;
            bus.async_dones += 1;
            auto newest_flushed = std::find_if(bus.seeks.rbegin(), bus.seeks.rend(),
                                               [](const PendingSeek &seek) { return seek.flushed; });
            auto end = newest_flushed.base();  // one past it; begin() when none has flushed
            done.assign(std::make_move_iterator(bus.seeks.begin()), std::make_move_iterator(end));
            bus.seeks.erase(bus.seeks.begin(), end);
        }
        report_completed(std::move(done));
        if (first_preroll) post_for_item(bus, on_prerolled);  // also wakes the host: the item is ready
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError *parsed = nullptr;
        gst_message_parse_error(message, &parsed, nullptr);
        const lv::Handle<GError, g_error_free> error(parsed);
        fail_item(bus, lv::player::describe_playback_error(error.get()));
        break;
    }
    case GST_MESSAGE_EOS: {
        {
            std::lock_guard guard(bus.lock);
            bus.at_end = true;
        }
        post_for_item(bus, pause_at_end);
        break;
    }
    default: break;
    }
}

// Runs on the thread that posts each message; nothing here touches the player itself. A message
// that cannot be handled is dropped all the same (an error has failed the item before anything
// that can fail).
GstBusSyncReply on_bus_message(GstBus *, GstMessage *message, gpointer data) {
    BusState &bus = **static_cast<std::shared_ptr<BusState> *>(data);
    lv::desktop::c_boundary([&] { handle_bus_message(bus, message); });
    // Nobody pops the bus: everything is handled here, and a dropped message is ours to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Keeps the first few errors raised inside the pipeline (on the posting thread).
void keep_inner_error(BusState &bus, GstElement *origin, const GError *error) {
    constexpr std::size_t kKept = 8;
    std::lock_guard guard(bus.lock);
    if (bus.inner_errors.size() >= kKept) return;
    lv::player::InnerError kept;
    kept.origin.reset(GST_ELEMENT(gst_object_ref(origin)));
    kept.text = lv::player::describe_playback_error(error);
    bus.inner_errors.push_back(std::move(kept));
}

// An error that a bin inside the pipeline swallowed from an element it went on to keep: the item
// cannot prepare any further. Empty when there is none.
std::optional<std::string> swallowed_error(LVMediaPlayer &self) {
    std::vector<std::pair<GstElement *, std::string>> candidates;
    {
        std::lock_guard guard(self.bus->lock);
        for (const auto &error : self.bus->inner_errors)
            candidates.emplace_back(GST_ELEMENT(gst_object_ref(error.origin.get())), error.text);
    }
    std::optional<std::string> found;
    for (auto &[origin, text] : candidates) {
        if (!found && lv::player::kept_in_pipeline(self.player, origin)) found = text;
        gst_object_unref(origin);
    }
    return found;
}

// An item can fail without an error message reaching the bus: a state change that fails (the
// pipeline's own last result says so), or an error a bin inside swallowed. Either is kept as the
// item's failure from then on. Only an item still preparing can fail so.
void find_hidden_failure(LVMediaPlayer &self) {
    {
        std::lock_guard guard(self.bus->lock);
        if (!self.has_item || self.bus->prerolled || self.bus->failed) return;
    }
    if (gst_element_get_state(self.player, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
        fail_item(*self.bus, kUnplayable);
    else if (std::optional<std::string> reason = swallowed_error(self)) fail_item(*self.bus, reason->c_str());
}

void delete_bus_state(gpointer data) { delete static_cast<std::shared_ptr<BusState> *>(data); }

bool platform_ready() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

// The host normally has GTK running already; without a display the player has no view. GTK
// counts itself initialised even when it could open no display, so the display is what tells.
// A host on another GTK major version gets no view either, and GTK is not touched at all.
bool display_ready() {
    if (!lv_player_view_possible()) return false;
    if (!gtk_is_initialized()) gtk_init_check();
    return gdk_display_get_default() != nullptr;
}

// What a query of the pipeline tells, in seconds; nothing when it cannot tell.
std::optional<double> seconds_of(GstElement *pipeline, gboolean (*query)(GstElement *, GstFormat, gint64 *)) {
    gint64 nanoseconds = -1;
    if (!query(pipeline, GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) return std::nullopt;
    return double(nanoseconds) / GST_SECOND;
}

std::optional<double> position_of(GstElement *pipeline) { return seconds_of(pipeline, gst_element_query_position); }
std::optional<double> duration_of(GstElement *pipeline) { return seconds_of(pipeline, gst_element_query_duration); }

// Takes a player apart: the pipeline stopped (its streaming threads joined, so no bus message
// arrives after this) and released, and the view emptied. Nothing here can fail.
void tear_down(LVMediaPlayer &self) noexcept {
    if (self.player) {
        gst_element_set_state(self.player, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(self.player);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        {
            std::lock_guard guard(self.bus->lock);
            self.bus->inner_errors.clear();
        }
        gst_object_unref(self.player);
        self.player = nullptr;
        gst_clear_object(&self.volume);
    }
    if (self.view) {
        lv_player_view_show(self.view, nullptr, 0, GST_VIDEO_ORIENTATION_IDENTITY);
        g_clear_object(&self.view);
    }
}

lv_player *create_player() {
    if (!lv::desktop::is_main_thread() || !platform_ready()) return nullptr;
    auto self = std::make_shared<LVMediaPlayer>();
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return nullptr;
    self->player = GST_ELEMENT(gst_object_ref_sink(playbin));
    // Whatever fails from here on leaves nothing behind: what was made is taken apart.
    struct Unmade {
        LVMediaPlayer &player;
        bool made = false;
        ~Unmade() {
            if (!made) tear_down(player);
        }
    } unmade{*self};

    self->volume = lv::player::attach_audio_output(playbin);
    if (!self->volume) return nullptr;
    if (display_ready()) self->view = LV_PLAYER_VIEW(g_object_ref_sink(lv_player_view_new()));
    // Without a sink of ours playbin would open a window of its own.
    if (!lv::player::attach_frame_output(playbin, self->view)) return nullptr;

    self->bus->owner = self;
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, on_bus_message, new std::shared_ptr<BusState>(self->bus), delete_bus_state);
    gst_object_unref(bus);
    lv::player::watch_inner_errors(playbin, [state = self->bus](GstElement *origin, const GError *error) {
        keep_inner_error(*state, origin, error);
    });
    gst_element_set_state(playbin, GST_STATE_READY);  // no item yet

    self->host_reference = self;
    unmade.made = true;
    return self.get();
}

void destroy_player(lv_player *self) {
    if (!self) return;
    std::shared_ptr<LVMediaPlayer> keep = std::move(self->host_reference);
    tear_down(*self);
    // Seeks still pending were interrupted: their completions still arrive, on the main context.
    report_completed(take_all_seeks(*self->bus));
}

void load(lv_player *self, const char *path) {
    if (!self || !self->player) return;
    // What needs memory comes first: when it fails, the player is as it was. Only a regular
    // file reaches the pipeline, whose source would block in opening a pipe.
    lv::PlatformError refusal;
    const bool usable = path && lv::player::check_media_file(path, &refusal);
    const lv::Handle<gchar, g_free> uri(usable ? gst_filename_to_uri(path, nullptr) : nullptr);
    std::string reason;
    if (!uri) reason = refusal.localized_description.empty() ? kUnplayable : refusal.localized_description;

    self->seekVersion += 1;
    self->seeking = false;
    self->deferred_seek.reset();
    self->playing = false;
    self->position = 0;
    self->duration = 0;
    // Down to READY: every streaming thread of the old item is joined, so no late message of
    // the old item reaches the new one. The sinks stay open (an audio device is not opened
    // again for each item). A failed item goes down to NULL: in READY playbin would post its
    // error again for the next one.
    bool old_failed;
    {
        std::lock_guard guard(self->bus->lock);
        old_failed = self->bus->failed;
    }
    gst_element_set_state(self->player, old_failed ? GST_STATE_NULL : GST_STATE_READY);
    if (self->view) lv_player_view_show(self->view, nullptr, 0, GST_VIDEO_ORIENTATION_IDENTITY);
    std::vector<PendingSeek> interrupted;
    {
        std::lock_guard guard(self->bus->lock);
        interrupted = std::exchange(self->bus->seeks, {});
        self->bus->item += 1;
        self->bus->prerolled = false;
        self->bus->at_end = false;
        self->bus->failed = !uri;
        self->bus->error.swap(reason);
        self->bus->inner_errors.clear();
    }
    self->has_item = uri != nullptr;
    if (uri) {
        g_object_set(self->player, "uri", uri.get(), nullptr);
        gst_element_set_state(self->player, GST_STATE_PAUSED);  // prepares the item: the preroll
    }
    // Their flag is cleared already; the completions only let go of the player.
    report_completed(std::move(interrupted));
}

// After the seek `seqnum` was sent: when the pipeline has prerolled since (it was not waiting
// for a preroll, or an ASYNC_DONE came after `async_dones_before`), the seek has landed and
// completes with every one before it. Otherwise it is marked flushed: the pipeline's next
// ASYNC_DONE lands it.
void settle_sent_seek(LVMediaPlayer &self, std::uint32_t seqnum, bool prerolled, std::uint64_t async_dones_before) {
    std::vector<PendingSeek> done;
    {
        std::lock_guard guard(self.bus->lock);
        auto sent = std::find_if(self.bus->seeks.begin(), self.bus->seeks.end(),
                                 [seqnum](const PendingSeek &seek) { return seek.seqnum == seqnum; });
        if (sent == self.bus->seeks.end()) return;  // completed already: the item failed
        if (!prerolled && self.bus->async_dones == async_dones_before) {
            sent->flushed = true;
            return;
        }
        done.assign(std::make_move_iterator(self.bus->seeks.begin()), std::make_move_iterator(sent + 1));
        self.bus->seeks.erase(self.bus->seeks.begin(), sent + 1);
    }
    report_completed(std::move(done));
}

// Sends a flushing, accurate seek to `target` (clamped to the item's duration) and records it
// as the newest seek, in flight until the pipeline has prerolled after its flush.
void send_seek(LVMediaPlayer &self, double target) {
    if (const std::optional<double> length = duration_of(self.player)) target = std::min(target, *length);
    const std::uint64_t version = self.seekVersion + 1;
    const gint64 position = target >= double(G_MAXINT64 / GST_SECOND) ? G_MAXINT64 - 1
                                                                      : gint64(std::llround(target * GST_SECOND));
    lv::Handle<GstEvent, [](GstEvent *event) { gst_event_unref(event); }> event(
        gst_event_new_seek(1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                           GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE));
    const std::uint32_t seqnum = gst_event_get_seqnum(event.get());
    {
        // Recorded before anything changes: when there is no memory for it, nothing does.
        std::lock_guard guard(self.bus->lock);
        self.bus->seeks.push_back({seqnum, version, self.shared_from_this()});
        self.bus->at_end = false;
    }
    self.seekVersion = version;
    self.seeking = true;
    self.position = target;
    self.deferred_seek.reset();
    // A flushing seek flushes every sink before the call returns: the sinks have lost their
    // preroll then, and the pipeline waits for the new one (ASYNC), unless it came already. An
    // ASYNC_DONE seen before the call returned may be of an earlier preroll (a pause's).
    if (!gst_element_send_event(self.player, event.release()))
        return settle_sent_seek(self, seqnum, true, 0);  // refused
    std::uint64_t async_dones_before;
    {
        std::lock_guard guard(self.bus->lock);
        async_dones_before = self.bus->async_dones;
    }
    const bool prerolled = gst_element_get_state(self.player, nullptr, nullptr, 0) != GST_STATE_CHANGE_ASYNC;
    settle_sent_seek(self, seqnum, prerolled, async_dones_before);
}

// Makes the seek that waited for the preroll, then starts playing when the host asked to
// meanwhile. An item that failed instead drops it: that seek is over.
void perform_deferred_seek(LVMediaPlayer &self) {
    if (!self.deferred_seek || !self.player) return;
    bool prerolled, failed;
    {
        std::lock_guard guard(self.bus->lock);
        prerolled = self.bus->prerolled;
        failed = self.bus->failed;
    }
    if (failed) {
        self.deferred_seek.reset();
        self.seeking = false;
    } else if (prerolled) {
        send_seek(self, *self.deferred_seek);
        if (self.playing) gst_element_set_state(self.player, GST_STATE_PLAYING);
    }
}

void seek(lv_player *self, double seconds) {
    if (!self || !self->player) return;
    const double target = seconds > 0 ? seconds : 0;  // NaN compares false: 0
    bool preparing;
    {
        std::lock_guard guard(self->bus->lock);
        preparing = self->has_item && !self->bus->prerolled && !self->bus->failed;
    }
    if (!preparing) return send_seek(*self, target);
    // The item's streams are not there yet: the newest seek waits for the preroll.
    self->deferred_seek = target;
    self->seekVersion += 1;
    self->seeking = true;
    self->position = target;
}

void set_playing(lv_player *self, int32_t play) {
    if (!self || !self->player) return;
    self->playing = play != 0;
    // Without an item the pipeline stays in READY: there is nothing to start. A seek waiting for
    // the preroll starts playback itself, from its target.
    if (self->has_item && !self->deferred_seek)
        gst_element_set_state(self->player, play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

int32_t seeking(lv_player *self) {
    if (!self) return 0;
    lv::desktop::c_boundary([&] { perform_deferred_seek(*self); });  // the next poll tries again
    return self->seeking ? 1 : 0;
}

void set_volume(lv_player *self, float volume) {
    if (!self || !self->player || std::isnan(volume)) return;
    // The volume element accepts 0 to 10; 1 is the source level.
    g_object_set(self->volume, "volume", std::clamp(double(volume), 0.0, 10.0), nullptr);
}

int32_t state(lv_player *self, double *position, double *duration, int32_t *playing, char *message, int32_t capacity) {
    if (!self || !self->player) {
        if (position) *position = 0;
        if (duration) *duration = 0;
        if (playing) *playing = 0;
        return 0;
    }
    find_hidden_failure(*self);
    lv::desktop::c_boundary([&] { perform_deferred_seek(*self); });  // the next poll tries again
    bool prerolled, failed, at_end;
    std::string error;
    {
        std::lock_guard guard(self->bus->lock);
        prerolled = self->bus->prerolled;
        failed = self->bus->failed;
        at_end = self->bus->at_end;
        if (failed) error = self->bus->error;
    }
    // While a seek is in flight the pipeline still tells the old position, or none: its target
    // is where the item is going. A query that fails reads the last known values.
    if (!self->seeking)
        if (const std::optional<double> at = position_of(self->player)) self->position = *at;
    if (const std::optional<double> length = duration_of(self->player)) self->duration = *length;
    if (!std::isfinite(self->duration)) self->duration = 0;
    // The position never passes the end (a stream's clock runs on past its last sample).
    if (self->duration > 0) self->position = std::min(self->position, self->duration);
    if (!std::isfinite(self->position)) self->position = 0;

    if (position) *position = self->position;
    if (duration) *duration = self->duration;
    // Playing only while the item can play: loaded, not failed, not stopped at its end.
    if (playing) *playing = self->playing && self->has_item && !failed && !at_end ? 1 : 0;
    if (failed) {
        lv_copy_message(error.empty() ? kUnplayable : error.c_str(), message, capacity);
        return -1;
    }
    return prerolled ? 1 : 0;
}

}  // namespace

extern "C" {

lv_player *lv_player_create(void) { return lv::desktop::c_boundary(nullptr, create_player); }

void lv_player_destroy(lv_player *self) {
    lv::desktop::c_boundary([&] { destroy_player(self); });
}

GtkWidget *lv_player_view(lv_player *self) {
    return lv::desktop::c_boundary(nullptr, [&] { return self && self->view ? GTK_WIDGET(self->view) : nullptr; });
}

void lv_player_load(lv_player *self, const char *path) {
    lv::desktop::c_boundary([&] { load(self, path); });
}

void lv_player_play(lv_player *self, int32_t play) {
    lv::desktop::c_boundary([&] { set_playing(self, play); });
}

void lv_player_seek(lv_player *self, double seconds) {
    lv::desktop::c_boundary([&] { seek(self, seconds); });
}

int32_t lv_player_seeking(lv_player *self) {
    return lv::desktop::c_boundary(0, [&] { return seeking(self); });
}

void lv_player_volume(lv_player *self, float volume) {
    lv::desktop::c_boundary([&] { set_volume(self, volume); });
}

// A state that cannot be read reads as a failed item, with nothing known about it.
int32_t lv_player_state(lv_player *self, double *position, double *duration, int32_t *playing, char *message,
                        int32_t capacity) {
    return lv::desktop::c_boundary_or([&] { return state(self, position, duration, playing, message, capacity); },
                                      [&]() noexcept {
                                          if (position) *position = 0;
                                          if (duration) *duration = 0;
                                          if (playing) *playing = 0;
                                          lv::desktop::copy_message(kUnplayable, message, capacity);
                                          return -1;
                                      });
}

}  // extern "C"
