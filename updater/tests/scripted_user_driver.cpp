// The tests' build of the library: a user driver that answers from the script in
// LUMIVANE_UPDATER_SCRIPT and writes one line per event on standard error,
// "updater-script: EVENT [DETAILS]"; without the variable, the GTK windows as shipped.
// The script's first word answers the update offer (install, later or skip); the word
// "cancel-download" cancels the download as soon as it starts. Never linked into the shipped
// library: there, no environment variable changes what the user is asked.
#include "user_driver.h"

#include "main_queue.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace lv::updates {
namespace {

class ScriptedUserDriver final : public UserDriver {
public:
    explicit ScriptedUserDriver(const std::string &script) {
        std::istringstream words(script);
        std::string word;
        words >> word;
        choice_ = word == "later" ? UpdateChoice::later : word == "skip" ? UpdateChoice::skip : UpdateChoice::install;
        while (words >> word)
            if (word == "cancel-download") cancel_download_ = true;
    }

    void show_checking(std::function<void()>) override { say("checking", ""); }
    void show_update_found(const UpdateOffer &offer, std::function<void(UpdateChoice)> reply) override {
        std::string notes = offer.notes;
        for (char &c : notes)
            if (c == '\n') c = '|';  // one line per event
        say("found", offer.new_version + " notes=" + notes);
        lv::desktop::post_to_main([reply = std::move(reply), choice = choice_] { reply(choice); });
    }
    void show_up_to_date(const std::string &, const std::string &running_version) override {
        say("up-to-date", running_version);
    }
    void show_download_started(uint64_t expected, std::function<void()> cancel) override {
        say("downloading", std::to_string(expected));
        progress_done_ = false;
        if (cancel_download_) lv::desktop::post_to_main(std::move(cancel));
    }
    void show_download_progress(uint64_t received, uint64_t expected) override {
        if (received == expected && expected > 0 && !progress_done_) {
            progress_done_ = true;
            say("downloaded", std::to_string(received));
        }
    }
    void show_installing() override { say("installing", ""); }
    void show_ready_to_restart(const UpdateOffer &installed, std::function<void()> restart) override {
        say("ready-to-restart", installed.new_version);
        lv::desktop::post_to_main(std::move(restart));
    }
    void show_restart_postponed() override { say("restart-postponed", ""); }
    void show_restart_on_quit(const UpdateOffer &installed) override { say("restart-on-quit", installed.new_version); }
    void show_error(const std::string &message) override { say("error", message); }
    void dismiss() override {}

private:
    static void say(const char *event, const std::string &details) {
        std::fprintf(stderr, "updater-script: %s%s%s\n", event, details.empty() ? "" : " ", details.c_str());
        std::fflush(stderr);
    }

    UpdateChoice choice_ = UpdateChoice::install;
    bool cancel_download_ = false;
    bool progress_done_ = false;
};

}  // namespace

std::unique_ptr<UserDriver> make_standard_user_driver() {
    if (const char *script = std::getenv("LUMIVANE_UPDATER_SCRIPT"))
        return std::make_unique<ScriptedUserDriver>(script);
    return make_gtk_user_driver();
}

}  // namespace lv::updates
