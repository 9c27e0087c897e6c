#include "autostart_entry.h"

#include "common/owned_memory.h"

#include <error_descriptions.h>
#include <replaced_file.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace lv {
namespace {

constexpr const char *group = "Desktop Entry";

using KeyFile = Handle<GKeyFile, g_key_file_free>;
using StringVector = Handle<char *, g_strfreev>;

bool key_is(GKeyFile *file, const char *key, bool expected) {
    GError *error = nullptr;
    gboolean value = g_key_file_get_boolean(file, group, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return (value != FALSE) == expected;
}

// Field codes in Exec are written with a doubled percent sign.
std::string without_field_escapes(const std::string &argument) {
    std::string out;
    for (size_t i = 0; i < argument.size(); ++i) {
        out += argument[i];
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
    }
    return out;
}

bool program_exists(GKeyFile *file) {
    GMemory<char> exec(g_key_file_get_string(file, group, "Exec", nullptr));
    if (!exec) return false;
    char **argv_raw = nullptr;
    if (!g_shell_parse_argv(exec.get(), nullptr, &argv_raw, nullptr)) return false;
    StringVector argv(argv_raw);
    const std::string program = without_field_escapes(argv.get()[0]);
    if (g_path_is_absolute(program.c_str()))
        return g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR) &&
               g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE);
    GMemory<char> found(g_find_program_in_path(program.c_str()));
    return found != nullptr;
}

// Fails with the desktop's sentence for `operation` on the entry file.
bool report_entry_failure(PlatformError *error, desktop::FileOperation operation, int code,
                          const std::string &entry_path) {
    return report_failure(error, code,
                          desktop::file_error_description(operation, code, desktop::display_name(entry_path),
                                                          desktop::parent_display_name(entry_path)));
}

}  // namespace

std::string autostart_folder() {
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string base = config && g_path_is_absolute(config) ? config : std::string(g_get_home_dir()) + "/.config";
    return base + "/autostart";
}

std::string autostart_entry_path(const std::string &identifier) {
    return autostart_folder() + "/" + identifier + ".desktop";
}

AutostartState autostart_state(const std::string &entry_path) {
    if (!g_file_test(entry_path.c_str(), G_FILE_TEST_EXISTS)) return AutostartState::absent;
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry_path.c_str(), G_KEY_FILE_NONE, nullptr))
        return AutostartState::program_missing;  // an entry the session cannot read starts nothing
    if (!program_exists(file.get())) return AutostartState::program_missing;
    if (key_is(file.get(), "Hidden", true) || key_is(file.get(), "X-GNOME-Autostart-enabled", false))
        return AutostartState::switched_off;
    return AutostartState::enabled;
}

std::string desktop_exec_value(const std::string &program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

bool write_autostart_entry(const std::string &entry_path, const std::string &name, const std::string &program,
                           PlatformError *error) {
    KeyFile file(g_key_file_new());
    g_key_file_set_string(file.get(), group, "Type", "Application");
    g_key_file_set_string(file.get(), group, "Name", name.c_str());
    // set_string adds the key file's own escaping (a backslash doubled) on top of Exec's quoting.
    g_key_file_set_string(file.get(), group, "Exec", desktop_exec_value(program).c_str());
    g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    GMemory<char> data(g_key_file_to_data(file.get(), &length, nullptr));

    const std::string folder = entry_path.substr(0, entry_path.rfind('/'));
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
        return report_entry_failure(error, desktop::FileOperation::save, errno, entry_path);
    int failure = 0;
    if (desktop::replace_file(entry_path.c_str(), data.get(), length, &failure)) return true;
    return report_entry_failure(error, desktop::FileOperation::save, failure, entry_path);
}

bool remove_autostart_entry(const std::string &entry_path, PlatformError *error) {
    if (std::remove(entry_path.c_str()) == 0 || errno == ENOENT) return true;
    return report_entry_failure(error, desktop::FileOperation::remove, errno, entry_path);
}

}  // namespace lv
