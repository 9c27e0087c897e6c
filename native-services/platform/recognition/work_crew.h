// Work that splits into independent units, done by the calling thread together with helper
// threads, never more threads in all than the process has cores: every crew in the process
// (concurrent calls each run one) draws its helpers from one budget, so that calls arriving on
// several host threads at once do not each add a full set.
//
//   UnitQueue queue(units.size());
//   run_crew(queue, [&](UnitQueue &queue) { for (size_t i; queue.take(i);) work(units[i]); });
//
// A unit that throws stops the queue; the first exception is rethrown on the calling thread
// once every helper has ended.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace lv {

// The cores this process may run on (its CPU affinity), at least one.
inline int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

// Hands out unit indexes 0, 1, ... once each, until they run out or the work is stopped.
class UnitQueue {
public:
    explicit UnitQueue(std::size_t count) : count_(count) {}
    bool take(std::size_t &index) {
        if (stopped_.load(std::memory_order_acquire)) return false;
        index = next_.fetch_add(1, std::memory_order_relaxed);
        return index < count_;
    }
    void stop() { stopped_.store(true, std::memory_order_release); }
    std::size_t count() const { return count_; }

private:
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
};

namespace crew_detail {

// Threads at work in every crew of the process, callers included.
inline std::atomic<int> &busy_threads() {
    static std::atomic<int> busy{0};
    return busy;
}

// The caller's own place in the budget, and the helpers it was granted.
class Seats {
public:
    explicit Seats(std::size_t units) {
        const int before = busy_threads().fetch_add(1);
        int wanted = static_cast<int>(units > 1 ? units - 1 : 0);
        const int spare = usable_cores() - before - 1;
        helpers_ = wanted < spare ? wanted : (spare > 0 ? spare : 0);
        busy_threads().fetch_add(helpers_);
    }
    ~Seats() { busy_threads().fetch_sub(1 + helpers_); }
    Seats(const Seats &) = delete;
    Seats &operator=(const Seats &) = delete;
    int helpers() const { return helpers_; }

private:
    int helpers_ = 0;
};

}  // namespace crew_detail

// Runs `work(queue)` on the calling thread and on as many helpers as the budget grants (at most
// one fewer than the units). A helper that cannot be started leaves its share to the others.
template <class Work>
void run_crew(UnitQueue &queue, Work &&work) {
    crew_detail::Seats seats(queue.count());
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto shift = [&]() noexcept {
        try {
            work(queue);
        } catch (...) {
            queue.stop();
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<std::size_t>(seats.helpers()));
        for (int i = 0; i < seats.helpers(); ++i) helpers.emplace_back(shift);
    } catch (...) {
        // No thread (or no memory for one): the threads already started and this one do it all.
    }
    shift();
    for (std::thread &helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lv
