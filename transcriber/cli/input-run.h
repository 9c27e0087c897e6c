// One input's turn of the driver: decode the audio, run the engine with the live printer
// installed, and write the requested transcript files.
#pragma once

#include "whisper-params.h"
#include "whisper.h"

#include <string>

enum class input_outcome {
    ok,             // transcribed, every requested file written
    failed,         // audio unreadable or an output not written: counted, the run goes on
    engine_failed,  // the engine failed: the run stops
};

// `output_base`: the -of value paired with this input, or empty. May change the record's
// language, translation and progress fields, for this input and the ones after it.
input_outcome transcribe_input(whisper_context *ctx, whisper_params &params, const std::string &input,
                               const std::string &output_base, const char *program);
