// Transcripts for other programs: CSV, JSON (plain and full) and the token score list.
#include "writers.h"

#include "json-lines.h"
#include "time-helpers.h"
#include "utf8-carry.h"

#include <vector>

// Writes a finished transcript in forms meant for other programs: CSV rows, a token list with
// probabilities, and a JSON document whose full form also lists token groups with their times.
// Each writer reads segments and tokens from the context in order and passes text through a
// utf8_carry, whose second argument marks the final piece, so that a character split across pieces
// comes out whole. utf8_trailing_bytes_needed scans backward to the last lead byte and returns how
// many bytes its character still lacks, or 0 when it is complete, invalid or absent. For example,
// text ending in 0xE4 0xB8 reaches the three-byte lead 0xE4 at count 2, so it returns 1.
// group_tokens uses this to merge tokens, and last_text_token tells the carries where the text
// ends.
int utf8_trailing_bytes_needed(const std::string &text) {
    int count = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const unsigned char c = (unsigned char)*it;
        count++;
        if ((c & 0xC0) == 0x80) {
            continue;  // continuation byte
        }
        int needed;
        if (c < 0x80) {
            needed = 1;
        } else if ((c & 0xE0) == 0xC0) {
            needed = 2;
        } else if ((c & 0xF0) == 0xE0) {
            needed = 3;
        } else if ((c & 0xF8) == 0xF0) {
            needed = 4;
        } else {
            return 0;
        }
        // count includes the lead byte, so count equal to needed means complete; a count above
        // needed means stray continuation bytes follow a complete character, which also yields 0.
        return count < needed ? needed - count : 0;
    }
    return 0;
}

void output_csv(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                const channel_samples &pcmf32s) {
    // The header and every row test this same flag, so the speaker column appears only when
    // diarizing a two-channel input and the columns always line up.
    const bool with_speaker = params.diarize && pcmf32s.size() == 2;
    fout << "start,end," << (with_speaker ? "speaker," : "") << "text\n";

    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const int64_t t0 = whisper_full_get_segment_t0(ctx, i);
        const int64_t t1 = whisper_full_get_segment_t1(ctx, i);
        // Segment times are in 10 ms units, so multiplying by 10 gives milliseconds: t0 = 150 is
        // written as 1500.
        fout << t0 * 10 << "," << t1 * 10 << ",";
        if (with_speaker) {
            fout << estimate_diarization_speaker(pcmf32s, t0, t1, true) << ",";
        }
        fout << '"';
        // Text is quoted in CSV style by doubling each inner double quote, so say "hi" is written
        // as "say ""hi""". The flag marks the final segment for the carry.
        for (const char c : carry.take(whisper_full_get_segment_text(ctx, i), i + 1 == n_segments)) {
            if (c == '"') {
                fout << '"';
            }
            fout << c;
        }
        fout << "\"\n";
    }
}

namespace {

// The segment and index of the transcript's last text token (below end-of-text), or -1s.
std::pair<int, int> last_text_token(whisper_context *ctx) {
    const whisper_token eot = whisper_token_eot(ctx);
    // Scans backward from the last segment, so the first token found with an id below eot is the
    // last text token; segments holding only special tokens are passed over.
    for (int i = whisper_full_n_segments(ctx) - 1; i >= 0; --i) {
        for (int j = whisper_full_n_tokens(ctx, i) - 1; j >= 0; --j) {
            if (whisper_full_get_token_id(ctx, i, j) < eot) {
                return {i, j};
            }
        }
    }
    return {-1, -1};
}

}  // namespace

// Special tokens are ASCII and pass by the carry, so that a character split around a
// timestamp token still comes out whole, with the token that completes it.
void output_score(whisper_context *ctx, std::ostream &fout, const whisper_params &, const channel_samples &) {
    const whisper_token eot = whisper_token_eot(ctx);
    // The last text token is flagged instead of the last token, because special tokens after it
    // bypass the carry.
    const std::pair<int, int> last = last_text_token(ctx);
    utf8_carry carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const int n_tokens = whisper_full_n_tokens(ctx, i);
        for (int j = 0; j < n_tokens; ++j) {
            const char *text = whisper_full_get_token_text(ctx, i, j);
            fout << (whisper_full_get_token_id(ctx, i, j) >= eot ? std::string(text)
                                                                 : carry.take(text, std::pair(i, j) == last))
                 << "\t" << float_text(whisper_full_get_token_p(ctx, i, j)) << "\n";
            fout.flush();
        }
    }
}

