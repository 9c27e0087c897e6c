// The session's autostart entry for an application: a desktop entry file in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) that the session starts at login.
#pragma once

#include "common/platform_error.h"

#include <string>

namespace lv {

// What the session will do with the entry at login, as GLib's desktop-entry loader reads it.
enum class AutostartState {
    absent,          // no entry
    enabled,         // it starts the application
    switched_off,    // turned off by the user: Hidden, X-GNOME-Autostart-enabled=false
    other_desktops,  // limited to other desktops than this one: OnlyShowIn, NotShowIn
    cannot_start,    // not an application entry the session can start: it does not load (no
                     // Application type, TryExec's program or Exec's missing), or is no file
};

// The autostart folder, read from the environment on every call.
std::string autostart_folder();

// The entry file of the application whose identifier is `identifier`.
std::string autostart_entry_path(const std::string &identifier);

AutostartState autostart_state(const std::string &entry_path);

// Writes the entry that starts `program` as `name`, atomically (a complete new file or the old
// one), making its folder when needed. An existing entry keeps all the library does not own:
// its other keys, groups, translations and comments, its Name, and the arguments written after
// the program in Exec. The library owns Type, X-GNOME-Autostart-enabled and the program in
// Exec; a TryExec whose program is missing (an earlier place of the application) is dropped,
// since it alone would keep the entry from starting. An entry that already says all this is
// left untouched. On failure `error` holds the errno and the Portuguese sentence telling why
// the entry could not be saved.
bool write_autostart_entry(const std::string &entry_path, const std::string &name, const std::string &program,
                           PlatformError *error);

// Removes the entry; one that is already gone counts as removed. On failure `error` holds the
// errno and the Portuguese sentence telling why it could not be removed.
bool remove_autostart_entry(const std::string &entry_path, PlatformError *error);

}  // namespace lv
