#include "audio_output.h"

#include "playbin_flags.h"

#include <handle.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace lv::player {
namespace {

// Audio sinks that reach the device through ALSA. Without a sound card ALSA's configuration
// fails, and ALSA (and OpenAL over it) write those failures to the process's standard error,
// which is the host's: they are not tried then.
constexpr const char *kOverAlsa[] = {"alsasink", "openalsink"};

bool has_sound_card() {
    // One line per card, each starting with its number; " --- no soundcards ---" otherwise.
    FILE *cards = std::fopen("/proc/asound/cards", "re");
    if (!cards) return false;
    int first = ' ';
    while (first == ' ') first = std::fgetc(cards);
    std::fclose(cards);
    return first >= '0' && first <= '9';
}

bool over_alsa(GstElementFactory *factory) {
    for (const char *name : kOverAlsa)
        if (std::strcmp(GST_OBJECT_NAME(factory), name) == 0) return true;
    return false;
}

// Whether a sink of `factory` can open its device: brought to READY, which opens it.
bool opens(GstElementFactory *factory) {
    GstElement *sink = gst_element_factory_create(factory, nullptr);
    if (!sink) return false;
    gst_object_ref_sink(sink);
    const bool opened = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return opened;
}

// The factory of the audio sink the player uses: like autoaudiosink, the sink of highest rank
// that opens its device, probed once (probing opens every candidate device, which is slow to
// repeat for each player). Empty: no device.
std::string probe_device_factory() {
    const Handle<GList, gst_plugin_feature_list_free> factories(
        g_list_sort(gst_element_factory_list_get_elements(
                        GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL),
                    gst_plugin_feature_rank_compare_func));
    const bool alsa_usable = has_sound_card();
    for (GList *item = factories.get(); item; item = item->next) {
        auto *factory = GST_ELEMENT_FACTORY(item->data);
        if ((alsa_usable || !over_alsa(factory)) && opens(factory)) return GST_OBJECT_NAME(factory);
    }
    return {};
}

GstElement *make_device_sink() {
    static const std::string device = probe_device_factory();
    GstElement *sink = device.empty() ? nullptr : gst_element_factory_make(device.c_str(), nullptr);
    if (!sink) sink = gst_element_factory_make("fakeaudiosink", nullptr);  // keeps time like a device
    return sink;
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
    set_playbin_flag(playbin, "soft-volume", false);       // the volume is ours
    g_object_set(playbin, "audio-sink", output, nullptr);  // takes the floating reference
    return GST_ELEMENT(gst_object_ref(volume));
}

}  // namespace lv::player
