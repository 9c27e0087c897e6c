// "@file" command lines: one argument per line of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The exit status when the response file cannot be read.
constexpr int kResponseFileMissing = 1;

// Fills `args` with the argument vector after response-file expansion. When argv is a
// single "@path" argument, that is argv[0] followed by the lines of that file; otherwise it
// is argv unchanged. Returns nothing, or kResponseFileMissing after its error line when the
// file cannot be read.
std::optional<int> expand_response_file(int argc, char **argv, std::vector<std::string> &args);

// Splits file content into arguments: every line feed ends one; a final line without a
// line feed counts, a line feed at the very end does not start another. A carriage return
// that ends a line (CR LF line ends) is dropped, and so is a UTF-8 byte-order mark at the
// start; nothing else is trimmed.
std::vector<std::string> split_response_lines(const std::string &content);
