// A transcript file written as a whole: the writers' bytes go to a staging file, which takes
// the old file's place (keeping its mode, owner, group and links) only when commit() succeeds.
#pragma once

#include "replaced_file.h"

#include <streambuf>

class replaced_file_buf : public std::streambuf {
public:
    explicit replaced_file_buf(const char *path);

    bool is_open() const { return file.is_open(); }
    // Writes out what is buffered and puts the file in place; false when any byte was lost.
    bool commit();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char *bytes, std::streamsize count) override;
    int sync() override;

private:
    bool drain();

    lv::desktop::ReplacedFile file;
    char buffer[1 << 16];
};
