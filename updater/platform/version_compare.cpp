#include "version_compare.h"

#include <string>
#include <vector>

namespace lv::updates {
namespace {

struct Segment {
    bool numeric;
    std::string text;  // digits without leading zeros, or the word in lower case
    int rank = 0;      // a word's pre-release rank
};

struct WordRank {
    const char *word;
    int rank;
};
constexpr WordRank word_ranks[] = {
    {"dev", 1}, {"a", 2}, {"alpha", 2}, {"b", 3}, {"beta", 3}, {"c", 4}, {"rc", 4}, {"pre", 4}, {"preview", 4},
};

int rank_of(const std::string &word) {
    for (const WordRank &known : word_ranks)
        if (word == known.word) return known.rank;
    return 0;  // unknown words come first, compared as text among themselves
}

// ASCII only, whatever the host's locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<Segment> segments_of(std::string_view version) {
    std::vector<Segment> out;
    size_t i = 0;
    auto run = [&](bool digits) {
        size_t start = i;
        while (i < version.size() && (digits ? is_digit(version[i]) : is_letter(version[i]))) ++i;
        return std::string(version.substr(start, i - start));
    };
    while (i < version.size()) {
        if (is_digit(version[i])) {
            std::string digits = run(true);
            digits.erase(0, digits.find_first_not_of('0'));
            out.push_back({true, digits});
        } else if (is_letter(version[i])) {
            std::string word = run(false);
            for (char &letter : word)
                if (letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            int rank = rank_of(word);
            out.push_back({false, std::move(word), rank});
        } else {
            ++i;  // a separator
        }
    }
    return out;
}

int sign(int value) { return (value > 0) - (value < 0); }

int compare_numbers(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

int compare_words(const Segment &a, const Segment &b) {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    return a.rank == 0 ? sign(a.text.compare(b.text)) : 0;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    std::vector<Segment> left = segments_of(a), right = segments_of(b);
    const Segment zero{true, ""};
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        bool has_left = i < left.size(), has_right = i < right.size();
        // Where one version has ended, a word on the other marks that one a pre-release of it
        // (2.0b1 < 2.0), while a number goes on against zeros (2.0 = 2.0.0 < 2.0.1).
        if (!has_left && !right[i].numeric) return 1;
        if (!has_right && !left[i].numeric) return -1;
        const Segment &l = has_left ? left[i] : zero;
        const Segment &r = has_right ? right[i] : zero;
        if (l.numeric != r.numeric) return l.numeric ? 1 : -1;  // 2.0.1 after 2.0rc1
        if (int c = l.numeric ? compare_numbers(l.text, r.text) : compare_words(l, r)) return c;
    }
    return 0;
}

}  // namespace lv::updates
