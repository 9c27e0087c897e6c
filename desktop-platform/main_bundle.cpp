/*
 * Finds the bundle of the running executable and reads its Info.plist with libplist, then answers
 * typed look-ups in that dictionary. bundle_of_executable decides the layout from path components
 * alone, and read_dictionary parses the file into a root that a shared_ptr owns, so copies of a
 * MainBundle share one dictionary. main_bundle builds its bundle once, and every info_* accessor
 * reaches the dictionary through entry, which yields null when there is none.
 */
#include "main_bundle.h"

#include <plist/plist.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

namespace lv::desktop {
namespace fs = std::filesystem;
namespace {

std::shared_ptr<void> read_dictionary(const fs::path &file) {
    // Only a regular file is opened: a named pipe in its place would block the open.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // plist_from_memory takes a 32-bit length, so larger files are refused along with empty ones.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return nullptr;
    // Taken into ownership before the type check, so a root that is not a dictionary is freed on
    // the null return.
    std::shared_ptr<void> owned(root, [](void *node) { plist_free(static_cast<plist_t>(node)); });
    if (plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return owned;
}

plist_t entry(const MainBundle &bundle, const char *key) {
    if (!bundle.info || !key) return nullptr;
    // The node is borrowed from the dictionary and lives only as long as bundle.info does.
    return plist_dict_get_item(static_cast<plist_t>(bundle.info.get()), key);
}

std::string running_executable() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // A failed read gives an empty executable, which bundle_of_executable turns into an empty path
    // with no dictionary.
    return error ? std::string() : exe.string();
}

}  // namespace

MainBundle bundle_of_executable(const std::string &executable) {
    MainBundle bundle;
    bundle.executable = executable;
    fs::path exe(executable);
    fs::path macos = exe.parent_path();
    fs::path contents = macos.parent_path();
    // "/opt/Foo.app/Contents/MacOS/foo" gives path "/opt/Foo.app"; a relative "Contents/MacOS/foo"
    // has an empty parent and takes the other branch.
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" && !contents.parent_path().empty()) {
        bundle.path = contents.parent_path().string();
        bundle.app_layout = true;
        bundle.info = read_dictionary(contents / "Info.plist");
    } else {
        bundle.path = macos.string();
    }
    return bundle;
}

const MainBundle &main_bundle() {
    // A function-local static is initialised once even when threads race to the first call.
    static const MainBundle bundle = bundle_of_executable(running_executable());
    return bundle;
}

std::optional<std::string> info_string(const MainBundle &bundle, const char *key) {
    plist_t node = entry(bundle, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    // The length comes from the plist, so a string holding NUL bytes is kept whole.
    return text ? std::optional<std::string>(std::string(text, length)) : std::nullopt;
}

std::optional<double> info_number(const MainBundle &bundle, const char *key) {
    plist_t node = entry(bundle, key);
    if (!node) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<double>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    default: return std::nullopt;
    }
}

std::optional<bool> info_bool(const MainBundle &bundle, const char *key) {
    plist_t node = entry(bundle, key);
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    if (auto text = info_string(bundle, key)) {
        // The comparison ignores case, so "yes" and "True" count as well; any other text gives
        // nullopt.
        if (!strcasecmp(text->c_str(), "YES") || !strcasecmp(text->c_str(), "true")) return true;
        if (!strcasecmp(text->c_str(), "NO") || !strcasecmp(text->c_str(), "false")) return false;
    }
    return std::nullopt;
}

std::string bundle_identifier(const MainBundle &bundle) {
    return info_string(bundle, "CFBundleIdentifier").value_or("");
}

}  // namespace lv::desktop
