// Table tests for the pure helpers: time text, sample indices, speaker estimate, colours,
// confidence styles, the progress step and whole UTF-8 characters across pieces of text.
#include "segment-printer.h"
#include "time-helpers.h"
#include "utf8-carry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Times are counted in hundredths of a second: 12345 is 123.45 s, which prints as 00:02:03.450.
// The flag swaps the decimal point for a comma, and the hours are not capped at two digits, as the
// 123-hour case shows.
TEST(ToTimestamp, Forms) {
    struct {
        int64_t t;
        bool comma;
        const char *text;
    } cases[] = {
        {0, false, "00:00:00.000"},
        {12345, false, "00:02:03.450"},
        {12345, true, "00:02:03,450"},
        {6543210, true, "18:10:32,100"},
        {99, false, "00:00:00.990"},
        {360000, false, "01:00:00.000"},
        {360000LL * 123 + 6001, false, "123:01:00.010"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(to_timestamp(c.t, c.comma), c.text) << c.t;
    }
}

// A time of t hundredths maps to sample t × 16000 / 100. So 1 gives 160, and the result is clamped
// to the range 0 to n − 1.
TEST(TimestampToSample, LimitsAndRounding) {
    struct {
        int64_t t;
        int n;
        int sample;
    } cases[] = {
        {0, 1000, 0},
        {1, 100000, 160},
        {-5, 1000, 0},                   // before the start
        {100, 1000, 999},                // past the end: the last sample
        {50, 0, 0},                      // no samples at all
        {int64_t(1) << 40, 5000, 4999},  // far beyond the int range
    };
    // The 1 << 40 case checks that a huge time is clamped to the last sample rather than
    // overflowing int.
    for (const auto &c : cases) {
        EXPECT_EQ(timestamp_to_sample(c.t, c.n, 16000), c.sample) << c.t;
    }
}

// Times here are hundredths of a second, so 0 to 100 covers all 16000 samples. Only loudness
// counts, not sign: 0.3 against −0.3 ties. Levels within 10 % of each other give "?", and the
// fourth argument drops the "(speaker …)" wrapping.
TEST(Speaker, LouderChannelWins) {
    const size_t n = 16000;
    const std::vector<std::vector<float>> left_louder = {std::vector<float>(n, 0.5f), std::vector<float>(n, 0.25f)};
    const std::vector<std::vector<float>> right_louder = {std::vector<float>(n, -0.1f), std::vector<float>(n, 0.2f)};
    const std::vector<std::vector<float>> even = {std::vector<float>(n, 0.3f), std::vector<float>(n, -0.3f)};
    const std::vector<std::vector<float>> near = {std::vector<float>(n, 0.3f), std::vector<float>(n, 0.28f)};

    EXPECT_EQ(estimate_diarization_speaker(left_louder, 0, 100), "(speaker 0)");
    EXPECT_EQ(estimate_diarization_speaker(left_louder, 0, 100, true), "0");
    EXPECT_EQ(estimate_diarization_speaker(right_louder, 0, 100), "(speaker 1)");
    EXPECT_EQ(estimate_diarization_speaker(even, 0, 100), "(speaker ?)");
    EXPECT_EQ(estimate_diarization_speaker(near, 0, 100, true), "?");               // within 10 %
    EXPECT_EQ(estimate_diarization_speaker(left_louder, 50, 50), "(speaker ?)");    // t0 = t1
    EXPECT_EQ(estimate_diarization_speaker(left_louder, 200, 300), "(speaker ?)");  // past the end
}

// 0 to 50 hundredths is samples 0 to 7999, and 50 to 100 is samples 8000 to 15999. So each half
// must be judged only on its own samples.
TEST(Speaker, OnlyTheSegmentCounts) {
    // Left is loud only in the first half second, right only in the second.
    std::vector<std::vector<float>> ch(2, std::vector<float>(16000, 0.0f));
    for (int i = 0; i < 8000; i++) ch[0][i] = 0.5f;
    for (int i = 8000; i < 16000; i++) ch[1][i] = 0.5f;
    EXPECT_EQ(estimate_diarization_speaker(ch, 0, 50, true), "0");
    EXPECT_EQ(estimate_diarization_speaker(ch, 50, 100, true), "1");
}

// Pure black and white land on 16 and 231, the corners of the colour cube. Equal mid-level
// channels take the grey ramp instead.
TEST(Colors, Xterm256) {
    EXPECT_EQ(set_xterm256_foreground(220, 5, 12), "\033[38;5;160m");
    EXPECT_EQ(set_xterm256_foreground(78, 178, 101), "\033[38;5;71m");
    EXPECT_EQ(set_xterm256_foreground(0, 0, 0), "\033[38;5;16m");
    EXPECT_EQ(set_xterm256_foreground(255, 255, 255), "\033[38;5;231m");
    EXPECT_EQ(set_xterm256_foreground(128, 128, 128), "\033[38;5;244m");  // grey ramp
}

// The seven entries run from index 0 to index 6, in the same order that confidence_color_index
// returns.
TEST(Colors, PaletteTable) {
    const char *expected[7] = {"\033[38;5;160m", "\033[38;5;166m", "\033[38;5;208m", "\033[38;5;215m",
                               "\033[38;5;227m", "\033[38;5;114m", "\033[38;5;71m"};
    ASSERT_EQ(k_colors.size(), 7u);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(k_colors[i], expected[i]) << i;
    }
}

