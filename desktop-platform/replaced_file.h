// Saving a file as a desktop saves it: the new bytes go to a staging file and take the place
// of the old file in one step once they are complete, so that a failure at any point leaves
// what was there before. Every file the system writes goes through here.
//
// What the user gave the file is kept:
//   - a symbolic link at the path stays a link; the file it leads to is replaced (a dangling
//     link gets its target created);
//   - an existing file keeps its permission bits (less set-user-ID and set-group-ID), its
//     owner and its group; a new file gets 0666 less the umask, as any file the user makes.
// Where the replacement cannot carry the old file's owner or group (the process may not give
// them away), where the file has other hard links, or where its folder takes no staging file,
// the finished bytes are copied over the old file in place instead, with the space reserved
// first: the file keeps its identity, links and ownership, and only an I/O error during the
// copy could leave it half written.
//
// Only regular files are replaced: a folder, device, pipe or socket at the path (or at the
// end of its links) is refused before anything is opened, so no call waits on a pipe.
#pragma once

#include <cstddef>
#include <string>

namespace lv::desktop {

class ReplacedFile {
public:
    // Looks up the file at `path` and opens the staging file; is_open() tells whether that
    // worked, error() why not.
    explicit ReplacedFile(const char *path);
    // Drops the staging file unless commit() succeeded: the old file stays as it was.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    bool is_open() const { return staging_ >= 0; }
    // Appends all `count` bytes; false (and the file is spoiled) when they could not be
    // written.
    bool write(const void *bytes, std::size_t count);
    // Flushes the bytes to the disk and puts them in place of the old file. False leaves the
    // old file as it was (except after an I/O error in an in-place copy).
    bool commit();
    // The errno of the first step that failed, from the look-up on; 0 while none has.
    int error() const { return error_; }

private:
    bool fail(int error);
    bool commit_by_rename();
    bool commit_in_place();

    std::string target_;  // the file the path leads to, through its links
    std::string folder_;  // the folder that holds it
    bool target_exists_ = false;
    bool in_place_ = false;  // copy over the old file instead of renaming onto it
    bool unnamed_ = false;   // the staging file has no name yet (O_TMPFILE)
    std::string staging_path_;
    int staging_ = -1;
    bool failed_ = false;
    int error_ = 0;
};

// Writes `count` bytes as the whole new content of the file at `path`; false with the errno
// of the failed step in `error` (when not null).
bool replace_file(const char *path, const void *bytes, std::size_t count, int *error = nullptr);

}  // namespace lv::desktop
