#include "updater.h"

#include "application.h"
#include "bundle_install.h"
#include "c_boundary.h"
#include "download.h"
#include "feed_url.h"
#include "main_bundle.h"
#include "main_queue.h"
#include "main_thread.h"
#include "observer_thread.h"
#include "release_notes.h"
#include "start_error.h"
#include "update_folder.h"
#include "version_compare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "relaunch.h"

namespace lv::updates {
namespace fs = std::filesystem;
namespace {

constexpr size_t appcast_limit = 8u << 20;
constexpr size_t notes_limit = 2u << 20;
constexpr unsigned minimum_interval = 3600;
constexpr off_t info_plist_limit = 1 << 20;
constexpr size_t hash_queue_capacity = 8u << 20;  // the transfer may be this far ahead of the hash

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether this process may swap the bundle out. The new copy is made in a folder beside the
// bundle, so the parent must take new entries; the exchange moves the bundle folder to another
// parent, which rewrites its ".." entry and so needs write permission on the bundle folder too;
// in a sticky parent (like /tmp) only the owner of the parent or of the bundle may move it.
bool bundle_replaceable(const std::string &bundle) {
    std::string parent = fs::path(bundle).parent_path().string();
    if (faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        faccessat(AT_FDCWD, bundle.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat parent_info, bundle_info;
    if (stat(parent.c_str(), &parent_info) != 0 || lstat(bundle.c_str(), &bundle_info) != 0) return false;
    uid_t me = geteuid();
    if ((parent_info.st_mode & S_ISVTX) && me != 0 && parent_info.st_uid != me && bundle_info.st_uid != me)
        return false;
    return true;
}

// The version that updates are compared with: "CFBundleVersion", else the one shown.
std::string bundle_version(const lv::desktop::MainBundle &bundle) {
    using lv::desktop::info_string;
    return info_string(bundle, "CFBundleVersion")
        .value_or(info_string(bundle, "CFBundleShortVersionString").value_or(""));
}

// The version shown to the user: "CFBundleShortVersionString", else the compared one.
std::string shown_version(const lv::desktop::MainBundle &bundle) {
    std::string shown = lv::desktop::info_string(bundle, "CFBundleShortVersionString").value_or("");
    return shown.empty() ? bundle_version(bundle) : shown;
}

StartError read_configuration(UpdaterConfiguration &config) {
    using namespace lv::desktop;
    const MainBundle &bundle = main_bundle();
    if (!bundle.app_layout) return start_error_not_a_bundle;
    auto feed = info_string(bundle, "SUFeedURL");
    if (!feed) return start_error_feed_url_missing;
    if (StartError error = check_url(*feed)) return error;
    auto key = decode_public_key(info_string(bundle, "SUPublicEDKey").value_or(""));
    if (!key) return start_error_public_key_invalid;
    if (!bundle_replaceable(bundle.path)) return start_error_bundle_not_writable;

    config.feed_url = *feed;
    config.public_key = *key;
    config.automatic_default = info_bool(bundle, "SUEnableAutomaticChecks").value_or(false);
    double interval = info_number(bundle, "SUScheduledCheckInterval").value_or(86400);
    config.check_interval = static_cast<unsigned>(std::clamp(interval, double(minimum_interval), 30.0 * 86400));
    config.version = bundle_version(bundle);
    config.short_version = shown_version(bundle);
    config.bundle_path = bundle.path;
    config.executable_name = fs::path(bundle.executable).filename().string();
    config.bundle_identifier = bundle_identifier(bundle);
    if (config.bundle_identifier.empty()) return start_error_bundle_identifier_missing;
    if (config.version.empty()) return start_error_bundle_version_missing;
    config.application_name = info_string(bundle, "CFBundleName").value_or(fs::path(bundle.path).stem().string());
    return start_error_none;
}

std::string formatted(const char *format, const std::string &a, const std::string &b, const std::string &c) {
    std::vector<char> text(std::strlen(format) + a.size() + b.size() + c.size() + 1);
    std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str(), c.c_str());
    return text.data();
}

// The name of the unpacked bundle's executable when it is this application (the running one's
// identifier) at the item's version and newer than the running one; else, in `error`, why not.
std::optional<std::string> accepted_executable(const std::string &bundle, const UpdaterConfiguration &config,
                                               const AppcastItem &item, std::string &error) {
    using namespace lv::desktop;
    error = "A atualização não contém este aplicativo.";
    // Read whole into memory: only a plain file of a sensible size.
    struct stat plist;
    std::string plist_path = bundle + "/Contents/Info.plist";
    if (lstat(plist_path.c_str(), &plist) != 0 || !S_ISREG(plist.st_mode) || plist.st_size > info_plist_limit)
        return std::nullopt;
    MainBundle unpacked = bundle_of_executable(bundle + "/Contents/MacOS/" + config.executable_name);
    if (!unpacked.info || bundle_identifier(unpacked) != config.bundle_identifier) return std::nullopt;
    std::string version = bundle_version(unpacked);
    std::string shown = shown_version(unpacked);
    if (compare_versions(version, config.version) <= 0) {
        error = formatted(
            "A atualização contém a versão %s de %s, que não é mais nova que a versão instalada (%s). "
            "Nada foi instalado.",
            shown, config.application_name, config.short_version);
        return std::nullopt;
    }
    if (compare_versions(version, item.version) != 0) {
        error = formatted("A atualização contém a versão %s de %s, e não a versão %s anunciada. Nada foi instalado.",
                          shown, config.application_name,
                          item.short_version.empty() ? item.version : item.short_version);
        return std::nullopt;
    }
    error = "A atualização não contém este aplicativo.";
    std::string name = info_string(unpacked, "CFBundleExecutable").value_or(config.executable_name);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    std::string path = bundle + "/Contents/MacOS/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    error.clear();
    return name;
}

// Whether the file system holding `folder` has room for an archive of `length` bytes and as
// much again to unpack it.
bool room_for(const std::string &folder, uint64_t length) {
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0) return false;
    unsigned __int128 free = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    return free >= static_cast<unsigned __int128>(length) * 2;
}

}  // namespace

struct Updater::InstallResult {
    std::string error;       // for the user; empty on success
    std::string executable;  // the installed bundle's executable
    bool cancelled = false;  // the user stopped the download
};

Updater::Updater(UpdaterDelegate *delegate, UserDriver *driver) : delegate_(delegate), driver_(driver) {}

Updater::~Updater() {
    lv::desktop::cancel_on_main(check_timer_);
    if (worker_.joinable()) worker_.join();
}

bool Updater::start_updater(long *error_code) {
    if (started_) return true;
    UpdaterConfiguration config;
    if (StartError error = read_configuration(config)) {
        if (error_code) *error_code = error;
        return false;
    }
    config_ = std::move(config);
    // Update folders that a killed process left behind go first, off the main thread.
    run_worker([bundle = config_.bundle_path] { remove_stale_update_folders(bundle); });
    settings_ = std::make_unique<UpdateSettings>(config_.bundle_identifier);
    automatic_ = settings_->automatic_checks().value_or(config_.automatic_default);
    started_ = true;
    schedule_next_check();
    return true;
}

bool Updater::can_check_for_updates() const { return started_ && !session_active_; }

bool Updater::automatically_checks_for_updates() const { return started_ && automatic_; }

void Updater::set_automatically_checks_for_updates(bool on) {
    if (!started_) return;
    automatic_ = on;
    settings_->set_automatic_checks(on);
    lv::desktop::post_to_main([this] { schedule_next_check(); });
}

void Updater::check_for_updates() {
    if (!started_ || !lv::desktop::is_main_thread()) return;
    begin_check(true);
}

void Updater::schedule_next_check() {
    lv::desktop::cancel_on_main(check_timer_);
    check_timer_ = 0;
    if (!automatic_) return;
    int64_t now = now_seconds();
    std::optional<int64_t> last = settings_->last_check_time();
    if (!last || *last > now) {
        // The clock starts now: the first automatic check comes one interval later.
        settings_->set_last_check_time(now);
        last = now;
    }
    int64_t wait = std::clamp<int64_t>(*last + config_.check_interval - now, 0, config_.check_interval);
    check_timer_ = lv::desktop::schedule_on_main(static_cast<unsigned>(wait * 1000), [this] {
        check_timer_ = 0;
        if (session_active_) {
            settings_->set_last_check_time(now_seconds());
            schedule_next_check();
        } else {
            begin_check(false);
        }
    });
}

template <class Step>
void Updater::session_step(Step &&step) noexcept {
    lv::desktop::c_boundary_or(step, [this]() noexcept {
        driver_->dismiss();
        end_session();
    });
}

void Updater::run_worker(std::function<void()> work) {
    if (worker_.joinable()) worker_.join();
    // A worker that fails posts no next step: its session ends here, so that the next check
    // can run.
    worker_ = std::thread(
        [this, work = std::move(work)] { lv::desktop::c_boundary_or(work, [this]() noexcept { end_session(); }); });
}

void Updater::begin_check(bool user_initiated) {
    if (session_active_) return;
    if (!installed_executable_.empty()) {
        // Installed already: the user is offered the restart again; nothing is fetched.
        if (user_initiated) offer_restart();
        settings_->set_last_check_time(now_seconds());
        schedule_next_check();
        return;
    }
    session_active_ = true;
    session_cancelled_ = false;
    session_step([&] {
        if (user_initiated) driver_->show_checking([this] { session_cancelled_ = true; });
        run_worker([this, user_initiated] {
            std::optional<std::string> text = fetch_text(config_.feed_url, appcast_limit, &session_cancelled_);
            lv::desktop::post_to_main([this, user_initiated, text = std::move(text)]() mutable {
                session_step([&] { appcast_arrived(user_initiated, std::move(text)); });
            });
        });
    });
}

void Updater::appcast_arrived(bool user_initiated, std::optional<std::string> text) {
    if (session_cancelled_) return end_session();
    settings_->set_last_check_time(now_seconds());
    schedule_next_check();
    auto fail = [&](const char *message) {
        if (user_initiated) driver_->show_error(message);
        else std::fprintf(stderr, "Lumivane: %s\n", message);
        end_session();
    };
    if (!text) return fail("Não foi possível obter as informações de atualização.");
    OfferRule rule{config_.version, delegate_ ? delegate_->allowed_channels() : std::set<std::string>{}};
    std::optional<AppcastItem> newest;
    if (!newest_offered_item(*text, rule, newest)) return fail("As informações de atualização estão danificadas.");
    text.reset();
    // A version the user chose to skip comes back only when the user asks.
    if (newest && !user_initiated && newest->version == settings_->skipped_version()) newest.reset();
    if (!newest) {
        if (user_initiated) driver_->show_up_to_date(config_.application_name, config_.short_version);
        end_session();
        return;
    }
    if (newest->notes.empty() && !newest->notes_link.empty()) return fetch_notes_then_offer(*newest);
    offer(*newest, release_notes_text(newest->notes, newest->notes_plain_text));
}

void Updater::fetch_notes_then_offer(const AppcastItem &item) {
    run_worker([this, item] {
        std::optional<std::string> page = fetch_text(item.notes_link, notes_limit, &session_cancelled_);
        std::string notes = page ? release_notes_text(*page) : "";
        lv::desktop::post_to_main([this, item, notes] {
            session_step([&] {
                if (session_cancelled_) return end_session();
                offer(item, notes);
            });
        });
    });
}

UpdateOffer Updater::describe(const AppcastItem &item, const std::string &notes) const {
    // The notes' address is offered to be opened only when it is one the updater would fetch.
    bool link_usable = notes.empty() && check_url(item.notes_link) == start_error_none;
    return {config_.application_name, item.short_version.empty() ? item.version : item.short_version,
            config_.short_version, notes, link_usable ? item.notes_link : ""};
}

void Updater::offer(const AppcastItem &item, const std::string &notes) {
    driver_->show_update_found(describe(item, notes), [this, item](UpdateChoice choice) {
        session_step([&] {
            if (choice == UpdateChoice::install) return begin_install(item);
            if (choice == UpdateChoice::skip) settings_->set_skipped_version(item.version);
            end_session();
        });
    });
}

void Updater::begin_install(const AppcastItem &item) {
    session_cancelled_ = false;
    driver_->show_download_started(item.length > 0 ? static_cast<uint64_t>(item.length) : 0,
                                   [this] { session_cancelled_ = true; });
    run_worker([this, item] {
        InstallResult result = download_and_install(item);
        lv::desktop::post_to_main([this, item, result] { session_step([&] { install_finished(item, result); }); });
    });
}

Updater::InstallResult Updater::download_and_install(const AppcastItem &item) {
    // Everything happens in a private folder beside the bundle, on the bundle's file system,
    // which goes away on every path; only the final exchange touches the installed bundle.
    const InstallResult failed{"A atualização não pôde ser instalada.", ""};
    const InstallResult cancelled{"", "", true};
    if (item.length <= 0) return {"A atualização não informa o seu tamanho e não foi baixada.", ""};
    const uint64_t length = static_cast<uint64_t>(item.length);
    UpdateFolder work(config_.bundle_path);
    if (!work.ok()) return failed;
    if (!room_for(work.path(), length))
        return {"Não há espaço livre suficiente para baixar e instalar a atualização.", ""};

    std::string archive = work.path() + "/archive";
    uint64_t last_reported = 0;
    auto last_report_time = std::chrono::steady_clock::now();
    DownloadProgress progress = [&](uint64_t received, uint64_t expected) {
        if (expected == 0) expected = length;
        // About a hundred updates per download, and one at least every half second.
        uint64_t step = std::max<uint64_t>(expected / 100, 256 * 1024);
        auto now = std::chrono::steady_clock::now();
        bool due = received - last_reported >= step || now - last_report_time >= std::chrono::milliseconds(500) ||
                   (received == expected && received != last_reported);
        if (due && (received != last_reported || received == 0)) {
            last_reported = received;
            last_report_time = now;
            lv::desktop::post_to_main(
                [this, received, expected] { driver_->show_download_progress(received, expected); });
        }
        return !session_cancelled_;
    };
    // The archive is hashed for its signature as it arrives, on a thread of its own beside the
    // transfer: no second pass over it, and neither waits on the other.
    SignatureCheck signature(item.signature, config_.public_key);
    ObserverThread hashing([&signature](const unsigned char *data, size_t size) { signature.update(data, size); },
                           hash_queue_capacity);
    DownloadObserver hash = [&hashing](const unsigned char *data, size_t size) { hashing.push(data, size); };
    bool downloaded = download_file(item.url, archive, progress, hash, length);
    hashing.drain();
    if (session_cancelled_) return cancelled;
    std::error_code error;
    uint64_t size = fs::file_size(archive, error);
    if (!downloaded) return {"O download da atualização falhou.", ""};
    if (error || size != length) return {"A atualização baixada está incompleta.", ""};
    if (item.signature.empty()) return {"A atualização não está assinada.", ""};
    if (!signature.valid()) return {"A assinatura da atualização não é válida.", ""};

    lv::desktop::post_to_main([this] { driver_->show_installing(); });
    std::string unpack_folder = work.path() + "/unpacked";
    if (mkdir(unpack_folder.c_str(), 0700) != 0) return failed;
    std::optional<std::string> unpacked = unpack_bundle(archive, unpack_folder);
    if (!unpacked) return {"A atualização está danificada e não pôde ser instalada.", ""};
    std::string refusal;
    std::optional<std::string> executable = accepted_executable(*unpacked, config_, item, refusal);
    if (!executable) return {refusal, ""};
    // The bundle keeps the permissions of the installed one's folder.
    struct stat installed_mode;
    if (stat(config_.bundle_path.c_str(), &installed_mode) == 0)
        chmod(unpacked->c_str(), installed_mode.st_mode & 07777);
    if (!exchange_bundles(*unpacked, config_.bundle_path)) return failed;
    return {"", config_.bundle_path + "/Contents/MacOS/" + *executable};
}

void Updater::install_finished(const AppcastItem &item, const InstallResult &result) {
    if (worker_.joinable()) worker_.join();
    if (result.cancelled) {
        driver_->dismiss();
        return end_session();
    }
    if (!result.error.empty()) {
        driver_->show_error(result.error);
        return end_session();
    }
    // From now on a check offers the restart into the installed version instead.
    installed_executable_ = result.executable;
    installed_offer_ = describe(item, "");
    end_session();
    offer_restart();
}

void Updater::offer_restart() {
    // One relaunch per installed update: once it waits for this process to end, the user can
    // only be told to close the application.
    if (relaunch_started_ && !lv::desktop::application()) return driver_->show_restart_on_quit(installed_offer_);
    driver_->show_ready_to_restart(installed_offer_, [this] { request_relaunch(installed_executable_); });
}

void Updater::request_relaunch(const std::string &executable) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> resume = [this, executable, done] {
        if (!done->exchange(true)) relaunch(executable);
    };
    if (delegate_ && delegate_->should_postpone_relaunch(resume)) {
        driver_->show_restart_postponed();
        return;
    }
    resume();
}

void Updater::relaunch(const std::string &executable) {
    driver_->dismiss();
    if (!relaunch_started_) {
        if (!relaunch_after_exit(executable)) {
            driver_->show_error("Não foi possível reiniciar o aplicativo. Abra-o novamente para usar a nova versão.");
            return;
        }
        relaunch_started_ = true;
    }
    if (GApplication *application = lv::desktop::application()) g_application_quit(application);
    else driver_->show_restart_on_quit(installed_offer_);
}

void Updater::end_session() { session_active_ = false; }

StandardUpdaterController::StandardUpdaterController(bool start_updater, UpdaterDelegate *updater_delegate,
                                                     void *user_driver_delegate)
    : driver_(make_standard_user_driver()), updater_(updater_delegate, driver_.get()) {
    (void)user_driver_delegate;  // the standard windows need no delegate
    if (start_updater) updater_.start_updater(nullptr);
}

}  // namespace lv::updates
