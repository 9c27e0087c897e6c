// libFuzzer target: parses arbitrary bytes as grammar text and prints the result, checking
// the invariants every parse result must hold. The text is handed over in a buffer of
// exactly its length plus the NUL, so a read past the end is caught by ASan.
#include "grammar-parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

// Aborting makes libFuzzer record the current input as a crash, with the broken invariant printed
// first.
void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stdout, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_state(const grammar_parser::parse_state &state) {
    // An empty result, such as parse returns after a syntax error, must hold no symbols either.
    if (state.rules.empty()) {
        require(state.symbol_table.empty(), "no rules but symbols");
        return;
    }
    const size_t symbols = state.symbol_table.size();
    std::set<uint32_t> ids;
    for (const auto &entry : state.symbol_table) {
        // Together with the size check below, this means the ids are exactly 0 to symbols - 1,
        // each used once.
        require(entry.second < symbols, "symbol id beyond the table");
        ids.insert(entry.second);
    }
    require(ids.size() == symbols, "two names share an id");
    // Rules are indexed by symbol id, so the vector cannot outgrow the table.
    require(state.rules.size() <= symbols, "more rules than symbols");
    for (const auto &rule : state.rules) {
        // store_rule's resize leaves empty slots for ids below the one stored.
        if (rule.empty()) continue;  // referenced, never defined
        require(rule.back().type == WHISPER_GRETYPE_END, "rule does not end with END");
        for (size_t i = 0; i + 1 < rule.size(); ++i) {
            const auto &element = rule[i];
            require(element.type != WHISPER_GRETYPE_END, "END inside a rule");
            if (element.type == WHISPER_GRETYPE_RULE_REF) require(element.value < symbols, "reference to no symbol");
        }
    }
    // c_rules must mirror rules one to one, with null for each empty rule.
    const auto pointers = state.c_rules();
    require(pointers.size() == state.rules.size(), "c_rules size");
    for (size_t i = 0; i < pointers.size(); ++i) {
        require(pointers[i] == (state.rules[i].empty() ? nullptr : state.rules[i].data()), "c_rules pointer");
    }
    // Negative results pass; only an id past the table or the rules fails.
    const int64_t undefined = grammar_parser::find_undefined_rule(state);
    require(undefined < int64_t(symbols), "undefined id beyond the table");
    const int64_t looping = grammar_parser::find_left_recursion(state);
    require(looping < int64_t(state.rules.size()), "left-recursive id beyond the rules");
    if (looping >= 0) {
        require(!grammar_parser::rule_written_name(state, uint32_t(looping)).empty(), "unnamed rule");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Opened once per process; the printed text is discarded, but print_grammar still walks the
    // whole state.
    static FILE *sink = std::fopen("/dev/null", "w");
    const std::unique_ptr<char[]> text(new char[size + 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    text[size] = '\0';

    const grammar_parser::parse_state state = grammar_parser::parse(text.get());
    check_state(state);
    grammar_parser::print_grammar(sink, state);
    return 0;
}
