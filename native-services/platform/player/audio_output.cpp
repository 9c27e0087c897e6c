#include "audio_output.h"

#include <string>

namespace lv::player {
namespace {

// The factory of the element autoaudiosink settles on, probed once: probing opens every
// candidate device, which is slow and noisy to repeat for each player. Empty: no device.
std::string probe_device_factory() {
    GstElement *probe = gst_element_factory_make("autoaudiosink", nullptr);
    if (!probe) return {};
    gst_object_ref_sink(probe);
    std::string name;
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN(probe)) {
        GstIterator *children = gst_bin_iterate_sinks(GST_BIN(probe));
        GValue child = G_VALUE_INIT;
        if (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
            GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child)));
            if (factory) name = GST_OBJECT_NAME(factory);
            g_value_unset(&child);
        }
        gst_iterator_free(children);
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    // autoaudiosink's own last resort is a fakesink that does not act as an audio device.
    return name == "fakesink" ? std::string() : name;
}

GstElement *make_device_sink() {
    static const std::string device = probe_device_factory();
    GstElement *sink = device.empty() ? nullptr : gst_element_factory_make(device.c_str(), nullptr);
    if (!sink) sink = gst_element_factory_make("fakeaudiosink", nullptr);  // keeps time like a device
    return sink;
}

// Clears playbin's soft-volume flag: the volume is ours.
void drop_soft_volume(GstElement *playbin) {
    GParamSpec *flags_property = g_object_class_find_property(G_OBJECT_GET_CLASS(playbin), "flags");
    auto *flags = flags_property ? static_cast<GFlagsClass *>(g_type_class_ref(flags_property->value_type)) : nullptr;
    if (const GFlagsValue *soft = flags ? g_flags_get_value_by_nick(flags, "soft-volume") : nullptr) {
        guint value = 0;
        g_object_get(playbin, "flags", &value, nullptr);
        g_object_set(playbin, "flags", value & ~soft->value, nullptr);
    }
    if (flags) g_type_class_unref(flags);
}

}  // namespace

GstElement *attach_audio_output(GstElement *playbin) {
    // volume ! device in one bin: the volume acts right before the device, so a change is heard
    // as soon as the device's own buffer has played out.
    GstElement *device = make_device_sink();  // first: its probe may fail, leaving nothing made
    GstElement *volume = gst_element_factory_make("volume", nullptr);
    if (!volume || !device) {
        if (volume) gst_object_unref(gst_object_ref_sink(volume));
        if (device) gst_object_unref(gst_object_ref_sink(device));
        return nullptr;
    }
    GstElement *output = gst_bin_new("audio-output");
    gst_bin_add_many(GST_BIN(output), volume, device, nullptr);
    GstPad *input = gst_element_get_static_pad(volume, "sink");
    const bool linked = gst_element_link(volume, device) &&
                        gst_element_add_pad(output, gst_ghost_pad_new("sink", input));
    gst_object_unref(input);
    if (!linked) {
        gst_object_unref(gst_object_ref_sink(output));
        return nullptr;
    }
    drop_soft_volume(playbin);
    g_object_set(playbin, "audio-sink", output, nullptr);  // takes the floating reference
    return GST_ELEMENT(gst_object_ref(volume));
}

}  // namespace lv::player
