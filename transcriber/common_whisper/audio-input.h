// Audio input: a file path, or "-" for standard input, decoded to 16 kHz float samples.
#pragma once

#include <string>
#include <vector>

// Decodes `fname` into `pcmf32` (mono, 16 kHz). With `stereo`, `pcmf32` holds the sum of the
// two channels and `pcmf32s` exactly two vectors (left, right). Messages go to standard error.
bool read_audio_data(const std::string &fname, std::vector<float> &pcmf32, std::vector<std::vector<float>> &pcmf32s,
                     bool stereo);
