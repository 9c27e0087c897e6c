// Appcasts: RSS 2.0 feeds with the sparkle namespace, one item per published version.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lv::updates {

// The platform an enclosure's sparkle:os attribute must name for this updater to take it.
inline constexpr const char *appcast_platform = "linux";

// What is kept of one item's text: longer release notes are cut (at a character boundary);
// an item with a longer value in any other field is left out.
inline constexpr size_t appcast_notes_limit = 2u << 20;
inline constexpr size_t appcast_field_limit = 8u << 10;

struct AppcastItem {
    std::string title;
    std::string version;            // sparkle:version, compared with CFBundleVersion
    std::string short_version;      // sparkle:shortVersionString, shown to the user
    std::string notes;              // the description, HTML unless notes_plain_text
    bool notes_plain_text = false;  // description sparkle:format="plain-text"
    std::string notes_link;         // sparkle:releaseNotesLink
    std::string channel;            // sparkle:channel; empty for the default channel, which every host gets
    // From the enclosure for this platform: the one whose sparkle:os names it, else the first
    // without sparkle:os.
    std::string url;        // enclosure url
    long long length = -1;  // enclosure length in bytes, -1 when absent
    std::string signature;  // enclosure sparkle:edSignature (Base64)
};

// Which items a host is offered: those newer than the version it runs, in the default channel
// or in one it allows.
struct OfferRule {
    std::string running_version;
    std::set<std::string> allowed_channels;  // none by default
    bool offers(const AppcastItem &item) const;
};

// Reads an appcast as a stream, handing each item to `each` as soon as it ends, so that memory
// stays within a few times the text's size whatever the text holds. False when the text is not
// a well-formed RSS document or declares entities (whose expansion could take any amount of
// memory): the items handed over so far are then not to be used. Items without a version or an
// enclosure URL, and items with no enclosure for this platform, are left out.
bool read_appcast(std::string_view xml, const std::function<void(AppcastItem &&)> &each) noexcept;

// All the items of an appcast, or nullopt when read_appcast refuses it.
std::optional<std::vector<AppcastItem>> parse_appcast(std::string_view xml) noexcept;

// The newest item that `rule` offers, into `newest` (nullopt when there is none). False when
// read_appcast refuses the text.
bool newest_offered_item(std::string_view xml, const OfferRule &rule, std::optional<AppcastItem> &newest) noexcept;

}  // namespace lv::updates
