#include "video_frames.h"

#include "playbin_flags.h"

#include <c_boundary.h>
#include <handle.h>
#include <main_queue.h>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <new>

namespace lv::player {
namespace {

using Sample = Handle<GstSample, gst_sample_unref>;
using Bytes = Handle<GBytes, g_bytes_unref>;

struct FrameFeed {
    GWeakRef view;
    std::mutex lock;
    Sample newest;  // guarded by lock: the newest frame not converted yet
    GstVideoOrientationMethod orientation = GST_VIDEO_ORIENTATION_IDENTITY;  // guarded by lock
    bool converting = false;  // guarded by lock: a worker converts this feed's frames
    // The worker's own, one worker at a time: the converter for the frames' current format,
    // and the RGBA buffers it fills, used again once the view lets go of them (a new 8 MB
    // buffer for each 1080p frame would cost its page faults every time).
    GstVideoConverter *converter = nullptr;
    GstVideoInfo converted_from;
    GstBufferPool *rgba_buffers = nullptr;

    explicit FrameFeed(LVPlayerView *target) { g_weak_ref_init(&view, target); }
    ~FrameFeed() {
        g_weak_ref_clear(&view);
        forget_format();
    }
    void forget_format() {
        if (converter) gst_video_converter_free(converter);
        converter = nullptr;
        if (rgba_buffers) {
            gst_buffer_pool_set_active(rgba_buffers, FALSE);  // buffers still shown are freed on return
            gst_object_unref(rgba_buffers);
        }
        rgba_buffers = nullptr;
    }
};

using FeedRef = std::shared_ptr<FrameFeed>;

// A frame converted to RGBA, on its way to the view.
struct RgbaFrame {
    Bytes pixels;
    int width = 0, height = 0;
    gsize stride = 0;
    double aspect = 0;  // display width over height, before the orientation is applied
    GstVideoOrientationMethod orientation = GST_VIDEO_ORIENTATION_IDENTITY;
};

// The pixels stay in the converted buffer, mapped (the map holds a reference to it); the
// texture's bytes unmap it.
struct MappedFrame {
    GstVideoFrame frame;
};

void release_mapped(gpointer data) {
    auto *mapped = static_cast<MappedFrame *>(data);
    gst_video_frame_unmap(&mapped->frame);
    delete mapped;
}

// A video frame mapped for the scope.
struct FrameMap {
    GstVideoFrame frame;
    bool mapped;
    FrameMap(GstVideoInfo *info, GstBuffer *buffer, GstMapFlags flags)
        : mapped(gst_video_frame_map(&frame, info, buffer, flags)) {}
    ~FrameMap() {
        if (mapped) gst_video_frame_unmap(&frame);
    }
};

// Sets the feed up for frames of `from`: the converter to RGBA of the same size and the
// buffers it fills, made again when the format changes. False when they cannot be made.
bool prepare_for(FrameFeed &feed, GstVideoInfo &from, GstVideoInfo *to) {
    // The same frames in RGBA: same size, rate, pixel shape and interlacing.
    gst_video_info_set_interlaced_format(to, GST_VIDEO_FORMAT_RGBA, GST_VIDEO_INFO_INTERLACE_MODE(&from),
                                         GST_VIDEO_INFO_WIDTH(&from), GST_VIDEO_INFO_HEIGHT(&from));
    to->fps_n = from.fps_n;
    to->fps_d = from.fps_d;
    to->par_n = from.par_n;
    to->par_d = from.par_d;
    if (feed.converter && gst_video_info_is_equal(&from, &feed.converted_from)) return true;
    feed.forget_format();
    // On every core: a frame shown late is a frame dropped.
    feed.converter = gst_video_converter_new(&from, to,
                                             gst_structure_new("GstVideoConverter", GST_VIDEO_CONVERTER_OPT_THREADS,
                                                               G_TYPE_UINT, 0u, nullptr));
    feed.converted_from = from;
    feed.rgba_buffers = gst_buffer_pool_new();
    GstStructure *config = gst_buffer_pool_get_config(feed.rgba_buffers);
    GstCaps *caps = gst_video_info_to_caps(to);
    gst_buffer_pool_config_set_params(config, caps, guint(GST_VIDEO_INFO_SIZE(to)), 2, 0);
    gst_caps_unref(caps);
    const bool ready = feed.converter && gst_buffer_pool_set_config(feed.rgba_buffers, config) &&
                       gst_buffer_pool_set_active(feed.rgba_buffers, TRUE);
    if (!ready) feed.forget_format();
    return ready;
}

// The sample's frame in RGBA; false when it is unusable.
bool convert(FrameFeed &feed, GstSample *sample, RgbaFrame *out) {
    GstVideoInfo from, to;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&from, gst_sample_get_caps(sample))) return false;
    GstBuffer *acquired = nullptr;
    if (!prepare_for(feed, from, &to) ||
        gst_buffer_pool_acquire_buffer(feed.rgba_buffers, &acquired, nullptr) != GST_FLOW_OK)
        return false;
    const Handle<GstBuffer, gst_buffer_unref> rgba(acquired);
    {
        FrameMap source(&from, buffer, GST_MAP_READ), target(&to, rgba.get(), GST_MAP_WRITE);
        if (!source.mapped || !target.mapped) return false;
        gst_video_converter_frame(feed.converter, &source.frame, &target.frame);
    }
    auto mapped = std::make_unique<MappedFrame>();
    if (!gst_video_frame_map(&mapped->frame, &to, rgba.get(), GST_MAP_READ)) return false;
    out->width = GST_VIDEO_INFO_WIDTH(&to);
    out->height = GST_VIDEO_INFO_HEIGHT(&to);
    out->stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0);
    void *pixels = GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0);
    out->pixels.reset(
        g_bytes_new_with_free_func(pixels, out->stride * gsize(out->height), release_mapped, mapped.release()));
    const double par = from.par_d > 0 && from.par_n > 0 ? double(from.par_n) / from.par_d : 1.0;
    out->aspect = out->height > 0 ? out->width * par / out->height : 0;
    return true;
}

