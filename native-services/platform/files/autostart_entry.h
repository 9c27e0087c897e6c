// The session's autostart entry for an application: a desktop entry file in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) that the session starts at login.
#pragma once

#include "common/platform_error.h"

#include <string>

namespace lv {

enum class AutostartState {
    absent = 0,           // no entry
    enabled = 1,          // present and on
    switched_off = 2,     // present, turned off by the user in the session's settings
    program_missing = 3,  // present, but the program it runs does not exist
};

// The autostart folder, read from the environment on every call.
std::string autostart_folder();

// The entry file of the application whose identifier is `identifier`.
std::string autostart_entry_path(const std::string &identifier);

AutostartState autostart_state(const std::string &entry_path);

// The Exec value that runs `program` with no arguments, quoted by the desktop entry rules.
std::string desktop_exec_value(const std::string &program);

// Writes the entry atomically (a complete new file or the old one), making its folder when
// needed. On failure `error` holds the errno and the Portuguese sentence telling why the entry
// could not be saved.
bool write_autostart_entry(const std::string &entry_path, const std::string &name, const std::string &program,
                           PlatformError *error);

// Removes the entry; one that is already gone counts as removed. On failure `error` holds the
// errno and the Portuguese sentence telling why it could not be removed.
bool remove_autostart_entry(const std::string &entry_path, PlatformError *error);

}  // namespace lv
