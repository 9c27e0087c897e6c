#include "output-files.h"

#include "diagnostics.h"
#include "segment-printer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the path leads to, through its links, is written in place: a named pipe, a terminal or
// another device. Anything else (a regular file, nothing yet, a folder that fails to open) goes
// through a replaced file.
bool is_pipe_or_device(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

// Opening a named pipe for writing waits for a reader: with none there the output fails at
// once instead of hanging the run. With one there, the probe's own end is held open (in
// `hold`) until the stream is open, so that the reader never sees an end in between.
bool is_fifo_without_reader(const std::string &path, int &hold) {
    hold = -1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        return false;
    }
    hold = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return hold < 0 && errno == ENXIO;
}

}  // namespace

fout_factory::fout_factory(const std::string &fname_out, const std::string &fname_inp, whisper_params &params)
    : path(fname_out.empty() ? fname_inp : fname_out),
      base_length(path.size()),
      to_stdout(path == "-"),
      segment_printer(to_stdout ? nullptr : whisper_print_segment_callback) {
    if (to_stdout) {
        params.print_progress = false;
    }
}

fout_factory::~fout_factory() { close(); }

bool fout_factory::close() {
    if (stream.rdbuf() == nullptr) {
        return true;
    }
    stream.flush();
    bool written = !stream.bad();
    stream.rdbuf(nullptr);
    if (file.is_open() && file.close() == nullptr) {
        written = false;
    }
    if (replaced) {
        written = written && replaced->commit();
        replaced.reset();
    }
    stream.clear();
    if (!written) {
        fprintf(stderr, "error: failed to write '%s'\n", path.c_str());
        write_failed = true;
    }
    return written;
}

bool fout_factory::open(const char *ext, const char *writer_name) {
    close();

    if (to_stdout) {
        if (stdout_used) {
            fprintf(stderr, "warning: Not appending multiple file formats to stdout\n");
            return false;
        }
        stdout_used = true;
        stream.rdbuf(std::cout.rdbuf());
        return true;
    }

    path.resize(base_length);
    path += ext;
    bool opened = false;
    if (is_pipe_or_device(path)) {
        int hold = -1;
        opened = !is_fifo_without_reader(path, hold) &&
                 file.open(path, std::ios::out | std::ios::trunc | std::ios::binary) != nullptr;
        if (hold >= 0) {
            ::close(hold);
        }
        if (opened) {
            stream.rdbuf(&file);
        }
    } else {
        replaced.emplace(path.c_str());
        opened = replaced->is_open();
        if (opened) {
            stream.rdbuf(&*replaced);
        } else {
            replaced.reset();
        }
    }
    if (!opened) {
        fprintf(stderr, "%s: failed to open '%s' for writing\n", "open", path.c_str());
        open_failed = true;
        return false;
    }
    diag_info("%s: saving output to '%s'\n", writer_name, path.c_str());
    return true;
}
