// Why the updater refused to start. The values are stable: the host logs them.
#pragma once

namespace lv::updates {

enum StartError : long {
    start_error_none = 0,
    start_error_feed_url_missing = 1,           // no "SUFeedURL" in the Info.plist
    start_error_feed_url_invalid = 2,           // the feed URL does not parse, or has no host
    start_error_feed_url_insecure = 3,          // not HTTPS (plain HTTP only for loopback hosts)
    start_error_public_key_invalid = 4,         // "SUPublicEDKey" is not Base64 of an Ed25519 public key
    start_error_not_a_bundle = 5,               // the executable is not inside X.app/Contents/MacOS
    start_error_bundle_not_writable = 6,        // the bundle cannot be replaced: its parent folder (or the
                                                // bundle folder) is not writable by this process
    start_error_bundle_identifier_missing = 7,  // no "CFBundleIdentifier": an update could not be
                                                // told apart from another application
    start_error_bundle_version_missing = 8,     // neither "CFBundleVersion" nor
                                                // "CFBundleShortVersionString": nothing to compare
};

}  // namespace lv::updates
