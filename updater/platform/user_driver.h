// What the updater shows the user and the decisions it asks for. The standard driver shows
// GTK windows; the tests' build of the library puts a scripted driver in its place, so one
// updater serves both. Every call comes on the main thread, and replies may come later, also on it; each
// reply or action is used at most once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lv::updates {

enum class UpdateChoice { install, later, skip };

struct UpdateOffer {
    std::string application_name;
    std::string new_version;      // as shown to the user
    std::string running_version;  // as shown to the user
    std::string notes;            // release notes as readable text, may be empty
    std::string notes_link;       // the notes' address when they could not be fetched, else empty
};

class UserDriver {
public:
    virtual ~UserDriver() = default;
    // A check the user asked for is under way; `cancel` abandons it.
    virtual void show_checking(std::function<void()> cancel) = 0;
    virtual void show_update_found(const UpdateOffer &offer, std::function<void(UpdateChoice)> reply) = 0;
    virtual void show_up_to_date(const std::string &application_name, const std::string &running_version) = 0;
    // The archive is being downloaded; `cancel` stops it, and nothing is installed.
    virtual void show_download_started(uint64_t expected, std::function<void()> cancel) = 0;
    virtual void show_download_progress(uint64_t received, uint64_t expected) = 0;
    virtual void show_installing() = 0;
    // The new version is in place; `restart` relaunches into it. Left alone, the new version
    // starts with the application's next launch.
    virtual void show_ready_to_restart(const UpdateOffer &installed, std::function<void()> restart) = 0;
    // The restart waits until the application is no longer busy.
    virtual void show_restart_postponed() = 0;
    // The new version starts as soon as the application has been closed, which the updater
    // cannot do itself here (the host has no application object to quit).
    virtual void show_restart_on_quit(const UpdateOffer &installed) = 0;
    virtual void show_error(const std::string &message) = 0;
    // Closes whatever is shown, answering nothing.
    virtual void dismiss() = 0;
};

// The driver behind the standard windows. Each library links one definition: the shipped
// one always gives the GTK windows (standard_user_driver.cpp); the tests' build may give a
// scripted driver instead.
std::unique_ptr<UserDriver> make_standard_user_driver();

std::unique_ptr<UserDriver> make_gtk_user_driver();

}  // namespace lv::updates
