#include "update_folder.h"

#include "bundle_install.h"
#include "handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace lv::updates {
namespace fs = std::filesystem;
namespace {

constexpr size_t random_part = 6;  // mkdtemp's XXXXXX

using Directory = lv::Handle<DIR, closedir>;

std::string name_prefix(const std::string &bundle) {
    std::string prefix = ".";  // appended, not `"." + name`: GCC 12 warns wrongly about that
    prefix += fs::path(bundle).filename().string();
    return prefix + ".update-";
}

bool named_as_ours(const char *name, const std::string &prefix) {
    size_t length = std::strlen(name);
    if (length != prefix.size() + random_part || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    for (const char *c = name + prefix.size(); *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
    return true;
}

}  // namespace

UpdateFolder::UpdateFolder(const std::string &bundle) {
    std::string pattern_text = (fs::path(bundle).parent_path() / name_prefix(bundle)).string() + "XXXXXX";
    // A start of the same bundle in another process may find the new folder before it is
    // locked and remove it; the lock then lands on a removed folder (no links left), and
    // another folder is made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = pattern_text;
        if (!mkdtemp(pattern.data())) return;
        FileDescriptor folder(open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (folder && flock(folder.get(), LOCK_EX) == 0 && fstat(folder.get(), &info) == 0 && info.st_nlink > 0) {
            path_ = pattern;
            lock_ = std::move(folder);
            return;
        }
        rmdir(pattern.c_str());  // made but not usable; one removed meanwhile is gone already
    }
}

UpdateFolder::~UpdateFolder() {
    if (lock_) remove_tree(path_);
}

void remove_stale_update_folders(const std::string &bundle) {
    std::string parent = fs::path(bundle).parent_path().string();
    std::string prefix = name_prefix(bundle);
    Directory listing(opendir(parent.c_str()));
    if (!listing) return;
    int parent_descriptor = dirfd(listing.get());
    while (dirent *entry = readdir(listing.get())) {
        if (!named_as_ours(entry->d_name, prefix)) continue;
        // Opened without following a link: a link named like ours leads nowhere.
        FileDescriptor folder(
            openat(parent_descriptor, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (folder && fstat(folder.get(), &info) == 0 && info.st_uid == geteuid() &&
            flock(folder.get(), LOCK_EX | LOCK_NB) == 0)
            remove_tree(parent + "/" + entry->d_name);
    }
}

}  // namespace lv::updates