void show(const FeedRef &feed, const RgbaFrame &frame) {
    auto *view = static_cast<LVPlayerView *>(g_weak_ref_get(&feed->view));
    if (!view) return;
    GdkTexture *texture = gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_R8G8B8A8, frame.pixels.get(),
                                                 frame.stride);
    lv_player_view_show(view, texture, frame.aspect, frame.orientation);
    g_object_unref(texture);
    g_object_unref(view);
}

// Converts the feed's newest frames until none is left, each shown on the main context. Runs
// on a worker of the pool, so that no streaming thread waits for a conversion: the first frame
// of an item completes its preroll as soon as it is decoded.
void convert_newest(const FeedRef &feed) {
    for (;;) {
        Sample sample;
        RgbaFrame frame;
        {
            std::lock_guard guard(feed->lock);
            sample = std::move(feed->newest);
            frame.orientation = feed->orientation;
            if (!sample) {
                feed->converting = false;
                return;
            }
        }
        if (!convert(*feed, sample.get(), &frame)) continue;
        auto shown = std::make_shared<RgbaFrame>(std::move(frame));
        desktop::post_to_main([feed, shown] { show(feed, *shown); });
    }
}

void run_conversion(gpointer job, gpointer) {
    const std::unique_ptr<FeedRef> feed(static_cast<FeedRef *>(job));
    // When a frame cannot be handled, the next one starts the worker again.
    desktop::c_boundary_or([&] { convert_newest(*feed); },
                           [&]() noexcept {
                               std::lock_guard guard((*feed)->lock);
                               (*feed)->converting = false;
                           });
}

// The workers, shared by every player; each feed has at most one job at a time.
GThreadPool *conversion_pool() {
    static GThreadPool *const pool = g_thread_pool_new(run_conversion, nullptr, -1, FALSE, nullptr);
    return pool;
}

GstFlowReturn keep_newest(GstSample *sample, gpointer data) {
    const FeedRef &feed = *static_cast<FeedRef *>(data);
    Sample kept(sample);
    if (!kept) return GST_FLOW_OK;
    bool start;
    {
        std::lock_guard guard(feed->lock);
        feed->newest = std::move(kept);
        start = !feed->converting;
        feed->converting = true;
    }
    if (!start) return GST_FLOW_OK;
    bool started = false;
    desktop::c_boundary([&] {
        auto job = std::make_unique<FeedRef>(feed);
        started = g_thread_pool_push(conversion_pool(), job.get(), nullptr);
        if (started) job.release();
    });
    if (!started) {  // the next frame tries again
        std::lock_guard guard(feed->lock);
        feed->converting = false;
    }
    return GST_FLOW_OK;
}

// The preroll frame is what a paused item shows (after a load or a seek); the others play.
GstFlowReturn on_new_preroll(GstAppSink *sink, gpointer data) {
    return desktop::c_boundary(GST_FLOW_OK, [&] { return keep_newest(gst_app_sink_pull_preroll(sink), data); });
}
GstFlowReturn on_new_sample(GstAppSink *sink, gpointer data) {
    return desktop::c_boundary(GST_FLOW_OK, [&] { return keep_newest(gst_app_sink_pull_sample(sink), data); });
}

// Follows the stream's orientation tag (a phone video's display matrix): a new stream starts
// upright until its tags say otherwise.
GstPadProbeReturn watch_orientation(GstPad *, GstPadProbeInfo *info, gpointer data) {
    FrameFeed &feed = **static_cast<FeedRef *>(data);
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
    GstTagList *tags = nullptr;
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) gst_event_parse_tag(event, &tags);
    const bool starts = GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START;
    if (starts || (tags && gst_video_orientation_from_tag(tags, &method)))
        desktop::c_boundary([&] {
            std::lock_guard guard(feed.lock);
            feed.orientation = method;
        });
    return GST_PAD_PROBE_OK;
}

void delete_feed(gpointer data) { delete static_cast<FeedRef *>(data); }

}  // namespace

bool attach_frame_output(GstElement *playbin, LVPlayerView *view) {
    // Without a view nothing is shown: frames are only kept in time, so that a video without
    // sound still plays at its pace.
    if (!view) {
        GstElement *sink = gst_element_factory_make("fakevideosink", nullptr);
        if (sink) g_object_set(playbin, "video-sink", sink, nullptr);
        return sink != nullptr;
    }
    auto feed = std::make_shared<FrameFeed>(view);  // first: it may fail
    auto for_callbacks = std::make_unique<FeedRef>(feed), for_probe = std::make_unique<FeedRef>(feed);
    conversion_pool();
    GstElement *sink = gst_element_factory_make("appsink", "frames");
    if (!sink) return false;
    // Frames as decoded, in system memory: the conversion happens on the pool's workers.
    GstCaps *caps = gst_caps_new_empty_simple("video/x-raw");
    g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = on_new_preroll;
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, for_callbacks.release(), delete_feed);
    GstPad *input = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, watch_orientation, for_probe.release(), delete_feed);
    gst_object_unref(input);
    // playbin's own conversion would be a second one, on the streaming thread.
    set_playbin_flag(playbin, "native-video", true);
    g_object_set(playbin, "video-sink", sink, nullptr);
    return true;
}

}  // namespace lv::player
