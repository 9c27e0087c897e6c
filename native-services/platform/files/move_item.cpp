#include "move_item.h"

#include "file_tree.h"

#include <error_descriptions.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace lv {
namespace {

bool move_without_replacing(const std::string &source, const std::string &destination, PlatformError *error) {
    // RENAME_NOREPLACE: an item that appears at the destination meanwhile is never replaced.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EXDEV) return report_failure(error, errno);
    return copy_item(source, destination, error) && remove_item(source, error);
}

std::string move_description(int code, const std::string &source, const std::string &destination) {
    const std::string item = desktop::display_name(source);
    std::string folder = desktop::parent_display_name(destination);
    struct stat st;
    if (code == ENOENT && lstat(source.c_str(), &st) != 0) folder.clear();  // the item itself is gone
    return desktop::file_error_description(desktop::FileOperation::move, code, item, folder);
}

}  // namespace

bool move_item(const std::string &source, const std::string &destination, PlatformError *error) {
    PlatformError failure;
    if (move_without_replacing(source, destination, &failure)) return true;
    return report_failure(error, failure.code, move_description(failure.code, source, destination));
}

}  // namespace lv
