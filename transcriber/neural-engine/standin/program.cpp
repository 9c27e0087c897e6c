/*
 * Parses a line-oriented text program into an affine_program and evaluates it over half-precision
 * buffers. parse_program_text skips blank and '#' comment text, requires the version header before
 * any statement, and buffers per-feature overrides until every line is read. It then fills every
 * feature with the default coefficients and applies the overrides, so statements after the header
 * may come in any order. parse_program_file reads a whole file and hands the text to the same
 * parser. names_match and run_affine only read a program that has already parsed.
 */
#include "program.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

// Upper bound, inclusive, on the frames and features counts: 2^24, that is 16,777,216.
constexpr size_t max_dimension = size_t(1) << 24;

// Reads one count into a long long first, so "-3" is seen as negative instead of wrapping to a
// huge size_t. It fails on a non-number, zero, a negative value or anything above max_dimension.
bool read_size(std::istringstream &in, size_t &value) {
    long long v = 0;
    if (!(in >> v) || v <= 0 || size_t(v) > max_dimension) return false;
    value = size_t(v);
    return true;
}

// Reads three floats in the order mel gain, positional gain, bias; fewer than three fails the
// whole line.
bool read_coefficients(std::istringstream &in, feature_coefficients &c) {
    return bool(in >> c.mel_gain >> c.pos_gain >> c.bias);
}

// True only when nothing but whitespace is left, so a trailing word such as "frames 2 extra"
// rejects the line.
bool at_end(std::istringstream &in) {
    std::string rest;
    return !(in >> rest);
}

}  // namespace

bool parse_program_text(const std::string &text, affine_program &program, std::string &error) {
    // Starts from an empty program so nothing from an earlier use of the object carries into this
    // parse.
    program = affine_program{};
    // Coefficients for every feature without its own "feature" line; all zero unless a "default"
    // line sets them, and a later "default" overwrites an earlier one.
    feature_coefficients fallback;
    struct pending {
        size_t index;
        feature_coefficients c;
    };
    // Overrides wait here because "features" may come after them; when two name the same index,
    // the later one wins when they are applied.
    std::vector<pending> features;
    bool seen_header = false;

    std::istringstream lines(text);
    std::string line;
    // Numbering counts blank and comment lines too, so the number in an error message matches the
    // line in the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        // Lines empty after comment removal are skipped, even before the header.
        if (!(in >> word)) continue;

        bool ok = true;
        // The first non-empty line must be the header with version 1. After that a second header
        // is an unknown statement and fails.
        if (!seen_header) {
            int version = 0;
            ok = word == "lumivane-affine" && (in >> version) && version == 1;
            seen_header = ok;
        } else if (word == "ports") {
            // Exactly three names in mel, positional, output order; without a "ports" line all
            // three stay empty.
            ok = bool(in >> program.mel_name >> program.pos_name >> program.out_name);
        } else if (word == "frames") {
            ok = read_size(in, program.frames);
        } else if (word == "features") {
            ok = read_size(in, program.features);
        } else if (word == "default") {
            ok = read_coefficients(in, fallback);
        } else if (word == "feature") {
            long long index = -1;
            pending p{};
            // Only the lower bound is checked here; the upper bound waits for the final features
            // count.
            ok = (in >> index) && index >= 0 && read_coefficients(in, p.c);
            p.index = size_t(index);
            features.push_back(p);
        } else {
            ok = false;
        }
        // The quoted text is the line after its comment was cut off.
        if (!ok || !at_end(in)) {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    if (!seen_header) {
        error = "not a lumivane-affine program";
        return false;
    }
    // read_size never stores zero, so a zero here means the statement never appeared.
    if (program.frames == 0 || program.features == 0) {
        error = "frames and features are required";
        return false;
    }
    program.coefficients.assign(program.features, fallback);
    for (const auto &p : features) {
        // Indices run from 0 to features - 1: with "features 3", "feature 3 ..." fails.
        if (p.index >= program.features) {
            error = "feature " + std::to_string(p.index) + " beyond " + std::to_string(program.features) + " features";
            return false;
        }
        program.coefficients[p.index] = p.c;
    }
    return true;
}

bool parse_program_file(const char *path, affine_program &program, std::string &error) {
    // Binary mode keeps the bytes exactly as they are in the file.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    return parse_program_text(text.str(), program, error);
}

bool names_match(const affine_program &program, const char *mel, const char *pos, const char *out) {
    // A successful parse sets all three names or none, so an empty mel name means the program
    // accepts any port names.
    if (program.mel_name.empty()) return true;
    return program.mel_name == mel && program.pos_name == pos && program.out_name == out;
}

void run_affine(const affine_program &program, const _Float16 *mel, size_t n_mel, const _Float16 *pos, size_t n_pos,
                _Float16 *out) {
    const size_t frames = program.frames;
    const size_t features = program.features;
    // Each mel band holds 2 * frames values. Example: frames 4 and n_mel 24 give row 8 and bands
    // 3, and output frame 1 averages elements 2, 3, 10, 11, 18 and 19.
    const size_t row = 2 * frames;
    const size_t bands = n_mel / row;
    for (size_t t = 0; t < frames; ++t) {
        float sum = 0.0f;
        for (size_t b = 0; b < bands; ++b) {
            const _Float16 *frame = mel + b * row + 2 * t;
            sum += 0.5f * (float(frame[0]) + float(frame[1]));
        }
        const float energy = sum / float(bands);
        for (size_t f = 0; f < features; ++f) {
            const size_t i = t * features + f;
            const auto &c = program.coefficients[f];
            // The positional index wraps modulo n_pos, so a single positional value feeds every
            // output element.
            const float value = c.mel_gain * energy + c.pos_gain * float(pos[i % n_pos]) + c.bias;
            out[i] = _Float16(value);
        }
    }
}

}  // namespace standin
