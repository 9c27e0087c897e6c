// Times read_audio_data on one input: bench_read_audio INPUT [REPEATS]
// Prints "samples=N best_ms=T" (the best of the repeats).
#include "audio-input.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_read_audio INPUT [REPEATS]\n");
        return 2;
    }
    // With REPEATS 0 the loop never runs and the output is samples=0 with best_ms still 1e300.
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;
    double best_ms = 1e300;
    size_t samples = 0;
    for (int i = 0; i < repeats; i++) {
        // Fresh vectors on each repeat mean every timed read starts from empty buffers, with
        // growing them included in the time.
        std::vector<float> pcm;
        std::vector<std::vector<float>> channels;
        const auto start = std::chrono::steady_clock::now();
        // The first failed read ends the program with status 1.
        if (!read_audio_data(argv[1], pcm, channels, false)) {
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best_ms = ms < best_ms ? ms : best_ms;
        // Only the mono pcm size is reported.
        samples = pcm.size();
    }
    printf("samples=%zu best_ms=%.1f\n", samples, best_ms);
    return 0;
}
