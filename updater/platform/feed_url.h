// Which URLs the updater fetches from: HTTPS anywhere, plain HTTP only from the loopback host.
#pragma once

#include <string>

#include "start_error.h"

namespace lv::updates {

// start_error_none, start_error_feed_url_invalid or start_error_feed_url_insecure. The
// feed, the archive and the release notes are all held to it.
StartError check_url(const std::string &url);

// Whether a URL's host is this machine: an IP literal in 127.0.0.0/8 or ::1, or exactly
// "localhost". Any other name is not, however it begins or ends.
bool is_loopback_host(const std::string &host);

}  // namespace lv::updates
