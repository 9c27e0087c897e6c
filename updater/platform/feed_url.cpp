#include "feed_url.h"

#include "handle.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

namespace lv::updates {
namespace {

using Url = lv::Handle<CURLU, curl_url_cleanup>;
using UrlPart = lv::Handle<char, curl_free>;

UrlPart url_part(CURLU *url, CURLUPart which) {
    char *text = nullptr;
    // A part curl cannot return leaves text null, so the handle is empty and check_url treats it
    // as invalid.
    curl_url_get(url, which, &text, 0);
    return UrlPart(text);
}

}  // namespace

bool is_loopback_host(const std::string &host) {
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // IPv6 literals stand in brackets in URLs.
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
    in6_addr v6;
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

StartError check_url(const std::string &url) {
    Url parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return start_error_feed_url_invalid;
    UrlPart scheme = url_part(parsed.get(), CURLUPART_SCHEME), host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || !*host) return start_error_feed_url_invalid;
    if (strcasecmp(scheme.get(), "https") == 0) return start_error_none;
    if (strcasecmp(scheme.get(), "http") == 0 && is_loopback_host(host.get())) return start_error_none;
    return start_error_feed_url_insecure;
}

}  // namespace lv::updates
