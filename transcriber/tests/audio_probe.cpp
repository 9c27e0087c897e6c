// Decodes one input with read_audio_data and prints what came out, for the audio tests:
//   audio_probe [--stereo] INPUT
// prints "ok samples=N channels=C mono_mean=M left_mean=L right_mean=R rms_seconds=A,B,..."
// (the mono samples' RMS level in each whole second) or "failed".
#include "audio-input.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

static double mean(const std::vector<float> &v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

static std::string rms_per_second(const std::vector<float> &v) {
    std::string text;
    for (size_t start = 0; start + 16000 <= v.size(); start += 16000) {
        double sum = 0.0;
        for (size_t i = start; i < start + 16000; i++) {
            sum += double(v[i]) * v[i];
        }
        char value[32];
        snprintf(value, sizeof(value), "%s%.3f", text.empty() ? "" : ",", std::sqrt(sum / 16000));
        text += value;
    }
    return text;
}

int main(int argc, char **argv) {
    bool stereo = argc > 2 && strcmp(argv[1], "--stereo") == 0;
    if (argc < 2 || (stereo && argc < 3)) {
        fprintf(stderr, "usage: audio_probe [--stereo] INPUT\n");
        return 2;
    }
    std::vector<float> mono;
    std::vector<std::vector<float>> channels;
    if (!read_audio_data(argv[stereo ? 2 : 1], mono, channels, stereo)) {
        printf("failed\n");
        return 1;
    }
    printf("ok samples=%zu channels=%zu mono_mean=%.6f left_mean=%.6f right_mean=%.6f rms_seconds=%s\n", mono.size(),
           channels.size(), mean(mono), channels.size() > 0 ? mean(channels[0]) : 0.0,
           channels.size() > 1 ? mean(channels[1]) : 0.0, rms_per_second(mono).c_str());
    for (const auto &c : channels) {
        if (c.size() != mono.size()) {
            printf("channel length mismatch\n");
            return 1;
        }
    }
    return 0;
}
