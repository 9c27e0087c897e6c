// The two paths of a move, taken apart as the kernel reads them.
#pragma once

#include <string>
#include <vector>

namespace lv {

struct PathParts {
    std::string folder;           // the folder that holds the item ("." for a bare name, "/" at the top)
    std::string name;             // its last component, trailing slashes left out
    bool trailing_slash = false;  // written with a slash at the end: it must be a folder
};

PathParts split_path(const std::string &path);

// The name a folder path shows: its last component, the current folder's name for ".".
std::string folder_name(const std::string &folder);

// The folders on the way to `path`, from the top down to the one that holds it.
std::vector<std::string> folders_on_way(const std::string &path);

}  // namespace lv
