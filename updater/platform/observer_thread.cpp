#include "observer_thread.h"

#include <new>

namespace lv::updates {

ObserverThread::ObserverThread(Observer observe, size_t capacity)
    : observe_(std::move(observe)), capacity_(capacity), thread_([this] { run(); }) {}

ObserverThread::~ObserverThread() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ObserverThread::push(const unsigned char *data, size_t size) {
    if (size == 0) return;
    std::vector<unsigned char> piece;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queued_bytes_ < capacity_; });
        if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    piece.assign(data, data + size);  // into a reused buffer: no allocation once warm
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(piece));  // may throw: nothing is counted before it is queued
        queued_bytes_ += size;
    }
    changed_.notify_all();
}

void ObserverThread::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void ObserverThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;  // closing, and nothing left
        std::vector<unsigned char> piece = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        observe_(piece.data(), piece.size());
        lock.lock();
        busy_ = false;
        queued_bytes_ -= piece.size();
        try {
            spare_.push_back(std::move(piece));
        } catch (const std::bad_alloc &) {
            // Not kept for reuse: the piece is simply freed. This thread never throws.
        }
        changed_.notify_all();
    }
}

}  // namespace lv::updates
