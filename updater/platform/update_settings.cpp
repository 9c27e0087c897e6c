/*
 * Keeps each application's update settings in one key file in the user's config folder, with one
 * group per bundle identifier. Every read loads the file afresh. Every write goes through change,
 * which takes a lock file, reloads the file, edits this group and replaces the file whole. Writers
 * in several processes therefore take turns, and none loses another's keys.
 */
#include "update_settings.h"

#include "file_descriptor.h"
#include "handle.h"

#include <replaced_file.h>

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace lv::updates {
namespace {

using KeyFile = lv::Handle<GKeyFile, g_key_file_unref>;
using Text = lv::Handle<char, g_free>;

// Load errors are ignored. A missing or unreadable file gives an empty key file, so reads find no
// key and writes start afresh. Comments are kept so that rewriting the file leaves them in place.
KeyFile load(const std::string &path) {
    KeyFile file(g_key_file_new());
    g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return file;
}

}  // namespace

// An empty identifier maps to "unidentified", so the group name is never empty.
UpdateSettings::UpdateSettings(std::string bundle_identifier)
    : group_(bundle_identifier.empty() ? "unidentified" : std::move(bundle_identifier)) {
    Text path(g_build_filename(g_get_user_config_dir(), "lumivane", "updates.ini", nullptr));
    file_path_ = path.get();
}

void UpdateSettings::change(const std::function<void(GKeyFile *, const char *)> &edit) {
    Text folder(g_path_get_dirname(file_path_.c_str()));
    // The folder is made private if missing. A failure here is not checked and only makes the
    // later write fail.
    g_mkdir_with_parents(folder.get(), 0700);
    // Without the lock (a read-only folder, say) the change is still tried.
    FileDescriptor lock(open((file_path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock) flock(lock.get(), LOCK_EX);  // let go when the descriptor closes
    // The file is reloaded under the lock so that changes other processes made since are kept.
    KeyFile file = load(file_path_);
    edit(file.get(), group_.c_str());
    gsize size = 0;
    Text data(g_key_file_to_data(file.get(), &size, nullptr));
    // Replaced whole, keeping the file's mode, owner, group and links.
    if (data) lv::desktop::replace_file(file_path_.c_str(), data.get(), size);
}

std::optional<bool> UpdateSettings::automatic_checks() const {
    KeyFile file = load(file_path_);
    GError *error = nullptr;
    // A missing file, group or key, or a value that is not a boolean, all set the error and read
    // as unset.
    bool on = g_key_file_get_boolean(file.get(), group_.c_str(), "AutomaticChecks", &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return on;
}

void UpdateSettings::set_automatic_checks(bool on) {
    change([on](GKeyFile *file, const char *group) { g_key_file_set_boolean(file, group, "AutomaticChecks", on); });
}

std::optional<int64_t> UpdateSettings::last_check_time() const {
    KeyFile file = load(file_path_);
    GError *error = nullptr;
    // As with the boolean, any error means unset rather than zero.
    gint64 seconds = g_key_file_get_int64(file.get(), group_.c_str(), "LastCheckTime", &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return seconds;
}

void UpdateSettings::set_last_check_time(int64_t seconds) {
    change(
        [seconds](GKeyFile *file, const char *group) { g_key_file_set_int64(file, group, "LastCheckTime", seconds); });
}

std::string UpdateSettings::skipped_version() const {
    KeyFile file = load(file_path_);
    // A missing value reads as the empty string, which thus means no skipped version.
    Text value(g_key_file_get_string(file.get(), group_.c_str(), "SkippedVersion", nullptr));
    return value ? value.get() : "";
}

void UpdateSettings::set_skipped_version(const std::string &version) {
    // Capturing `version` by reference works because change calls edit before it returns.
    change([&version](GKeyFile *file, const char *group) {
        g_key_file_set_string(file, group, "SkippedVersion", version.c_str());
    });
}

}  // namespace lv::updates
