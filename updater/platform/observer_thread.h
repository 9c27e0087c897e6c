// Hands the pieces of a stream to an observer on a thread of its own, so that slow work on the
// data (hashing a download) runs beside the work that produces it (receiving and writing it)
// instead of after each piece. Between the two stands a bounded queue: a producer that gets
// ahead by more than `capacity` bytes waits, so memory stays bounded whatever the speeds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lv::updates {

class ObserverThread {
public:
    using Observer = std::function<void(const unsigned char *data, size_t size)>;

    ObserverThread(Observer observe, size_t capacity);
    // Finishes the pieces queued so far, then ends the thread.
    ~ObserverThread();
    ObserverThread(const ObserverThread &) = delete;
    ObserverThread &operator=(const ObserverThread &) = delete;

    // Queues a copy of the piece; waits while the queue holds `capacity` bytes or more. Throws
    // std::bad_alloc, with nothing queued, when the copy cannot be made.
    void push(const unsigned char *data, size_t size);
    // Returns once the observer has seen every piece pushed so far.
    void drain();

private:
    void run();

    Observer observe_;
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> queue_;
    std::vector<std::vector<unsigned char>> spare_;  // buffers seen, kept for reuse
    size_t queued_bytes_ = 0;
    bool busy_ = false;  // the observer is working on a piece
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace lv::updates
