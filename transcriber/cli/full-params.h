// The engine's decoding parameters for one input, derived from the command line.
#pragma once

#include "whisper-params.h"
#include "whisper.h"

#include <cstddef>

// Starts from the engine's greedy defaults and sets exactly the fields the command line
// controls. `grammar_wanted`: a grammar and a start-rule name were given (selects beam
// search whether or not the rule exists). Callbacks and grammar rules are left to the caller.
whisper_full_params whisper_build_full_params(const whisper_params &params, bool grammar_wanted);

// Fits the decoding window to one input of `n_samples` samples: a duration that reaches
// past the end becomes "to the end". Returns how many of `processors` parallel parts the
// input can take: each part gets at least a second of audio after the offset.
int whisper_fit_to_input(whisper_full_params &wparams, size_t n_samples, int processors);

// The engine's alignment-heads preset for a -dtw model name; false when there is none.
bool whisper_dtw_preset(const std::string &name, whisper_alignment_heads_preset &preset);
