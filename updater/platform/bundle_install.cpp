#include "bundle_install.h"

#include "handle.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <vector>

namespace lv::updates {
namespace fs = std::filesystem;
namespace {

using Reader = lv::Handle<archive, archive_read_free>;
using Writer = lv::Handle<archive, archive_write_free>;

constexpr int link_limit = 40;  // links followed in one resolution, as the kernel allows

// The path's components, without empty and "." ones.
std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> parts;
    for (const auto &part : fs::path(path)) {
        std::string text = part.string();
        if (!text.empty() && text != ".") parts.push_back(text);
    }
    return parts;
}

// The entry's path split into components, or empty when it is unsafe.
std::vector<std::string> safe_components(const char *path) {
    if (!path || !*path || path[0] == '/') return {};
    std::vector<std::string> parts = components(path);
    for (const std::string &part : parts)
        if (part == "..") return {};
    return parts;
}

fs::path joined(const fs::path &root, const std::vector<std::string> &parts) {
    fs::path path = root;
    for (const std::string &part : parts) path /= part;
    return path;
}

std::optional<std::string> link_text(const fs::path &link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error) return std::nullopt;
    return target.string();
}

// Whether the link at `link` (components below `root`) resolves to an existing entry inside
// `root`, resolving it as the kernel would: component by component, each link met on the way
// read from the tree itself and resolved in turn.
bool resolves_inside(const fs::path &root, const std::vector<std::string> &link) {
    std::vector<std::string> where(link.begin(), link.end() - 1);  // real folders below root
    std::vector<std::string> pending;                              // components left, next at the back
    auto follow = [&](const fs::path &at) {
        std::optional<std::string> target = link_text(at);
        if (!target || target->empty() || target->front() == '/') return false;
        std::vector<std::string> parts = components(*target);
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
        return true;
    };
    if (!follow(joined(root, link))) return false;
    for (int followed = 1; !pending.empty();) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == "..") {
            if (where.empty()) return false;  // above the root
            where.pop_back();
            continue;
        }
        fs::path here = joined(root, where) / part;
        struct stat info;
        if (lstat(here.c_str(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode)) {
            if (++followed > link_limit || !follow(here)) return false;
            continue;
        }
        if (!pending.empty() && !S_ISDIR(info.st_mode)) return false;
        where.push_back(std::move(part));
    }
    return true;
}

// Whether every symbolic link below `bundle` resolves inside it.
bool links_stay_inside(const fs::path &bundle) {
    std::error_code error;
    for (fs::recursive_directory_iterator walk(bundle, error), end; walk != end; walk.increment(error)) {
        if (error) return false;
        if (!walk->is_symlink(error)) continue;
        std::vector<std::string> link = components(walk->path().lexically_relative(bundle).string());
        if (link.empty() || !resolves_inside(bundle, link)) return false;
    }
    return !error;
}

// Whether a hard link's target (components below `into`) is a regular file already unpacked,
// reached through real folders only: a link on the way could lead out of the tree.
bool hard_link_target_safe(const fs::path &into, const std::vector<std::string> &target) {
    fs::path here = into;
    for (size_t i = 0; i < target.size(); ++i) {
        here /= target[i];
        struct stat info;
        if (lstat(here.c_str(), &info) != 0) return false;
        bool last = i + 1 == target.size();
        if (last ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode)) return false;
    }
    return !target.empty();
}

// Permissions as unpacked: no setuid, setgid or sticky bit, no group or world write, and
// folders always open to their owner.
void make_permissions_safe(archive_entry *entry) {
    mode_t mode = archive_entry_perm(entry) & 0755;
    if (archive_entry_filetype(entry) == AE_IFDIR) mode |= S_IRWXU;
    archive_entry_set_perm(entry, mode);
}

bool copy_data(archive *reader, archive *writer) {
    const void *block;
    size_t size;
    la_int64_t offset;
    int status;
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK)
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return false;
    return status == ARCHIVE_EOF;
}

// Gives every folder below `path` that it can reach owner access again (links are not
// followed); whether it changed any.
bool open_up(const char *path) noexcept {
    static thread_local bool changed;
    changed = false;
    nftw(
        path,
        [](const char *entry, const struct stat *info, int type, FTW *) {
            if ((type == FTW_D || type == FTW_DNR) && (info->st_mode & S_IRWXU) != S_IRWXU) {
                chmod(entry, (info->st_mode & 07777) | S_IRWXU);
                changed = true;
            }
            return 0;
        },
        16, FTW_PHYS);
    return changed;
}

}  // namespace

std::optional<std::string> unpack_bundle(const std::string &archive_path, const std::string &into) {
    Reader reader(archive_read_new());
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) return std::nullopt;
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    // No owners, ACLs, extended attributes or file flags from the archive.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) return std::nullopt;

    std::set<std::string> top_level;
    // An archive that names a path twice means different things to different tools: refused.
    std::set<std::string> unpacked;
    archive_entry *entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        std::vector<std::string> parts = safe_components(archive_entry_pathname(entry));
        if (parts.empty()) return std::nullopt;
        if (parts.front() == "__MACOSX") {
            archive_read_data_skip(reader.get());
            continue;
        }
        mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return std::nullopt;
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            std::vector<std::string> target = safe_components(hardlink);
            if (target.empty() || target.front() != parts.front() || !hard_link_target_safe(into, target))
                return std::nullopt;
            archive_entry_set_hardlink(entry, joined(into, target).c_str());
        }
        make_permissions_safe(entry);
        top_level.insert(parts.front());
        std::string destination = joined(into, parts).string();
        if (!unpacked.insert(destination).second && type != AE_IFDIR) return std::nullopt;
        archive_entry_set_pathname(entry, destination.c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return std::nullopt;
        if (type == AE_IFREG && !archive_entry_hardlink(entry) && !copy_data(reader.get(), writer.get()))
            return std::nullopt;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return std::nullopt;
    }
    if (status != ARCHIVE_EOF || archive_write_close(writer.get()) != ARCHIVE_OK) return std::nullopt;

    if (top_level.size() != 1) return std::nullopt;
    fs::path bundle = fs::path(into) / *top_level.begin();
    std::error_code error;
    if (bundle.extension() != ".app" || !fs::is_directory(fs::symlink_status(bundle, error))) return std::nullopt;
    if (!links_stay_inside(bundle)) return std::nullopt;
    return bundle.string();
}

bool exchange_bundles(const std::string &replacement, const std::string &installed) {
    return renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0;
}

void remove_tree(const std::string &path) noexcept {
    // Depth first, so that each folder is empty when it is removed; nothing here allocates
    // through C++ (std::filesystem's paths would).
    auto remove_entry = [](const char *entry, const struct stat *, int, FTW *) { return ::remove(entry), 0; };
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    struct stat left;
    if (lstat(path.c_str(), &left) != 0) return;
    // Folders that deny their owner access: opened up one level a pass (an unreadable folder
    // is only seen, not entered, until then), and removed again.
    for (int pass = 0; pass < 64; ++pass)
        if (!open_up(path.c_str())) break;
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace lv::updates
