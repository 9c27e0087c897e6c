// Line-oriented transcripts: plain text, WebVTT, SubRip and LRC.
#include "writers.h"

#include "time-helpers.h"
#include "utf8-carry.h"

#include <cstdio>

namespace {

// Calls `line(begin, end)` for each line of `text`; CR LF, CR and LF all end a line.
template <typename Line>
void for_each_line(const std::string &text, Line line) {
    size_t start = 0;
    // Running i up to size emits the final line even without a line break. So "a\n" gives "a" and
    // then an empty line, and empty text gives one empty line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            line(start, i);
            // CR LF is one break: skipping the LF keeps it from ending an extra empty line, so
            // "a\r\nb" gives just "a" and "b".
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
}

// A subtitle cue ends at its first blank line (ffmpeg's SubRip reader takes a line of blanks
// for one): the text keeps its line breaks but none of its blank lines.
std::string cue_text(const std::string &text) {
    std::string out;
    for_each_line(text, [&](size_t begin, size_t end) {
        // On a line of only blanks and tabs, the first other character lies at end or beyond it
        // (or is npos), so that line is dropped.
        if (text.find_first_not_of(" \t", begin) >= end) {
            return;
        }
        // Breaks go only between kept lines, so the result never starts or ends with a newline.
        if (!out.empty()) {
            out += '\n';
        }
        out.append(text, begin, end - begin);
    });
    return out;
}

// WebVTT cue text is markup: "&", "<" and ">" are written as character references. A ">"
// would end the cue as part of "-->", and readers drop one that closes no tag.
std::string webvtt_escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// An LRC line holds one lyric: its line breaks become blanks.
std::string one_line(const std::string &text) {
    std::string out;
    for_each_line(text, [&](size_t begin, size_t end) {
        // begin is 0 only for the first line, so a blank goes before each later line, including
        // empty ones. For example, "a\n\nb" becomes "a  b".
        if (begin > 0) {
            out += ' ';
        }
        out.append(text, begin, end - begin);
    });
    return out;
}

}  // namespace

std::string segment_speaker(const whisper_params &params, const channel_samples &pcmf32s, int64_t t0, int64_t t1,
                            bool id_only) {
    // An empty result, meaning no speaker, is returned unless diarizing a two-channel input.
    if (!params.diarize || pcmf32s.size() != 2) {
        return "";
    }
    return estimate_diarization_speaker(pcmf32s, t0, t1, id_only);
}

void output_txt(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                const channel_samples &pcmf32s) {
    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const std::string whole = carry.take(whisper_full_get_segment_text(ctx, i), i + 1 == n_segments);
        const char *text = whole.c_str();
        const std::string speaker = segment_speaker(params, pcmf32s, whisper_full_get_segment_t0(ctx, i),
                                                    whisper_full_get_segment_t1(ctx, i));
        // Leading blanks and tabs are trimmed only when no speaker prefix is written before the
        // text.
        if (speaker.empty()) {
            while (*text == ' ' || *text == '\t') {
                text++;
            }
        }
        fout << speaker << text << "\n";
    }
}

void output_vtt(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                const channel_samples &pcmf32s) {
    fout << "WEBVTT\n\n";
    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const int64_t t0 = whisper_full_get_segment_t0(ctx, i);
        const int64_t t1 = whisper_full_get_segment_t1(ctx, i);
        const std::string id = segment_speaker(params, pcmf32s, t0, t1, true);
        // Names the speaker in a WebVTT voice tag; an id of "0" gives "<v Speaker0>".
        const std::string voice = id.empty() ? "" : "<v Speaker" + id + ">";
        fout << to_timestamp(t0) << " --> " << to_timestamp(t1) << "\n";
        // Blank lines are removed before escaping, and the voice tag is written outside the
        // escaping so its angle brackets stay markup.
        fout << voice
             << webvtt_escaped(cue_text(carry.take(whisper_full_get_segment_text(ctx, i), i + 1 == n_segments)))
             << "\n\n";
    }
}

void output_srt(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                const channel_samples &pcmf32s) {
    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const int64_t t0 = whisper_full_get_segment_t0(ctx, i);
        const int64_t t1 = whisper_full_get_segment_t1(ctx, i);
        // SubRip cue numbers start at 1 plus offset_n, and the cast makes the sum in 64 bits.
        fout << (int64_t)i + 1 + params.offset_n << "\n";
        fout << to_timestamp(t0, true) << " --> " << to_timestamp(t1, true) << "\n";
        fout << segment_speaker(params, pcmf32s, t0, t1)
             << cue_text(carry.take(whisper_full_get_segment_text(ctx, i), i + 1 == n_segments)) << "\n\n";
    }
}

void output_lrc(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                const channel_samples &pcmf32s) {
    fout << "[by:whisper.cpp]\n";
    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const int64_t t0 = whisper_full_get_segment_t0(ctx, i);
        const int64_t t1 = whisper_full_get_segment_t1(ctx, i);
        // Example: t0 = 12345 is 123450 ms, which gives 2 minutes, a rest of 3450, 3 seconds and
        // 45 hundredths, written as [02:03.45].
        const int64_t total_ms = t0 * 10;
        const int64_t minutes = total_ms / 60000;
        const int64_t rest = total_ms - minutes * 60000;
        const int64_t seconds = rest / 1000;
        const int64_t hundredths = (rest % 1000) / 10;

        char timestamp[32];
        // %02d only pads, so minutes past 99 are printed with more digits.
        snprintf(timestamp, sizeof(timestamp), "%02d:%02d.%02d", (int)minutes, (int)seconds, (int)hundredths);
        fout << "[" << timestamp << "]" << segment_speaker(params, pcmf32s, t0, t1)
             << one_line(carry.take(whisper_full_get_segment_text(ctx, i), i + 1 == n_segments)) << "\n";
    }
}
