#include "download.h"

#include "feed_url.h"
#include "file_descriptor.h"
#include "handle.h"

#include "c_boundary.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lv::updates {
namespace {

using Transfer = lv::Handle<CURL, curl_easy_cleanup>;

struct TextSink {
    std::string text;
    size_t limit;
};

size_t append_text(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<TextSink *>(user);
    size_t bytes = size * count;
    if (sink->text.size() + bytes > sink->limit) return 0;  // too large: abort the transfer
    // No memory to keep it: abort the transfer too.
    return lv::desktop::c_boundary(size_t{0}, [&] {
        sink->text.append(data, bytes);
        return bytes;
    });
}

struct FileSink {
    int file;
    const DownloadObserver &observe;
    uint64_t limit;
    uint64_t written = 0;
};

size_t append_file(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<FileSink *>(user);
    size_t bytes = size * count;
    if (bytes > sink->limit - sink->written) return 0;  // longer than announced
    // Straight from curl's buffer to the file: curl's pieces are large already.
    for (size_t done = 0; done < bytes;) {
        ssize_t written = write(sink->file, data + done, bytes - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return 0;
        done += static_cast<size_t>(written);
    }
    sink->written += bytes;
    // Bytes the observer could not see spoil the download: abort it.
    if (!sink->observe) return bytes;
    return lv::desktop::c_boundary(size_t{0}, [&] {
        sink->observe(reinterpret_cast<const unsigned char *>(data), bytes);
        return bytes;
    });
}

// Non-zero aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int report_progress(void *user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    const auto *progress = static_cast<const DownloadProgress *>(user);
    if (!*progress) return 0;
    // A report that fails is only one report fewer: the transfer goes on.
    return lv::desktop::c_boundary(0, [&] {
        return (*progress)(static_cast<uint64_t>(received), static_cast<uint64_t>(expected)) ? 0 : 1;
    });
}

int check_cancelled(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool> *>(user)->load() ? 1 : 0;
}

Transfer new_transfer(const std::string &url) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised || check_url(url) != start_error_none) return nullptr;
    Transfer curl(curl_easy_init());
    if (!curl) return nullptr;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // Give up on a stalled server: less than 1 byte/s for a minute.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "LumivaneUpdater/1");
    return curl;
}

}  // namespace

std::optional<std::string> fetch_text(const std::string &url, size_t limit, const std::atomic<bool> *cancelled) {
    auto curl = new_transfer(url);
    if (!curl) return std::nullopt;
    TextSink sink{{}, limit};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_text);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
    if (cancelled) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, check_cancelled);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, cancelled);
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
    return std::move(sink.text);
}

bool download_file(const std::string &url, const std::string &path, const DownloadProgress &progress,
                   const DownloadObserver &observe, uint64_t limit) {
    auto curl = new_transfer(url);
    if (!curl) return false;
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) return false;
    FileSink sink{file.get(), observe, limit};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_file);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    // A body announced as longer is refused before it starts (0 would mean no limit to curl;
    // the sink holds an empty body to its bound all the same).
    if (limit > 0 && limit <= INT64_MAX)
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &progress);
    bool ok = curl_easy_perform(curl.get()) == CURLE_OK;
    return file.close() && ok;
}

}  // namespace lv::updates