namespace {

// One entry of the full JSON token list: the merged text, the data of the group's first token, and
// an end time taken from the last merged token that has one.
struct token_group {
    std::string text;
    whisper_token_data first;
    int64_t end;
    int first_index;  // of the group's first and last tokens in the segment
    int last_index;
};

// Merges tokens until each group ends on a complete UTF-8 character. A special token never
// completes one, so it is never merged into a group.
std::vector<token_group> group_tokens(whisper_context *ctx, int segment) {
    const whisper_token eot = whisper_token_eot(ctx);
    std::vector<token_group> groups;
    const int n_tokens = whisper_full_n_tokens(ctx, segment);
    for (int j = 0; j < n_tokens;) {
        const whisper_token_data first = whisper_full_get_token_data(ctx, segment, j);
        token_group group{whisper_token_to_str(ctx, first.id), first, first.t1, j, j};
        // Appends tokens while the text ends mid-character, and stops at a special token. For
        // example, tokens holding 0xE4 0xB8 and 0xAD become one group with a single three-byte
        // character, while a token whose text is complete stays alone.
        for (j++; j < n_tokens && utf8_trailing_bytes_needed(group.text) >= 1; j++) {
            const whisper_token_data next = whisper_full_get_token_data(ctx, segment, j);
            if (next.id >= eot) {
                break;
            }
            group.text += whisper_full_get_token_text(ctx, segment, j);
            group.last_index = j;
            // A negative t1 is skipped, so end keeps the last non-negative time seen, starting
            // from the first token's t1.
            if (next.t1 >= 0) {
                group.end = next.t1;
            }
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// Writes each time twice, as a timestamp string and as milliseconds. Both objects end with false
// because the caller always writes further members after them.
void times_members(json_lines &json, int64_t t0, int64_t t1) {
    json.start_object("timestamps");
    json.value_string("from", to_timestamp(t0, true).c_str(), false);
    json.value_string("to", to_timestamp(t1, true).c_str(), true);
    json.end_object(false);
    json.start_object("offsets");
    json.value_int("from", t0 * 10, false);
    json.value_int("to", t1 * 10, true);
    json.end_object(false);
}

}  // namespace

void output_json(whisper_context *ctx, std::ostream &fout, const whisper_params &params,
                 const channel_samples &pcmf32s) {
    const bool full = params.output_json_full;
    json_lines json{fout};

    json.start_object();
    json.value_string("systeminfo", whisper_print_system_info(), false);
    json.start_object("model");
    json.value_string("type", whisper_model_type_readable(ctx), false);
    json.value_bool("multilingual", whisper_is_multilingual(ctx) != 0, false);
    json.value_int("vocab", whisper_model_n_vocab(ctx), false);
    json.start_object("audio");
    json.value_int("ctx", whisper_model_n_audio_ctx(ctx), false);
    json.value_int("state", whisper_model_n_audio_state(ctx), false);
    json.value_int("head", whisper_model_n_audio_head(ctx), false);
    json.value_int("layer", whisper_model_n_audio_layer(ctx), true);
    json.end_object(false);
    json.start_object("text");
    json.value_int("ctx", whisper_model_n_text_ctx(ctx), false);
    json.value_int("state", whisper_model_n_text_state(ctx), false);
    json.value_int("head", whisper_model_n_text_head(ctx), false);
    json.value_int("layer", whisper_model_n_text_layer(ctx), true);
    json.end_object(false);
    json.value_int("mels", whisper_model_n_mels(ctx), false);
    json.value_int("ftype", whisper_model_ftype(ctx), true);
    json.end_object(false);
    json.start_object("params");
    // A path is bytes; JSON text must be UTF-8.
    json.value_string("model", utf8_carry{}.take(params.model, true).c_str(), false);
    json.value_string("language", params.language.c_str(), false);
    json.value_bool("translate", params.translate, true);
    json.end_object(false);
    json.start_object("result");
    const char *language = whisper_lang_str(whisper_full_lang_id(ctx));
    // A null language name is written as an empty string.
    json.value_string("language", language ? language : "", true);
    json.end_object(false);

    json.start_array("transcription");
    const whisper_token eot = whisper_token_eot(ctx);
    const std::pair<int, int> last_token = last_text_token(ctx);
    // Segment texts and token texts are separate streams over the same bytes, so each needs its
    // own carry with its own pending bytes.
    utf8_carry segment_carry, token_carry;
    const int n_segments = whisper_full_n_segments(ctx);
    for (int i = 0; i < n_segments; ++i) {
        const bool last_segment = i + 1 == n_segments;
        const int64_t t0 = whisper_full_get_segment_t0(ctx, i);
        const int64_t t1 = whisper_full_get_segment_t1(ctx, i);
        // Decides whether "text" is the segment object's last member, since that member's flag
        // controls the comma after it.
        const bool more_after_text = params.diarize || params.tinydiarize || full;

        json.start_object();
        times_members(json, t0, t1);
        json.value_string("text", segment_carry.take(whisper_full_get_segment_text(ctx, i), last_segment).c_str(),
                          !more_after_text);

        if (full) {
            json.start_array("tokens");
            const std::vector<token_group> groups = group_tokens(ctx, i);
            for (size_t g = 0; g < groups.size(); ++g) {
                const token_group &group = groups[g];
                json.start_object();
                // A merged group can hold the last text token anywhere inside it, so the test is
                // whether the group's index range spans that token, not whether the group starts
                // at it.
                const bool last_text = i == last_token.first && group.first_index <= last_token.second &&
                                       last_token.second <= group.last_index;
                json.value_string("text",
                                  group.first.id >= eot ? group.text.c_str()
                                                        : token_carry.take(group.text, last_text).c_str(),
                                  false);
                // Times are written only when both the first token's start and the group's end are
                // non-negative.
                if (group.first.t0 > -1 && group.end > -1) {
                    times_members(json, group.first.t0, group.end);
                }
                json.value_int("id", group.first.id, false);
                json.value_float("p", group.first.p, false);
                json.value_float("t_dtw", (float)group.first.t_dtw, true);
                json.end_object(g + 1 == groups.size());
            }
            json.end_array(!params.diarize && !params.tinydiarize);
        }

        if (params.diarize && pcmf32s.size() == 2) {
            json.value_string("speaker", estimate_diarization_speaker(pcmf32s, t0, t1, true).c_str(), true);
        }
        if (params.tinydiarize) {
            json.value_bool("speaker_turn_next", whisper_full_get_segment_speaker_turn_next(ctx, i), true);
        }
        // Only the final segment object is written as the array's last element.
        json.end_object(i + 1 == n_segments);
    }
    json.end_array(true);
    json.end_object(true);
}
