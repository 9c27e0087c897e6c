/*
 * Splits a path into folder, last name and final slash as the kernel reads it, and builds on that
 * the list of folders a lookup passes through and the name a folder shows.
 */
#include "move_paths.h"

#include "common/owned_memory.h"

#include <unistd.h>

namespace lv {

PathParts split_path(const std::string &path) {
    std::string item = path;
    bool trailing_slash = false;
    // At least one character is kept, so "/" and "///" stay "/". Example: "a/b//" becomes "a/b"
    // with trailing_slash set.
    while (item.size() > 1 && item.back() == '/') {
        item.pop_back();
        trailing_slash = true;
    }
    const size_t slash = item.rfind('/');
    if (slash == std::string::npos) return {".", item, trailing_slash};
    std::string folder = slash == 0 ? "/" : item.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();  // "a//b"
    std::string name = item.substr(slash + 1);
    // For "/", rfind finds the slash at 0 and the name comes out empty, so the whole path is used
    // as the name.
    return {folder, name.empty() ? item : name, trailing_slash};  // "/" is its own name
}

std::vector<std::string> folders_on_way(const std::string &path) {
    const std::string folder = split_path(path).folder;
    // Example: for "/a/b/c" the folder is "/a/b" and the way is "/", "/a", "/a/b"; for "x/y" it is
    // ".", "x".
    std::vector<std::string> way{folder[0] == '/' ? "/" : "."};
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        way.push_back(folder.substr(0, slash));
    if (folder != "/" && folder != ".") way.push_back(folder);
    return way;
}

std::string folder_name(const std::string &folder) {
    if (folder != ".") return split_path(folder).name;
    // For ".", the current folder's name comes from get_current_dir_name, held by CMemory; when
    // that fails, "." itself is shown.
    const CMemory<char> current(get_current_dir_name());
    return current ? split_path(current.get()).name : folder;
}

}  // namespace lv
