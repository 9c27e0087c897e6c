/*
 * Expands a lone "@path" argument into argv[0] followed by the file's lines. The file is read
 * whole in binary mode and cut into lines by split_response_lines.
 */
#include "response-file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

std::vector<std::string> split_response_lines(const std::string &content) {
    std::vector<std::string> lines;
    // A file written on Windows may begin with a byte-order mark and end its lines with CR LF.
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is skipped only at the very start; content shorter than the mark compares unequal,
    // so it starts at 0.
    size_t start = content.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    // The loop stops when the content is used up, so "a\nb\n" gives "a" and "b" with no empty
    // third argument, while "a\n\nb" keeps its empty middle line.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only one CR right before the line end is dropped: "x\r\r\n" gives "x\r".
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::optional<int> expand_response_file(int argc, char **argv, std::vector<std::string> &args) {
    args.assign(argv, argv + argc);
    // Any other shape, including "@file" among several arguments, leaves args as a copy of argv.
    if (argc != 2 || argv[1][0] != '@') {
        return std::nullopt;
    }

    const char *path = argv[1] + 1;
    // A directory holds no lines, and a device may never end (/dev/zero): neither is read.
    std::error_code ec;
    // When status fails (nothing at the path, for instance), the type is none of these three, and
    // the open below decides.
    const auto type = std::filesystem::status(path, ec).type();
    const bool readable_kind = type != std::filesystem::file_type::directory &&
                               type != std::filesystem::file_type::character &&
                               type != std::filesystem::file_type::block;
    std::ifstream in;
    if (readable_kind) {
        // Binary mode keeps CR bytes as they are, so the splitter drops them itself in the same
        // way on every platform.
        in.open(path, std::ios::binary);
    }
    if (!readable_kind || !in) {
        // One message covers a directory or device as well as a failed open.
        fprintf(stderr, "error: response file '%s' not found\n", path);
        return kResponseFileMissing;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Keeps only argv[0], dropping the "@path" argument before the lines are appended.
    args.resize(1);
    for (auto &line : split_response_lines(content)) {
        args.push_back(std::move(line));
    }
    return std::nullopt;
}
