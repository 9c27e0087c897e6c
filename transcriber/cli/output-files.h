// The per-input output opener: names each transcript file (the output base plus the
// format's extension), opens it, or sends the one permitted format to standard output.
#pragma once

#include "replaced-file-buf.h"
#include "whisper-params.h"
#include "whisper.h"

#include <cstddef>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

struct fout_factory {
    std::string path;
    size_t base_length;
    bool to_stdout;
    bool stdout_used = false;
    bool open_failed = false;
    bool write_failed = false;
    whisper_new_segment_callback segment_printer;
    // A regular file (or a new one) is replaced whole when its format is closed; named pipes
    // and devices are written in place through `file`.
    std::optional<replaced_file_buf> replaced;
    std::filebuf file;
    // Writes to `replaced` or `file`, or to the process's own standard output (through
    // std::cout, which shares C stdio's stream) so that its bytes stay in order with the live
    // lines.
    std::ostream stream{nullptr};

    // `fname_out`: the output base as given (may be empty, then the input path is the base).
    // With the base "-" no live printer is chosen and `print_progress` is cleared for good.
    fout_factory(const std::string &fname_out, const std::string &fname_inp, whisper_params &params);

    fout_factory(const fout_factory &) = delete;
    fout_factory &operator=(const fout_factory &) = delete;
    ~fout_factory();

    // Makes `stream` ready for one format; false when that format is to be skipped.
    bool open(const char *ext, const char *writer_name);

    // Flushes and closes the format being written (putting a replaced file in place); false
    // (with an "error: " line, and `write_failed` set) when not every byte reached it, and then
    // a replaced file keeps its old content.
    bool close();
};
