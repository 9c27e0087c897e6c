// Fetching over HTTP(S) with libcurl: the appcast into memory, an archive into a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lv::updates {

// Called on the downloading thread, at least once a second; `expected` is 0 while the size is
// unknown. Returning false stops the transfer.
using DownloadProgress = std::function<bool(uint64_t received, uint64_t expected)>;

// The body of `url`, at most `limit` bytes; nullopt on any failure (HTTP status >= 400 too)
// or when `cancelled` becomes true.
std::optional<std::string> fetch_text(const std::string &url, size_t limit,
                                      const std::atomic<bool> *cancelled = nullptr);

// Sees each piece of a download as it is written, on the downloading thread.
using DownloadObserver = std::function<void(const unsigned char *data, size_t size)>;

// Writes the body of `url` to a new file at `path`, showing each piece to `observe` on the
// way. False on any failure, when `progress` asked to stop, or when the body grows past
// `limit` bytes: every download has a bound.
bool download_file(const std::string &url, const std::string &path, const DownloadProgress &progress,
                   const DownloadObserver &observe, uint64_t limit);

}  // namespace lv::updates
