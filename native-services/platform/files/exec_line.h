// The words of a desktop entry's Exec value, as GLib's loader and launcher split them (shell
// quoting: double and single quotes, backslashes), with where each one lies in the text, so
// that a program can be replaced while the arguments after it stay exactly as written.
#pragma once

#include <string>
#include <vector>

namespace lv {

struct ExecWord {
    size_t begin = 0, end = 0;  // the word's bytes in the Exec text
    std::string value;          // unquoted, with the field code "%%" read as '%'
};

std::vector<ExecWord> exec_words(const std::string &exec);

// The Exec value that runs `program` with no arguments, quoted by the desktop entry rules. A
// program whose path holds '%' runs through `sh -c`: GLib's loader looks for Exec's first word
// as written, while its launcher reads "%%" as '%', so no quoting of the path itself does both.
std::string exec_command(const std::string &program);

// How many of `words` run the program (1, or the 4 of the `sh -c` form), and which program.
size_t program_words(const std::vector<ExecWord> &words, std::string *program);

}  // namespace lv
