// The user's update settings, kept per bundle identifier (one group each) in the GLib key file
// $XDG_CONFIG_HOME/lumivane/updates.ini, which every application of ours shares: automatic
// checking, the last check time and a skipped version. Each change reads, changes and writes
// the file under an exclusive lock (flock on updates.ini.lock beside it), so that processes
// and threads changing it at once lose none of each other's settings; the file is replaced
// atomically, keeping its mode and owner, and through a link to wherever the link leads.
// Safe to use from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <glib.h>

namespace lv::updates {

class UpdateSettings {
public:
    explicit UpdateSettings(std::string bundle_identifier);

    std::optional<bool> automatic_checks() const;
    void set_automatic_checks(bool on);
    std::optional<int64_t> last_check_time() const;  // seconds since the epoch
    void set_last_check_time(int64_t seconds);
    std::string skipped_version() const;
    void set_skipped_version(const std::string &version);

private:
    // Runs `edit` on the file as it is now, then saves it, all under the lock.
    void change(const std::function<void(GKeyFile *file, const char *group)> &edit);

    std::string file_path_;
    std::string group_;
};

}  // namespace lv::updates
