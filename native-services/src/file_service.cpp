// The file service: an application action, "receberArquivos", that a file manager's "send to"
// entry or a script reaches over D-Bus with a list of file URIs (or paths). The host gets the
// paths as a JSON array.
#include "lumivane_image.h"

#include "application.h"
#include "c_boundary.h"
#include "common/owned_memory.h"
#include "common/utf8_text.h"
#include "json_text.h"
#include "main_thread.h"

#include <gio/gio.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *service_action = "receberArquivos";
constexpr const char *nothing_selected = "Selecione arquivos ou pastas no Finder.";

// Touched on the main thread only: registration enforces it and actions are activated there.
lv_file_service_callback lv_file_callback = nullptr;
GSimpleAction *lv_file_provider = nullptr;  // kept alive while installed

// A file URI names a local file only without a host or with "localhost".
bool is_local(const char *host) { return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0; }

// The host gets paths as JSON text, which carries UTF-8 only: a path with other bytes would
// reach it as another path, so it is not deliverable.
bool deliverable(const char *path) { return lv::is_utf8(path, std::strlen(path)); }

// The selection's paths in order: local file URIs first; only when none is usable, absolute
// paths (the older file-name list convention).
std::vector<std::string> selected_paths(GVariant *selection) {
    std::vector<std::string> paths;
    gsize count = 0;
    lv::GMemory<const gchar *> entries(g_variant_get_strv(selection, &count));
    for (gsize i = 0; i < count; ++i) {
        char *host_name = nullptr;
        lv::GMemory<char> path(g_filename_from_uri(entries.get()[i], &host_name, nullptr));
        const lv::GMemory<char> host(host_name);
        if (path && is_local(host.get()) && deliverable(path.get())) paths.emplace_back(path.get());
    }
    if (!paths.empty()) return paths;
    for (gsize i = 0; i < count; ++i)
        if (g_path_is_absolute(entries.get()[i]) && deliverable(entries.get()[i])) paths.emplace_back(entries.get()[i]);
    return paths;
}

// A failed request, shown as the desktop shows one: a notification from the application.
void report_failed_request() noexcept {
    GApplication *application = lv::desktop::application();
    if (!application) return;
    GNotification *notification = g_notification_new(nothing_selected);
    g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_NORMAL);
    g_application_send_notification(application, service_action, notification);
    g_object_unref(notification);
}

void deliver_files(GVariant *selection) {
    const std::vector<std::string> paths = selection ? selected_paths(selection) : std::vector<std::string>();
    if (lv_file_callback && !paths.empty()) {
        lv::JsonText json;
        json.begin_array();
        for (const std::string &path : paths) json.string(path);
        lv::CMemory<char> text(json.end_array().result_text());
        if (text) {
            lv_file_callback(text.get());
            return;
        }
    }
    report_failed_request();
}

// A request that could not be read fails as one without files does.
void receive_files(GSimpleAction *, GVariant *selection, gpointer) {
    lv::desktop::c_boundary_or([&] { deliver_files(selection); }, []() noexcept { report_failed_request(); });
}

int32_t register_file_service(lv_file_service_callback callback) {
    GApplication *application = lv::desktop::application();
    if (!lv::desktop::is_main_thread() || !application) return 0;
    lv_file_callback = callback;
    GSimpleAction *provider = g_simple_action_new(service_action, G_VARIANT_TYPE_STRING_ARRAY);
    g_signal_connect(provider, "activate", G_CALLBACK(receive_files), nullptr);
    // Adding an action of the same name replaces the earlier one in the map.
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(provider));
    if (lv_file_provider) g_object_unref(lv_file_provider);
    lv_file_provider = provider;
    return 1;
}

}  // namespace

extern "C" LV_EXPORT int32_t lv_register_file_service(lv_file_service_callback callback) {
    return lv::desktop::c_boundary(0, [&] { return register_file_service(callback); });
}
