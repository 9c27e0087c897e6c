#include "exec_line.h"

#include "common/owned_memory.h"

#include <glib.h>

namespace lv {
namespace {

// Runs its first argument with the rest: a path that holds '%' is passed as an argument,
// where "%%" is read as '%' before the words are split.
constexpr const char *run_script = "exec \"$0\" \"$@\"";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Field codes are written with a doubled percent sign.
std::string without_field_escapes(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

// The desktop entry rules: in double quotes, '"', '`', '$' and '\' take a backslash, and a
// literal '%' is doubled.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::vector<ExecWord> exec_words(const std::string &exec) {
    std::vector<ExecWord> words;
    for (size_t i = 0;;) {
        while (i < exec.size() && is_blank(exec[i])) ++i;
        if (i >= exec.size()) return words;
        const size_t begin = i;
        for (char quote = 0; i < exec.size(); ++i) {
            const char c = exec[i];
            if (quote == '\'') {
                if (c == '\'') quote = 0;
            } else if (c == '\\') {
                ++i;  // the next character is taken as it is
            } else if (quote == '"') {
                if (c == '"') quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (is_blank(c)) {
                break;
            }
        }
        i = std::min(i, exec.size());
        const std::string raw = exec.substr(begin, i - begin);
        const GMemory<char> unquoted(g_shell_unquote(raw.c_str(), nullptr));
        words.push_back({begin, i, without_field_escapes(unquoted ? unquoted.get() : raw)});
    }
}

std::string exec_command(const std::string &program) {
    if (program.find('%') == std::string::npos) return quoted(program);
    return "sh -c " + quoted(run_script) + " " + quoted(program);
}

size_t program_words(const std::vector<ExecWord> &words, std::string *program) {
    const bool script = words.size() >= 4 && words[0].value == "sh" && words[1].value == "-c" &&
                        words[2].value == run_script;
    const size_t count = script ? 4 : words.empty() ? 0 : 1;
    if (program) *program = count ? words[count - 1].value : "";
    return count;
}

}  // namespace lv
