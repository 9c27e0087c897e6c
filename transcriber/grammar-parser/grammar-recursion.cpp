// The check for rules that can reach themselves without matching a character.
//
// The engine expands a rule reference into its alternatives until every pending stack
// stands on a character. A rule that can come back to itself before any character is
// matched (left recursion, or a repetition of an item that can match nothing, which the
// parser rewrites into exactly such a rule) makes that expansion endless.
#include "grammar-parser.h"

#include <algorithm>

namespace grammar_parser {

namespace {

// Calls `visit(begin, end)` for each alternative of `rule` (its elements, without the
// separating WHISPER_GRETYPE_ALT or the closing WHISPER_GRETYPE_END).
template <typename Visit>
void for_each_alternative(const rule_elements &rule, Visit visit) {
    auto begin = rule.begin();
    for (auto it = rule.begin(); it != rule.end(); ++it) {
        if (it->type == WHISPER_GRETYPE_ALT || it->type == WHISPER_GRETYPE_END) {
            visit(begin, it);
            begin = it + 1;
        }
    }
}

bool is_defined(const parse_state &state, uint32_t id) { return id < state.rules.size() && !state.rules[id].empty(); }

// Rules that can match the empty text: those with an alternative made only of references
// to such rules. A worklist keeps long chains of rules linear.
std::vector<bool> nullable_rules(const parse_state &state) {
    const size_t n_rules = state.rules.size();
    struct alternative {
        uint32_t rule;
        size_t unresolved;  // references not yet known to match nothing
    };
    std::vector<alternative> alternatives;
    std::vector<std::vector<size_t>> waiting_on(n_rules);  // rule -> alternatives referencing it
    std::vector<uint32_t> found;

    for (uint32_t id = 0; id < n_rules; ++id) {
        for_each_alternative(state.rules[id], [&](auto begin, auto end) {
            const bool only_references = std::all_of(begin, end, [&](const whisper_grammar_element &e) {
                return e.type == WHISPER_GRETYPE_RULE_REF && is_defined(state, e.value);
            });
            if (!only_references) {
                return;
            }
            const size_t index = alternatives.size();
            alternatives.push_back({id, size_t(end - begin)});
            for (auto it = begin; it != end; ++it) {
                waiting_on[it->value].push_back(index);
            }
            if (begin == end) {
                found.push_back(id);
            }
        });
    }

    std::vector<bool> nullable(n_rules, false);
    while (!found.empty()) {
        const uint32_t id = found.back();
        found.pop_back();
        if (nullable[id]) {
            continue;
        }
        nullable[id] = true;
        for (const size_t index : waiting_on[id]) {
            if (--alternatives[index].unresolved == 0) {
                found.push_back(alternatives[index].rule);
            }
        }
    }
    return nullable;
}

// For each rule, the rules it can expand into before matching a character: the leading
// references of each alternative, up to and including the first that cannot match nothing.
std::vector<std::vector<uint32_t>> leading_references(const parse_state &state, const std::vector<bool> &nullable) {
    std::vector<std::vector<uint32_t>> edges(state.rules.size());
    for (uint32_t id = 0; id < state.rules.size(); ++id) {
        for_each_alternative(state.rules[id], [&](auto begin, auto end) {
            for (auto it = begin; it != end && it->type == WHISPER_GRETYPE_RULE_REF && is_defined(state, it->value);
                 ++it) {
                edges[id].push_back(it->value);
                if (!nullable[it->value]) {
                    break;
                }
            }
        });
    }
    return edges;
}

}  // namespace

int64_t find_left_recursion(const parse_state &state) {
    const std::vector<std::vector<uint32_t>> edges = leading_references(state, nullable_rules(state));

    // Depth-first search without recursion (a grammar may chain any number of rules). A
    // reference back to a rule still on the path closes a cycle; the lowest id on that
    // cycle is reported, so the answer does not depend on where the search entered it.
    enum class mark : uint8_t { unseen, on_path, done };
    std::vector<mark> marks(edges.size(), mark::unseen);
    struct frame {
        uint32_t rule;
        size_t next_edge;
    };
    std::vector<frame> path;
    for (uint32_t start = 0; start < edges.size(); ++start) {
        if (marks[start] != mark::unseen) {
            continue;
        }
        path.push_back({start, 0});
        marks[start] = mark::on_path;
        while (!path.empty()) {
            frame &top = path.back();
            if (top.next_edge == edges[top.rule].size()) {
                marks[top.rule] = mark::done;
                path.pop_back();
                continue;
            }
            const uint32_t next = edges[top.rule][top.next_edge++];
            if (marks[next] == mark::on_path) {
                uint32_t lowest = next;
                for (auto it = path.rbegin(); it != path.rend() && it->rule != next; ++it) {
                    lowest = std::min(lowest, it->rule);
                }
                return lowest;
            }
            if (marks[next] == mark::unseen) {
                marks[next] = mark::on_path;
                path.push_back({next, 0});
            }
        }
    }
    return -1;
}

}  // namespace grammar_parser
