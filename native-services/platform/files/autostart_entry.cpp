#include "autostart_entry.h"

#include "common/owned_memory.h"
#include "exec_line.h"

#include <error_descriptions.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <replaced_file.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv {
namespace {

constexpr const char *group = "Desktop Entry";
constexpr const char *enabled_key = "X-GNOME-Autostart-enabled";

using KeyFile = Handle<GKeyFile, g_key_file_free>;
using AppInfo = Handle<GDesktopAppInfo, g_object_unref>;

bool program_found(const std::string &program) {
    if (g_path_is_absolute(program.c_str()))
        return g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR) &&
               g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE);
    const GMemory<char> found(g_find_program_in_path(program.c_str()));
    return found != nullptr;
}

// Only a regular file is read: opening a named pipe would wait for a writer.
bool is_regular_file(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The loader checks that Exec's first word is a program; in the `sh -c` form the program is
// the last of its words.
bool runs_a_program(GDesktopAppInfo *info) {
    const GMemory<char> exec(g_desktop_app_info_get_string(info, "Exec"));
    std::string program;
    return exec && program_words(exec_words(exec.get()), &program) > 0 && program_found(program);
}

// The Exec value that runs `program`: `old_exec` as it is when it runs the program already
// (however the user wrapped it), else with its program replaced and its arguments kept.
std::string exec_value(const std::string &program, const char *old_exec) {
    const std::string command = exec_command(program);
    if (!old_exec) return command;
    const std::vector<ExecWord> words = exec_words(old_exec);
    for (const ExecWord &word : words)
        if (word.value == program) return old_exec;
    const size_t count = program_words(words, nullptr);
    if (count == 0) return command;
    return command + std::string(old_exec + words[count - 1].end);
}

// Sets what the library owns in the entry, and keeps everything else in it.
void set_owned_keys(GKeyFile *file, const std::string &name, const std::string &program) {
    g_key_file_set_string(file, group, "Type", "Application");
    if (!g_key_file_has_key(file, group, "Name", nullptr)) g_key_file_set_string(file, group, "Name", name.c_str());
    const GMemory<char> old_exec(g_key_file_get_string(file, group, "Exec", nullptr));
    // set_string adds the key file's own escaping (a backslash doubled) on top of Exec's quoting.
    g_key_file_set_string(file, group, "Exec", exec_value(program, old_exec.get()).c_str());
    const GMemory<char> try_exec(g_key_file_get_string(file, group, "TryExec", nullptr));
    if (try_exec && !program_found(try_exec.get())) g_key_file_remove_key(file, group, "TryExec", nullptr);
    g_key_file_set_boolean(file, group, enabled_key, TRUE);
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
    if (!is_regular_file(entry_path)) return AutostartState::cannot_start;
    // The loader refuses what the session cannot start: a type other than Application, a
    // missing TryExec or Exec program, an Exec it cannot split.
    const AppInfo info(g_desktop_app_info_new_from_filename(entry_path.c_str()));
    if (!info || !runs_a_program(info.get())) return AutostartState::cannot_start;
    if (g_desktop_app_info_get_is_hidden(info.get()) || (g_desktop_app_info_has_key(info.get(), enabled_key) &&
                                                         !g_desktop_app_info_get_boolean(info.get(), enabled_key)))
        return AutostartState::switched_off;
    if (!g_desktop_app_info_get_show_in(info.get(), nullptr)) return AutostartState::other_desktops;
    return AutostartState::enabled;
}

bool write_autostart_entry(const std::string &entry_path, const std::string &name, const std::string &program,
                           PlatformError *error) {
    KeyFile file(g_key_file_new());
    char *old_data = nullptr;
    gsize old_length = 0;
    if (is_regular_file(entry_path)) g_file_get_contents(entry_path.c_str(), &old_data, &old_length, nullptr);
    const GMemory<char> old(old_data);
    // An entry that does not load is replaced whole.
    const bool loaded = old && g_key_file_load_from_data(file.get(), old.get(), old_length,
                                                         static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS |
                                                                                    G_KEY_FILE_KEEP_TRANSLATIONS),
                                                         nullptr);
    if (!loaded) file.reset(g_key_file_new());
    const GMemory<char> as_loaded(g_key_file_to_data(file.get(), nullptr, nullptr));
    set_owned_keys(file.get(), name, program);
    gsize length = 0;
    const GMemory<char> data(g_key_file_to_data(file.get(), &length, nullptr));
    if (loaded && std::strcmp(data.get(), as_loaded.get()) == 0) return true;  // it says all this already

    const std::string folder = entry_path.substr(0, entry_path.rfind('/'));
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
        return report_entry_failure(error, desktop::FileOperation::save, errno, entry_path);
    // A pipe, socket or device in the entry's place is no entry the session could start: it
    // goes, rather than being opened (only regular files are ever replaced).
    struct stat status;
    if (stat(entry_path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) &&
        unlink(entry_path.c_str()) != 0)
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
