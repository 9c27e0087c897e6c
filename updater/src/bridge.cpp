// The six exports over the updater. The delegate's two properties are guarded by a mutex,
// because LVUpdaterSetBusy may come from any thread while the updater asks the delegate on
// the main thread; a busy flag set on a worker takes effect at once. A postponed relaunch
// still runs through the main context, never inline.
#include "lumivane_updater.h"

#include "c_boundary.h"
#include "main_bundle.h"
#include "main_queue.h"
#include "main_thread.h"
#include "updater.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

namespace {

class LumivaneUpdateDelegate final : public lv::updates::UpdaterDelegate {
public:
    bool busy() const {
        std::lock_guard lock(mutex_);
        return busy_;
    }

    // Records the state; leaving it posts a stored continuation to the main context. The
    // continuation is let go only once it is posted: when posting fails, the next call that
    // leaves the busy state tries again.
    void set_busy(bool busy) {
        std::lock_guard lock(mutex_);
        busy_ = busy;
        if (busy || !resume_installation_) return;
        lv::desktop::post_to_main(resume_installation_);
        resume_installation_ = nullptr;
    }

    bool should_postpone_relaunch(std::function<void()> resume) override {
        std::lock_guard lock(mutex_);
        if (!busy_) return false;
        resume_installation_ = std::move(resume);
        return true;
    }

private:
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::function<void()> resume_installation_;
};

// Both live until the process ends once a start succeeds; they are never destroyed at exit,
// so a check still running on a worker does not hold the exit up.
std::atomic<lv::updates::StandardUpdaterController *> controller{nullptr};
std::atomic<LumivaneUpdateDelegate *> update_delegate{nullptr};

void log_start_failure(long code) noexcept {
    std::fprintf(stderr, "Lumivane: não foi possível iniciar as atualizações (%ld).\n", code);
}

int start() {
    if (!lv::desktop::is_main_thread()) return 0;
    if (controller.load()) return 1;
    const lv::desktop::MainBundle &bundle = lv::desktop::main_bundle();
    if (!lv::desktop::info_string(bundle, "SUFeedURL") || !lv::desktop::info_string(bundle, "SUPublicEDKey")) return 0;
    auto delegate = std::make_unique<LumivaneUpdateDelegate>();
    auto made = std::make_unique<lv::updates::StandardUpdaterController>(false, delegate.get(), nullptr);
    long code = 0;
    if (!made->updater().start_updater(&code)) {
        log_start_failure(code);
        return 0;  // both released here
    }
    update_delegate = delegate.release();
    controller = made.release();
    return 1;
}

void check() {
    if (!lv::desktop::is_main_thread()) return;
    auto *current = controller.load();
    if (!current || !current->updater().can_check_for_updates()) return;
    lv::updates::activate_application();
    current->check_for_updates();
}

}  // namespace

extern "C" {

// A start cut short (out of memory) fails like one the updater refuses, with no error code.
int LVUpdaterStart(void) {
    return lv::desktop::c_boundary_or(start, []() noexcept {
        log_start_failure(0);
        return 0;
    });
}

int LVUpdaterCanCheck(void) {
    return lv::desktop::c_boundary(0, [] {
        auto *current = controller.load();
        return current && current->updater().can_check_for_updates() ? 1 : 0;
    });
}

int LVUpdaterAutomatic(void) {
    return lv::desktop::c_boundary(0, [] {
        auto *current = controller.load();
        return current && current->updater().automatically_checks_for_updates() ? 1 : 0;
    });
}

void LVUpdaterSetAutomatic(int automatic) {
    lv::desktop::c_boundary([&] {
        if (auto *current = controller.load()) current->updater().set_automatically_checks_for_updates(automatic != 0);
    });
}

void LVUpdaterCheck(void) { lv::desktop::c_boundary(check); }

void LVUpdaterSetBusy(int busy) {
    lv::desktop::c_boundary([&] {
        if (auto *delegate = update_delegate.load()) delegate->set_busy(busy != 0);
    });
}

}  // extern "C"
