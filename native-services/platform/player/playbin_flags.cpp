/*
 * Reads the whole flags value, sets or clears the one bit whose nick matches, and writes it back.
 * An unknown nick or a missing flags property changes nothing.
 */
#include "playbin_flags.h"

namespace lv::player {

void set_playbin_flag(GstElement *playbin, const char *nick, bool on) {
    GParamSpec *property = g_object_class_find_property(G_OBJECT_GET_CLASS(playbin), "flags");
    auto *flags = property ? static_cast<GFlagsClass *>(g_type_class_ref(property->value_type)) : nullptr;
    if (const GFlagsValue *flag = flags ? g_flags_get_value_by_nick(flags, nick) : nullptr) {
        guint value = 0;
        g_object_get(playbin, "flags", &value, nullptr);
        g_object_set(playbin, "flags", on ? value | flag->value : value & ~flag->value, nullptr);
    }
    if (flags) g_type_class_unref(flags);
}

}  // namespace lv::player
