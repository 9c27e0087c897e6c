/*
 * Turns JSON script text into a test_script, checking each field and stopping at the first problem
 * with a one-line message that says where it is. parse_test_script parses without exceptions, then
 * parse_document reads the top-level keys in a fixed order that does not depend on their order in
 * the JSON. multilingual is read before language, which requires it. dims and segments are read
 * before encoder_word, whose feature must lie below n_state and whose token is compared with the
 * first segment's first token. Nested readers take a `where` path such as "segments[2].tokens[0]"
 * as the prefix of their messages. Unknown keys in any object are rejected.
 */
#include "script.h"

#include <nlohmann/json.hpp>

#include <set>

using json = nlohmann::json;

namespace {

// Named model shapes. "dtw" matches the tiny models' head layout (4 text layers,
// 6 heads) so the engine's "tiny" and "tiny.en" alignment-head presets apply.
// Two text layers are avoided: the engine takes such models for distilled ones and
// forces no-timestamp decoding.
const model_dims k_dims[] = {
    {"small", 64, 2, 2, 1},
    {"dtw", 96, 6, 4, 4},
    {"wide", 256, 4, 2, 1},
    {"base", 512, 8, 6, 1},  // the base model's encoder width and depth, for benchmarks
};

// Overwrites error on each call. Every caller returns at its first failure, so the message
// describes the first problem found.
bool fail(std::string &error, std::string message) {
    error = std::move(message);
    return false;
}

// Reports only the first unknown key in iteration order, which is sorted for nlohmann::json
// objects. Known keys that are missing are left to the caller to check.
bool check_keys(const json &object, const std::set<std::string> &known, const std::string &where, std::string &error) {
    for (const auto &item : object.items()) {
        if (!known.count(item.key())) {
            return fail(error, where + ": unknown key \"" + item.key() + "\"");
        }
    }
    return true;
}

// Accepts both letter cases and returns -1 for anything else, so "0g" is rejected.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A JSON string is taken as its bytes as-is. The {"hex": ".."} form decodes two digits per byte,
// so "41ff" becomes 0x41 0xFF. This lets a token hold bytes that do not form valid UTF-8 on their
// own. An odd digit count, a non-hex digit, or an empty result (from "" in either form) fails.
bool parse_token(const json &value, const std::string &where, std::string &bytes, std::string &error) {
    if (value.is_string()) {
        bytes = value.get<std::string>();
    } else if (value.is_object()) {
        if (!check_keys(value, {"hex"}, where, error)) return false;
        if (!value.contains("hex") || !value["hex"].is_string()) {
            return fail(error, where + ": a raw token is {\"hex\": \"..\"}");
        }
        const std::string hex = value["hex"].get<std::string>();
        if (hex.size() % 2 != 0) return fail(error, where + ": \"hex\" needs an even number of digits");
        bytes.clear();
        // i + 1 stays in range because the digit count was checked to be even.
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int hi = hex_digit(hex[i]);
            const int lo = hex_digit(hex[i + 1]);
            if (hi < 0 || lo < 0) return fail(error, where + ": \"hex\" has a non-hex digit");
            bytes.push_back(char(hi * 16 + lo));
        }
    } else {
        return fail(error, where + ": a token is a string or {\"hex\": \"..\"}");
    }
    if (bytes.empty()) return fail(error, where + ": empty token");
    return true;
}

// Times are integers in 10 ms units, non-negative and even: 140 (1.4 s) passes, while 150 fails. A
// float such as 14.0 also fails, because nlohmann::json stores it as a floating number.
bool parse_time(const json &segment, const char *key, const std::string &where, int64_t &out, std::string &error) {
    if (!segment.contains(key)) return fail(error, where + ": missing \"" + key + "\"");
    const json &value = segment[key];
    if (!value.is_number_integer()) return fail(error, where + "." + key + ": must be an integer (10 ms units)");
    out = value.get<int64_t>();
    if (out < 0) return fail(error, where + "." + key + ": must not be negative");
    if (out % 2 != 0) return fail(error, where + "." + key + ": must be a multiple of 2 (timestamps step by 20 ms)");
    return true;
}

// t1 equal to t0 is allowed. Tokens are appended, so seg must come in empty, as parse_document
// supplies it. speaker_turn keeps its false default when absent.
bool parse_segment(const json &value, const std::string &where, script_segment &seg, std::string &error) {
    if (!value.is_object()) return fail(error, where + ": a segment is an object");
    if (!check_keys(value, {"t0", "t1", "tokens", "speaker_turn"}, where, error)) return false;
    if (!parse_time(value, "t0", where, seg.t0, error)) return false;
    if (!parse_time(value, "t1", where, seg.t1, error)) return false;
    if (seg.t1 < seg.t0) return fail(error, where + ": t1 is before t0");
    if (!value.contains("tokens") || !value["tokens"].is_array() || value["tokens"].empty()) {
        return fail(error, where + ".tokens: must be a non-empty array");
    }
    const json &tokens = value["tokens"];
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string bytes;
        if (!parse_token(tokens[i], where + ".tokens[" + std::to_string(i) + "]", bytes, error)) return false;
        seg.tokens.push_back(std::move(bytes));
    }
    if (value.contains("speaker_turn")) {
        if (!value["speaker_turn"].is_boolean()) return fail(error, where + ".speaker_turn: must be true or false");
        seg.speaker_turn = value["speaker_turn"].get<bool>();
    }
    return true;
}

