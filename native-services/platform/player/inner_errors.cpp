#include "inner_errors.h"

#include <c_boundary.h>

namespace lv::player {
namespace {

// A tracer of our own, only to receive the post-message hook; GStreamer needs a tracer object
// to register a hook with.
struct InnerErrorTracer {
    GstTracer parent;
};
struct InnerErrorTracerClass {
    GstTracerClass parent;
};

G_DEFINE_TYPE(InnerErrorTracer, inner_error_tracer, GST_TYPE_TRACER)
void inner_error_tracer_class_init(InnerErrorTracerClass *) {}
void inner_error_tracer_init(InnerErrorTracer *) {}

GQuark report_quark() {
    static const GQuark quark = g_quark_from_static_string("lumivane-inner-error-report");
    return quark;
}

// The outermost bin holding `object`, with a reference.
GstObject *topmost(GstObject *object) {
    GstObject *top = GST_OBJECT(gst_object_ref(object));
    while (GstObject *parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    return top;
}

// Runs for every message any element posts, on the posting thread.
void on_post_message(GObject *, GstClockTime, GstElement *element, GstMessage *message) {
    // Bins post their children's messages again on their own way up: take the first post only.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || GST_MESSAGE_SRC(message) != GST_OBJECT(element)) return;
    GstObject *top = topmost(GST_OBJECT(element));
    if (auto *report = static_cast<InnerErrorReport *>(g_object_get_qdata(G_OBJECT(top), report_quark()))) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // A report that cannot be kept is lost: the item then fails only if the error reaches the bus.
        desktop::c_boundary([&] { (*report)(element, error); });
        g_clear_error(&error);
    }
    gst_object_unref(top);
}

void install_hook() {
    static const bool installed = [] {
        // Lives as long as the process: GStreamer keeps a reference for the hook.
        auto *tracer = static_cast<GstTracer *>(
            gst_object_ref_sink(g_object_new(inner_error_tracer_get_type(), nullptr)));
        gst_tracing_register_hook(tracer, "element-post-message-pre", G_CALLBACK(on_post_message));
        gst_object_unref(tracer);
        return true;
    }();
    (void)installed;
}

void delete_report(gpointer report) { delete static_cast<InnerErrorReport *>(report); }

}  // namespace

void watch_inner_errors(GstElement *pipeline, InnerErrorReport report) {
    install_hook();
    g_object_set_qdata_full(G_OBJECT(pipeline), report_quark(), new InnerErrorReport(std::move(report)), delete_report);
}

bool kept_in_pipeline(GstElement *pipeline, GstElement *element) {
    GstObject *top = topmost(GST_OBJECT(element));
    const bool inside = top == GST_OBJECT(pipeline);
    gst_object_unref(top);
    return inside && !gst_element_is_locked_state(element);
}

}  // namespace lv::player
