// The login item: the host application started by the session at login, through its
// autostart entry.
#include "lumivane_image.h"
#include "message_buffer.h"

#include "c_boundary.h"
#include "common/owned_memory.h"
#include "error_descriptions.h"
#include "files/autostart_entry.h"
#include "main_bundle.h"

#include <gio/gio.h>

#include <string>

namespace {

constexpr const char *bundle_message = "Use o Lumivane instalado em Aplicativos para configurar o início automático.";

// The host runs from an application bundle: one with an identifier whose folder ends in ".app"
// (any case). Where the bundle lies is not looked at.
bool runs_from_app_bundle(const lv::desktop::MainBundle &bundle) {
    const std::string identifier = lv::desktop::bundle_identifier(bundle);
    // The identifier names the entry file, so it must be a plain file name.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.') return false;
    const std::string name = lv::desktop::display_name(bundle.path);
    if (name.size() < 4) return false;
    return g_ascii_strcasecmp(name.c_str() + name.size() - 4, ".app") == 0;
}

std::string application_name(const lv::desktop::MainBundle &bundle) {
    if (auto name = lv::desktop::info_string(bundle, "CFBundleDisplayName"); name && !name->empty()) return *name;
    if (auto name = lv::desktop::info_string(bundle, "CFBundleName"); name && !name->empty()) return *name;
    return lv::desktop::display_name(bundle.executable);
}

std::string entry_path(const lv::desktop::MainBundle &bundle) {
    return lv::autostart_entry_path(lv::desktop::bundle_identifier(bundle));
}

// The status the host sees: what the session will do with the entry at login.
int32_t login_status_of(lv::AutostartState state) {
    switch (state) {
    case lv::AutostartState::absent: return 0;
    case lv::AutostartState::enabled: return 1;
    case lv::AutostartState::switched_off:  // waiting for the user to turn it back on
    case lv::AutostartState::other_desktops: return 2;
    case lv::AutostartState::cannot_start: return 3;
    }
    return 3;
}

// Makes the change the host asked for, or refuses it with the reason in `refusal`.
bool change(const lv::desktop::MainBundle &bundle, bool enable, lv::PlatformError *refusal) {
    const std::string path = entry_path(bundle);
    const std::string name = lv::desktop::display_text(application_name(bundle));
    const lv::AutostartState state = lv::autostart_state(path);
    const std::string item = "O início automático de “" + name + "”";
    if (enable) {
        // Only the user turns it back on, where they turned it off.
        if (state == lv::AutostartState::switched_off)
            return lv::report_failure(refusal, 0,
                                      item +
                                          " foi desativado nas configurações da sessão. Ative-o novamente nos "
                                          "aplicativos de inicialização.");
        if (state == lv::AutostartState::other_desktops)
            return lv::report_failure(refusal, 0,
                                      item +
                                          " está limitado a outros ambientes de trabalho nas configurações da "
                                          "sessão. Ajuste-o nos aplicativos de inicialização.");
        return lv::write_autostart_entry(path, name, bundle.executable, refusal);
    }
    if (state == lv::AutostartState::absent) return lv::report_failure(refusal, 0, item + " não está ativado.");
    return lv::remove_autostart_entry(path, refusal);
}

int32_t login_status() {
    const lv::desktop::MainBundle &bundle = lv::desktop::main_bundle();
    if (!runs_from_app_bundle(bundle)) return -1;
    return login_status_of(lv::autostart_state(entry_path(bundle)));
}

int32_t login_set(bool enable, char *message, int32_t capacity) {
    const lv::desktop::MainBundle &bundle = lv::desktop::main_bundle();
    if (!runs_from_app_bundle(bundle)) {
        lv_copy_message(bundle_message, message, capacity);
        return 0;
    }
    lv::PlatformError refusal;
    if (!change(bundle, enable != 0, &refusal)) {
        lv_action_error(&refusal, message, capacity);
        return 0;
    }
    return 1;
}

// The session's own startup-applications editor when there is one, else the autostart folder
// in the user's file manager. Neither waits for the program it starts.
void open_login_settings() {
    if (lv::GMemory<char> editor(g_find_program_in_path("gnome-session-properties")); editor) {
        char *argv[] = {editor.get(), nullptr};
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    const std::string folder = lv::autostart_folder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    lv::GMemory<char> uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, nullptr);
}

}  // namespace

// Without a status to tell, the answer is the one that offers no switch: not available here.
extern "C" LV_EXPORT int32_t lv_login_status(void) { return lv::desktop::c_boundary(-1, login_status); }

extern "C" LV_EXPORT int32_t lv_login_set(int32_t enable, char *message, int32_t capacity) {
    return lv::desktop::c_boundary(0, lv_action_failed(message, capacity),
                                   [&] { return login_set(enable != 0, message, capacity); });
}

extern "C" LV_EXPORT void lv_login_settings(void) { lv::desktop::c_boundary(open_login_settings); }