// Values outside 0 to 1 clamp to the ends: −0.5 gives 0, and the float just above 1 gives 6. A
// confidence of 0.5 still gets colour 0. The style index has three bands, split at 0.33 and 0.66.
TEST(Colors, ConfidenceIndices) {
    EXPECT_EQ(confidence_color_index(1.0f), 6);
    EXPECT_EQ(confidence_color_index(0.5f), 0);
    EXPECT_EQ(confidence_color_index(0.9f), 5);
    EXPECT_EQ(confidence_color_index(0.0f), 0);
    EXPECT_EQ(confidence_color_index(-0.5f), 0);
    EXPECT_EQ(confidence_color_index(std::nextafter(1.0f, 2.0f)), 6);

    EXPECT_EQ(confidence_style_index(0.33f), 1);  // the float nearest 0.33 is above it
    EXPECT_EQ(confidence_style_index(0.66f), 2);
    EXPECT_EQ(confidence_style_index(0.3299f), 0);
    EXPECT_EQ(confidence_style_index(0.6599f), 1);
    EXPECT_EQ(confidence_style_index(1.0f), 2);
}

// A line is due once p reaches prev + 5, and each printed line moves prev up by one step only.
// Trace: 3 < 5 is skipped; 12 prints (prev 5); 13 prints (prev 10); 14 < 15 is skipped; 40 prints
// (prev 15).
TEST(Progress, AdvancesOneStepAtATime) {
    int prev = 0;
    std::vector<int> printed;
    for (int p : {3, 12, 13, 14, 40}) {
        if (progress_line_due(p, 5, prev)) {
            printed.push_back(p);
        }
    }
    EXPECT_EQ(printed, (std::vector<int>{12, 13, 40}));
    EXPECT_EQ(prev, 15);
}

// take holds back the bytes of an unfinished character until a later piece completes it. Each byte
// that can never start a valid character becomes one U+FFFD, and a cut-off sequence becomes a
// single U+FFFD.
TEST(Utf8Carry, PiecesComeOutAsWholeCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct {
        std::vector<std::string> pieces;
        std::vector<std::string> out;
    } cases[] = {
        {{"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!"}},                                  // split between two pieces
        {{"\xE2", "\x82", "\xAC"}, {"", "", "\xE2\x82\xAC"}},                          // over three
        {{"a\xC3", "b"}, {"a", fffd + "b"}},                                           // never completed
        {{"x\xF0\x9F"}, {"x" + fffd}},                                                 // the text ends inside it
        {{"\xFF\x80 \xC0\xAF"}, {fffd + fffd + " " + fffd + fffd}},                    // never a character
        {{"\xE0\x80\xAF", "\xED\xA0\x80"}, {fffd + fffd + fffd, fffd + fffd + fffd}},  // overlong, surrogate
        {{"\xF4\x90\x80\x80"}, {fffd + fffd + fffd + fffd}},                           // past U+10FFFF
        {{"\xE2\x82x"}, {fffd + "x"}},  // one for the bytes that began it
        {{"\xF0\x9F\x98\x80 ok"}, {"\xF0\x9F\x98\x80 ok"}},
    };
    // The last piece is passed with the flag set, so pending bytes are flushed there, and finish
    // must then have nothing left.
    for (const auto &c : cases) {
        utf8_carry carry;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(carry.take(c.pieces[i], i + 1 == c.pieces.size()), c.out[i]) << c.pieces[i];
        }
        EXPECT_EQ(carry.finish(), "");
    }
    // Without the flag, a lone lead byte is held back; finish then flushes it as one replacement
    // character.
    utf8_carry carry;
    EXPECT_EQ(carry.take("\xC3"), "");
    EXPECT_EQ(carry.finish(), fffd);
}
