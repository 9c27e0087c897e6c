#include "audio-input.h"

#include "diagnostics.h"
#include "handle.h"
#include "miniaudio-config.h"
#include "ogg-links.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSampleRate = 16000;  // the engine's sample rate

bool miniaudio_skipped() {
    const char *skip = getenv("WHISPER_COMMON_MINIAUDIO_SKIP");
    return skip && skip[0] != '\0' && strcmp(skip, "0") != 0;
}

std::vector<unsigned char> read_all(FILE *in) {
    std::vector<unsigned char> data;
    unsigned char chunk[1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

// Named pipes, sockets and devices can be read only once, front to back, so they are
// read whole into memory like standard input instead of being handed to the decoder.
bool is_stream(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Devices are not audio files, and some never end (/dev/zero): they are not read at all.
bool is_device(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

uint64_t file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// No real coding packs more source frames than this into one byte (FLAC's constant frames,
// the densest, hold a few thousand); a stated length beyond it comes from damaged data.
constexpr uint64_t kMaxFramesPerByte = 65536;

// Frames are read in blocks of a second: a damaged file may deliver fewer frames than it
// states, or more.
constexpr ma_uint64 kBlockFrames = kSampleRate;

// The engine counts samples in an int: about 37 hours at 16 kHz.
constexpr ma_uint64 kMaxFrames = INT_MAX;

// Where decoded frames go: the mono samples, and in stereo mode also the two channels
// (the mono samples then hold their sum). Each vector is reserved once for the length the
// data states, a second more for the resampler's rounding: no vector is moved while it
// grows, and the reserved pages that are never written cost no memory.
struct sample_sink {
    std::vector<float> &mono;
    std::vector<std::vector<float>> &channels;
    bool stereo;
    std::vector<float> block;  // one block of interleaved frames, in stereo mode

    size_t frames() const { return mono.size(); }

    void reserve(ma_uint64 stated_frames) {
        const size_t wanted = size_t(std::min(stated_frames + kBlockFrames, kMaxFrames + kBlockFrames)) + frames();
        // Only address space is asked for; where even that is refused, the vectors grow.
        try {
            mono.reserve(wanted);
            if (stereo) {
                channels[0].reserve(wanted);
                channels[1].reserve(wanted);
            }
        } catch (const std::bad_alloc &) {
        }
    }

    // Room for `n` more frames, in the decoder's interleaved layout.
    float *room(size_t n) {
        if (!stereo) {
            mono.resize(frames() + n);
            return mono.data() + frames() - n;
        }
        block.resize(2 * n);
        return block.data();
    }

    // Keeps `n` of the frames just written to room(`room_frames`).
    void commit(size_t room_frames, size_t n) {
        if (!stereo) {
            mono.resize(frames() - room_frames + n);
            return;
        }
        for (size_t i = 0; i < n; i++) {
            const float left = block[2 * i];
            const float right = block[2 * i + 1];
            mono.push_back(left + right);
            channels[0].push_back(left);
            channels[1].push_back(right);
        }
    }
};

// Decodes everything `decoder` delivers onto the end of `sink`.
bool append_decoded(ma_decoder *decoder, sample_sink &sink, uint64_t source_bytes) {
    ma_uint64 frame_count = 0;
    ma_result result = ma_decoder_get_length_in_pcm_frames(decoder, &frame_count);
    if (result != MA_SUCCESS) {
        fprintf(stderr, "error: failed to retrieve the length of the audio data (%s)\n", ma_result_description(result));
        return false;
    }
    ma_uint64 source_frames = 0;
    if (ma_data_source_get_length_in_pcm_frames(decoder->pBackend, &source_frames) == MA_SUCCESS &&
        source_frames / kMaxFramesPerByte > source_bytes) {
        fprintf(stderr, "error: the audio data cannot hold its stated length (%llu frames in %llu bytes)\n",
                (unsigned long long)source_frames, (unsigned long long)source_bytes);
        return false;
    }

    sink.reserve(frame_count);
    for (;;) {
        float *room = sink.room(kBlockFrames);
        ma_uint64 frames_read = 0;
        result = ma_decoder_read_pcm_frames(decoder, room, kBlockFrames, &frames_read);
        sink.commit(kBlockFrames, size_t(frames_read));
        if (result == MA_AT_END || (result == MA_SUCCESS && frames_read == 0)) {
            break;
        }
        if (result != MA_SUCCESS) {
            fprintf(stderr, "error: failed to read the frames of the audio data (%s)\n", ma_result_description(result));
            return false;
        }
        if (sink.frames() > kMaxFrames) {
            fprintf(stderr, "error: the audio is longer than the engine can take (more than %llu frames)\n",
                    (unsigned long long)kMaxFrames);
            return false;
        }
    }
    return true;
}

// One link of a chained Ogg stream, read through `read_at` between two byte offsets.
struct byte_range {
    const byte_reader &read_at;
    uint64_t begin;
    uint64_t end;
    uint64_t pos;
};

ma_result range_read(ma_decoder *decoder, void *out, size_t size, size_t *n_read) {
    auto &range = *static_cast<byte_range *>(decoder->pUserData);
    *n_read = 0;
    if (range.pos >= range.end) {
        return MA_AT_END;
    }
    *n_read = range.read_at(range.pos, static_cast<unsigned char *>(out),
                            size_t(std::min<uint64_t>(size, range.end - range.pos)));
    range.pos += *n_read;
    return *n_read == 0 ? MA_AT_END : MA_SUCCESS;
}

// Seeks within the link; a target outside it stops at its nearer end.
ma_result range_seek(ma_decoder *decoder, ma_int64 offset, ma_seek_origin origin) {
    auto &range = *static_cast<byte_range *>(decoder->pUserData);
    const int64_t base = origin == ma_seek_origin_start ? int64_t(range.begin)
                         : origin == ma_seek_origin_end ? int64_t(range.end)
                                                        : int64_t(range.pos);
    range.pos = uint64_t(std::clamp<int64_t>(base + offset, int64_t(range.begin), int64_t(range.end)));
    return MA_SUCCESS;
}

// Decodes every link of a chained Ogg stream, one after the other.
bool append_links(const byte_reader &read_at, const std::vector<uint64_t> &links, uint64_t size,
                  const ma_decoder_config &config, sample_sink &sink) {
    ma_decoder_config link_config = config;
    link_config.encodingFormat = ma_encoding_format_vorbis;
    for (size_t i = 0; i < links.size(); ++i) {
        byte_range range{read_at, links[i], i + 1 < links.size() ? links[i + 1] : size, links[i]};
        ma_decoder decoder{};
        if (ma_decoder_init(range_read, range_seek, &range, &link_config, &decoder) != MA_SUCCESS) {
            fprintf(stderr, "error: link %zu of the chained Ogg stream (at byte %llu) cannot be decoded\n", i + 1,
                    (unsigned long long)links[i]);
            return false;
        }
        const lv::Handle<ma_decoder, ma_decoder_uninit> opened(&decoder);
        if (!append_decoded(&decoder, sink, range.end - range.begin)) {
            return false;
        }
    }
    return true;
}

byte_reader memory_reader(const std::vector<unsigned char> &data) {
    return [&data](uint64_t offset, unsigned char *buffer, size_t size) -> size_t {
        if (offset >= data.size()) {
            return 0;
        }
        const size_t n = size_t(std::min<uint64_t>(size, data.size() - offset));
        memcpy(buffer, data.data() + offset, n);
        return n;
    };
}

byte_reader file_reader(int fd) {
    return [fd](uint64_t offset, unsigned char *buffer, size_t size) -> size_t {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(fd, buffer + done, size - done, off_t(offset + done));
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        return done;
    };
}

void clear_outputs(sample_sink &sink) {
    sink.mono.clear();
    if (sink.stereo) {
        sink.channels.assign(2, {});
    }
}

}  // namespace

bool read_audio_data(const std::string &fname, std::vector<float> &pcmf32, std::vector<std::vector<float>> &pcmf32s,
                     bool stereo) {
    const char *step = "read_audio_data";
    const ma_decoder_config config = ma_decoder_config_init(ma_format_f32, stereo ? 2 : 1, kSampleRate);

    std::vector<unsigned char> stream_data;  // must outlive the decoder reading from it
    lv::Handle<FILE, fclose> file;           // a regular file, read for the chained-Ogg check
    uint64_t source_bytes = 0;
    const bool from_stdin = fname == "-";

    if (from_stdin) {
        stream_data = read_all(stdin);
        source_bytes = stream_data.size();
    } else {
        diag_info("%s: reading audio data from '%s' ...\n", step, fname.c_str());
        if (miniaudio_skipped()) {
            fprintf(stderr, "%s: skipping miniaudio\n", step);
            fprintf(stderr, "%s: failed to read audio data\n", step);
            return false;
        }
        diag_info("%s: trying to decode with miniaudio\n", step);
        if (is_device(fname)) {
            fprintf(stderr, "%s: '%s' is a device, not an audio file\n", step, fname.c_str());
            fprintf(stderr, "%s: failed to read audio data\n", step);
            return false;
        }
        if (is_stream(fname)) {
            const lv::Handle<FILE, fclose> in{fopen(fname.c_str(), "rb")};
            if (!in) {
                fprintf(stderr, "%s: failed to read audio data\n", step);
                return false;
            }
            stream_data = read_all(in.get());
            source_bytes = stream_data.size();
        } else {
            source_bytes = file_size(fname);
            file.reset(fopen(fname.c_str(), "rbe"));
        }
    }

    const bool in_memory = from_stdin || !file;
    const byte_reader read_at = in_memory ? memory_reader(stream_data) : file_reader(fileno(file.get()));
    const std::vector<uint64_t> links = ogg_link_offsets(read_at);

    sample_sink sink{pcmf32, pcmf32s, stereo, {}};
    clear_outputs(sink);
    if (links.size() > 1) {
        if (from_stdin) {
            diag_info("%s: read %zu bytes from stdin\n", step, stream_data.size());
        }
        diag_info("%s: chained Ogg stream of %zu links\n", step, links.size());
        return append_links(read_at, links, source_bytes, config, sink);
    }

    ma_decoder decoder{};
    ma_result result = in_memory ? ma_decoder_init_memory(stream_data.data(), stream_data.size(), &config, &decoder)
                                 : ma_decoder_init_file(fname.c_str(), &config, &decoder);
    if (result != MA_SUCCESS) {
        if (from_stdin) {
            fprintf(stderr, "%s: failed to open audio data from stdin (%s)\n", step, ma_result_description(result));
        } else {
            fprintf(stderr, "%s: failed to read audio data\n", step);
        }
        return false;
    }
    // Uninitialises the decoder on every path from here on.
    const lv::Handle<ma_decoder, ma_decoder_uninit> opened(&decoder);
    if (from_stdin) {
        diag_info("%s: read %zu bytes from stdin\n", step, stream_data.size());
    }
    return append_decoded(&decoder, sink, source_bytes);
}
