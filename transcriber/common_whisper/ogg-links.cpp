#include "ogg-links.h"

#include <cstring>

namespace {

// An Ogg page header: "OggS", version 0, flags, granule position (8 bytes), serial number,
// page sequence number, checksum (4 bytes each), the number of segments, then one length
// byte per segment; the page body is the sum of those lengths.
constexpr size_t kHeaderSize = 27;
constexpr size_t kFlagsAt = 5;
constexpr size_t kSegmentCountAt = 26;
constexpr unsigned char kBeginsStream = 0x02;

}  // namespace

std::vector<uint64_t> ogg_link_offsets(const byte_reader &read_at) {
    std::vector<uint64_t> links;
    unsigned char header[kHeaderSize + 255];
    bool after_first_pages = false;  // a page that does not begin a stream came since the last link began
    for (uint64_t pos = 0;;) {
        if (read_at(pos, header, kHeaderSize) != kHeaderSize || memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
            break;
        }
        const size_t segments = header[kSegmentCountAt];
        if (read_at(pos + kHeaderSize, header + kHeaderSize, segments) != segments) {
            break;
        }
        uint64_t body = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += header[kHeaderSize + i];
        }
        // The streams of one link all begin together, before any other page: a stream that
        // begins later begins a new link.
        const bool begins_stream = (header[kFlagsAt] & kBeginsStream) != 0;
        if (begins_stream && (links.empty() || after_first_pages)) {
            links.push_back(pos);
            after_first_pages = false;
        } else if (!begins_stream) {
            after_first_pages = true;
        }
        if (links.empty()) {
            break;  // an Ogg stream starts with a beginning-of-stream page
        }
        pos += kHeaderSize + segments + body;
    }
    return links;
}
