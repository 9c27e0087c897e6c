#include "update_settings.h"

#include "descriptor.h"
#include "handle.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace lv::updates {
namespace fs = std::filesystem;
namespace {

using KeyFile = lv::Handle<GKeyFile, g_key_file_unref>;
using Text = lv::Handle<char, g_free>;

KeyFile load(const std::string &path) {
    KeyFile file(g_key_file_new());
    g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return file;
}

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Replaces the file at `path` (or, when it is a link, the file the link leads to) with `data`
// in one step: a temporary beside the target, with the target's mode and owner, renamed over
// it. Runs under the settings lock, so one temporary name serves every writer, and one left by
// a killed process is simply reused.
void replace_file(const std::string &path, const std::string &data) {
    struct stat link;
    std::error_code error;
    bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    fs::path target = is_link ? fs::weakly_canonical(path, error) : fs::path(path);
    if (error) return;
    std::string name = ".";  // appended, not `"." + name`: GCC 12 warns wrongly about that
    name += target.filename().string();
    std::string temporary = (target.parent_path() / (name + ".new")).string();
    Descriptor out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return;
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0) {
        fchmod(out.get(), existing.st_mode & 07777);
        if (fchown(out.get(), existing.st_uid, existing.st_gid) != 0) {
            // Not ours to give away (another owner, without privilege): the mode still holds.
        }
    }
    if (!write_all(out.get(), data.data(), data.size()) || fsync(out.get()) != 0 ||
        rename(temporary.c_str(), target.c_str()) != 0)
        unlink(temporary.c_str());
}

}  // namespace

UpdateSettings::UpdateSettings(std::string bundle_identifier)
    : group_(bundle_identifier.empty() ? "unidentified" : std::move(bundle_identifier)) {
    Text path(g_build_filename(g_get_user_config_dir(), "lumivane", "updates.ini", nullptr));
    file_path_ = path.get();
}

void UpdateSettings::change(const std::function<void(GKeyFile *, const char *)> &edit) {
    Text folder(g_path_get_dirname(file_path_.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    // Without the lock (a read-only folder, say) the change is still tried.
    Descriptor lock(open((file_path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock) flock(lock.get(), LOCK_EX);  // let go when the descriptor closes
    KeyFile file = load(file_path_);
    edit(file.get(), group_.c_str());
    gsize size = 0;
    Text data(g_key_file_to_data(file.get(), &size, nullptr));
    if (data) replace_file(file_path_, std::string(data.get(), size));
}

std::optional<bool> UpdateSettings::automatic_checks() const {
    KeyFile file = load(file_path_);
    GError *error = nullptr;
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
    gint64 seconds = g_key_file_get_int64(file.get(), group_.c_str(), "LastCheckTime", &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return seconds;
}

void UpdateSettings::set_last_check_time(int64_t seconds) {
    change([seconds](GKeyFile *file, const char *group) { g_key_file_set_int64(file, group, "LastCheckTime", seconds); });
}

std::string UpdateSettings::skipped_version() const {
    KeyFile file = load(file_path_);
    Text value(g_key_file_get_string(file.get(), group_.c_str(), "SkippedVersion", nullptr));
    return value ? value.get() : "";
}

void UpdateSettings::set_skipped_version(const std::string &version) {
    change([&version](GKeyFile *file, const char *group) {
        g_key_file_set_string(file, group, "SkippedVersion", version.c_str());
    });
}

}  // namespace lv::updates
