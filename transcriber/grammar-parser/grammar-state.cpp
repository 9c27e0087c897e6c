// Queries on a parsed grammar: the engine's rule list, the check for undefined rules and
// the names rules are reported by.
#include "grammar-parser.h"

#include <algorithm>
#include <string_view>

namespace grammar_parser {

// Builds the pointer list in id order; reserving first means a single allocation. An empty rule,
// which is how an id that was referenced but never defined looks, becomes nullptr rather than the
// data pointer of an empty vector.
std::vector<const whisper_grammar_element *> parse_state::c_rules() const {
    std::vector<const whisper_grammar_element *> pointers;
    pointers.reserve(rules.size());
    for (const rule_elements &rule : rules) {
        pointers.push_back(rule.empty() ? nullptr : rule.data());
    }
    return pointers;
}

// Ids come from two places: symbol table entries and RULE_REF elements. A reference can point past
// the end of `rules`, as with a state built by hand, so both are checked against the size. For
// "root ::= a b\nb ::= \"x\"", id 1 (a) has an empty rule, so the result is 1.
int64_t find_undefined_rule(const parse_state &state) {
    int64_t lowest = -1;
    const auto note = [&](uint32_t id) {
        const bool defined = id < state.rules.size() && !state.rules[id].empty();
        if (!defined && (lowest < 0 || id < lowest)) {
            lowest = id;
        }
    };
    for (const auto &entry : state.symbol_table) {
        note(entry.second);
    }
    for (const rule_elements &rule : state.rules) {
        for (const whisper_grammar_element &element : rule) {
            if (element.type == WHISPER_GRETYPE_RULE_REF) {
                note(element.value);
            }
        }
    }
    return lowest;
}

// For id 3 named "root_3", the suffix is "_3" and the base is "root". The name is cut back only
// when that base is itself in the table. A name that lacks the suffix, or whose base is unknown,
// is returned whole. An id with no name at all comes back as its decimal digits.
std::string rule_written_name(const parse_state &state, uint32_t id) {
    for (const auto &[name, symbol_id] : state.symbol_table) {
        if (symbol_id != id) {
            continue;
        }
        std::string suffix(1, '_');
        suffix += std::to_string(id);
        const std::string_view base = std::string_view(name).substr(0,
                                                                    name.size() - std::min(name.size(), suffix.size()));
        const bool generated = name.size() > suffix.size() && name.compare(base.size(), suffix.size(), suffix) == 0 &&
                               state.symbol_table.count(base) != 0;
        return generated ? std::string(base) : name;
    }
    return std::to_string(id);
}

}  // namespace grammar_parser
