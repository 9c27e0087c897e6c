// The player exports: LVMediaPlayer over a playbin, polled by the host on the main thread.
#include "lumivane_image.h"

#include "player/audio_output.h"
#include "player/inner_errors.h"
#include "player/video_frames.h"
#include "media_player.h"
#include "message_buffer.h"

#include <c_boundary.h>
#include <handle.h>
#include <main_queue.h>
#include <main_thread.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using lv::player::BusState;
using lv::player::PendingSeek;

namespace {

constexpr const char *kUnplayable = "Não foi possível reproduzir o arquivo.";

// Reports seeks as completed: one step on the main context clears the flag when a seek is
// still the newest one, then lets go of the players it held.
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

void handle_bus_message(BusState &bus, GstMessage *message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: {
        // A flushing seek ends with the pipeline's ASYNC_DONE, which carries the seek's
        // sequence number. It completes that seek and every earlier one it interrupted; an
        // ASYNC_DONE of another origin (the preroll) completes whatever was pending.
        const std::uint32_t seqnum = gst_message_get_seqnum(message);
        std::vector<PendingSeek> done;
        {
            std::lock_guard guard(bus.lock);
            bus.prerolled = true;
            auto last = std::find_if(bus.seeks.begin(), bus.seeks.end(),
                                     [seqnum](const PendingSeek &seek) { return seek.seqnum == seqnum; });
            auto end = last == bus.seeks.end() ? last : last + 1;
            done.assign(std::make_move_iterator(bus.seeks.begin()), std::make_move_iterator(end));
            bus.seeks.erase(bus.seeks.begin(), end);
        }
        report_completed(std::move(done));
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError *parsed = nullptr;
        gst_message_parse_error(message, &parsed, nullptr);
        const lv::Handle<GError, g_error_free> error(parsed);
        std::lock_guard guard(bus.lock);
        if (!bus.failed) {
            bus.failed = true;
            bus.error = error && error->message ? error->message : "";
        }
        break;
    }
    case GST_MESSAGE_EOS: {
        std::uint64_t item;
        std::weak_ptr<LVMediaPlayer> owner;
        {
            std::lock_guard guard(bus.lock);
            bus.at_end = true;
            item = bus.item;
            owner = bus.owner;
        }
        lv::desktop::post_to_main([owner, item] { pause_at_end(owner, item); });
        break;
    }
    default:
        break;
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
    kept.text = error && error->message ? error->message : "";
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

void delete_bus_state(gpointer data) { delete static_cast<std::shared_ptr<BusState> *>(data); }

bool platform_ready() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

// The host normally has GTK running already; without a display the player has no view. GTK
// counts itself initialised even when it could open no display, so the display is what tells.
bool display_ready() {
    if (!gtk_is_initialized()) gtk_init_check();
    return gdk_display_get_default() != nullptr;
}

double seconds_or_zero(bool known, gint64 nanoseconds) {
    double seconds = known && nanoseconds >= 0 ? double(nanoseconds) / GST_SECOND : NAN;
    return std::isfinite(seconds) ? seconds : 0;
}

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
        lv_player_view_show(self.view, nullptr, 0);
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
    g_object_set(playbin, "video-sink", lv::player::make_frame_sink(self->view), nullptr);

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
    // What needs memory comes first: when it fails, the player is as it was.
    GError *error = nullptr;
    // A named pipe or a device would hold the main thread in the file source's open(): only a
    // regular file is played (a path that names nothing fails in the pipeline).
    struct stat info;
    const bool playable = path && (stat(path, &info) != 0 || S_ISREG(info.st_mode));
    const lv::Handle<gchar, g_free> uri(playable ? gst_filename_to_uri(path, &error) : nullptr);
    std::string reason = error && error->message ? error->message : "";
    g_clear_error(&error);

    self->seekVersion += 1;
    self->seeking = false;
    self->playing = false;
    // Down to NULL: every streaming thread of the old item is joined, so no late message of
    // the old item reaches the new one.
    gst_element_set_state(self->player, GST_STATE_NULL);
    if (self->view) lv_player_view_show(self->view, nullptr, 0);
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

void set_playing(lv_player *self, int32_t play) {
    if (!self || !self->player) return;
    self->playing = play != 0;
    // Without an item the pipeline stays in READY: there is nothing to start.
    if (self->has_item) gst_element_set_state(self->player, play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void seek(lv_player *self, double seconds) {
    if (!self || !self->player) return;
    const std::uint64_t version = self->seekVersion + 1;
    const double target = seconds > 0 ? seconds : 0;  // NaN compares false: 0
    const gint64 position = target >= double(G_MAXINT64 / GST_SECOND) ? G_MAXINT64 - 1
                                                                      : gint64(std::llround(target * GST_SECOND));
    lv::Handle<GstEvent, [](GstEvent *event) { gst_event_unref(event); }> event(
        gst_event_new_seek(1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                           GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE));
    const std::uint32_t seqnum = gst_event_get_seqnum(event.get());
    {
        // Recorded before anything changes: when there is no memory for it, nothing does.
        std::lock_guard guard(self->bus->lock);
        self->bus->seeks.push_back({seqnum, version, self->shared_from_this()});
        self->bus->at_end = false;
    }
    self->seekVersion = version;
    self->seeking = true;
    if (!gst_element_send_event(self->player, event.release())) {
        // Refused (no item, or not seekable): it completes at once, unfinished.
        std::vector<PendingSeek> refused;
        {
            std::lock_guard guard(self->bus->lock);
            auto it = std::find_if(self->bus->seeks.begin(), self->bus->seeks.end(),
                                   [seqnum](const PendingSeek &s) { return s.seqnum == seqnum; });
            if (it != self->bus->seeks.end()) {
                refused.push_back(std::move(*it));
                self->bus->seeks.erase(it);
            }
        }
        report_completed(std::move(refused));
    }
}

void set_volume(lv_player *self, float volume) {
    if (!self || !self->player || std::isnan(volume)) return;
    // The volume element accepts 0 to 10; 1 is the source level.
    g_object_set(self->volume, "volume", std::clamp(double(volume), 0.0, 10.0), nullptr);
}

int32_t state(lv_player *self, double *position, double *duration, int32_t *playing, char *message,
              int32_t capacity) {
    gint64 at = -1, length = -1;
    bool known_at = false, known_length = false, prerolled = false, failed = false, at_end = false;
    std::string error;
    if (self && self->player) {
        known_at = gst_element_query_position(self->player, GST_FORMAT_TIME, &at);
        known_length = gst_element_query_duration(self->player, GST_FORMAT_TIME, &length);
        std::lock_guard guard(self->bus->lock);
        prerolled = self->bus->prerolled;
        failed = self->bus->failed;
        at_end = self->bus->at_end;
        if (failed) error = self->bus->error;
    }
    // An item can fail without an error message reaching the bus: a state change that fails
    // (the pipeline's own last result says so), or an error a bin inside swallowed. Either is
    // kept as the item's failure from then on.
    if (self && self->player && self->has_item && !prerolled && !failed) {
        std::optional<std::string> reason;
        if (gst_element_get_state(self->player, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
            reason = std::string();
        else
            reason = swallowed_error(*self);
        if (reason) {
            std::lock_guard guard(self->bus->lock);
            if (!self->bus->failed) {
                self->bus->failed = true;
                if (self->bus->error.empty()) self->bus->error = *reason;
            }
            failed = true;
            error = self->bus->error;
        }
    }
    if (position) *position = seconds_or_zero(known_at, at);
    if (duration) *duration = seconds_or_zero(known_length, length);
    if (playing) *playing = self && self->playing && !at_end ? 1 : 0;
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
    return lv::desktop::c_boundary(0, [&] { return self && self->seeking ? 1 : 0; });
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