// The feature index is checked as int64_t against n_state before it is narrowed to int; with
// "small" dims it must be 0 to 63. tokens.front() is safe because parse_segment refused empty
// token lists. A replacement equal to the original would leave the transcript unchanged, so it is
// refused. enabled is set only after every check passes.
bool parse_encoder_word(const json &value, test_script &out, std::string &error) {
    if (!value.is_object()) return fail(error, "encoder_word: must be an object");
    if (!check_keys(value, {"feature", "token"}, "encoder_word", error)) return false;
    auto &rule = out.encoder_word;
    if (!value.contains("feature") || !value["feature"].is_number_integer() || value["feature"].get<int64_t>() < 0 ||
        value["feature"].get<int64_t>() >= out.dims.n_state) {
        return fail(error,
                    "encoder_word.feature: must be an encoder feature index below " + std::to_string(out.dims.n_state));
    }
    rule.feature = value["feature"].get<int>();
    if (!value.contains("token")) return fail(error, "encoder_word.token: missing");
    if (!parse_token(value["token"], "encoder_word.token", rule.token, error)) return false;
    if (out.segments.empty()) return fail(error, "encoder_word: needs a segment whose first token it replaces");
    if (rule.token == out.segments.front().tokens.front()) {
        return fail(error, "encoder_word.token: must differ from the first segment's first token");
    }
    rule.enabled = true;
    return true;
}

bool parse_document(const json &doc, test_script &out, std::string &error) {
    if (!doc.is_object()) return fail(error, "script: the top level is an object");
    if (!check_keys(doc, {"multilingual", "language", "dims", "no_timestamps", "segments", "encoder_word"}, "script",
                    error)) {
        return false;
    }

    if (doc.contains("multilingual")) {
        if (!doc["multilingual"].is_boolean()) return fail(error, "multilingual: must be true or false");
        out.multilingual = doc["multilingual"].get<bool>();
    }

    if (doc.contains("language")) {
        if (!doc["language"].is_string()) return fail(error, "language: must be a language code");
        // Checked against the value read just above, so a language is refused whenever
        // multilingual is absent or false, wherever the keys sit in the JSON.
        if (!out.multilingual) return fail(error, "language: only a multilingual model detects a language");
        out.language = doc["language"].get<std::string>();
    }

    // Without "dims" the first preset, "small", applies. A non-string value, or a name not in the
    // table, fails.
    out.dims = k_dims[0];
    if (doc.contains("dims")) {
        const json &value = doc["dims"];
        bool found = false;
        if (value.is_string()) {
            for (const auto &d : k_dims) {
                if (d.name == value.get<std::string>()) {
                    out.dims = d;
                    found = true;
                }
            }
        }
        if (!found) return fail(error, "dims: must be \"small\", \"dtw\", \"wide\" or \"base\"");
    }

    // false serves only runs with timestamps and true serves only runs without them. "both" serves
    // either kind. When absent, only runs with timestamps are served.
    if (doc.contains("no_timestamps")) {
        const json &value = doc["no_timestamps"];
        if (value.is_boolean()) {
            out.with_timestamps = !value.get<bool>();
            out.without_timestamps = value.get<bool>();
        } else if (value.is_string() && value.get<std::string>() == "both") {
            out.with_timestamps = true;
            out.without_timestamps = true;
        } else {
            return fail(error, "no_timestamps: must be false, true or \"both\"");
        }
    }

    // An empty array is accepted, but a later encoder_word then fails.
    if (!doc.contains("segments") || !doc["segments"].is_array()) {
        return fail(error, "segments: must be an array");
    }
    const json &segments = doc["segments"];
    for (size_t i = 0; i < segments.size(); ++i) {
        script_segment seg;
        const std::string where = "segments[" + std::to_string(i) + "]";
        if (!parse_segment(segments[i], where, seg, error)) return false;
        // Segments may touch but not overlap. After 0–100, a segment starting at 100 passes and
        // one starting at 98 fails.
        if (!out.segments.empty() && seg.t0 < out.segments.back().t1) {
            return fail(error, where + ": starts before the previous segment ends");
        }
        out.segments.push_back(std::move(seg));
    }
    if (doc.contains("encoder_word")) return parse_encoder_word(doc["encoder_word"], out, error);
    return true;
}

}  // namespace

// On failure `out` may already be partly filled. Any exception thrown while reading values becomes
// a "script:" message instead of escaping.
bool parse_test_script(const std::string &json_text, test_script &out, std::string &error) {
    const json doc = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail(error, "script: not valid JSON");
    try {
        return parse_document(doc, out, error);
    } catch (const std::exception &e) {
        return fail(error, std::string("script: ") + e.what());
    }
}
