// lv_read_text and lv_free_text: the text lines of an image as a JSON result text.
#include "lumivane_image.h"

#include "image_bytes.h"
#include "json_text.h"
#include "recognition/text_recognizer.h"

#include "c_boundary.h"

#include <cstdlib>

namespace {

constexpr const char *text_failure = "Não foi possível reconhecer o texto.";

void write_line(lv::JsonText &json, const lv::TextObservation &observation) {
    const lv::RecognizedText &best = observation.top_candidates.front();
    const lv::NormalizedRect &box = observation.bounding_box;
    json.begin_object().key("Texto").string(best.string).key("Confianca").number(lv::single_precision(best.confidence));
    json.key("Area").begin_object().key("X").number(box.x).key("Y").number(lv::top_down_y(box));
    json.key("Largura").number(box.width).key("Altura").number(box.height).end_object();
    json.end_object();
}

char *recognise(const void *bytes, std::int32_t byte_count) {
    lv::PlatformError error;
    std::vector<lv::TextObservation> observations;
    lv::PixPtr image = lv::decode_caller_image(bytes, byte_count, &error);
    const lv::TextRequest request{{"pt-BR", "en-US", "es-ES"}, true, 0.003f};
    lv::JsonText json;
    json.begin_object();
    if (!image || !lv::perform_text_request(image.get(), request, observations, &error)) {
        const std::string &description = error.localized_description;
        json.key("Erro").string(description.empty() ? text_failure : description);
    } else {
        json.key("Linhas").begin_array();
        for (const lv::TextObservation &observation : observations) {
            if (observation.top_candidates.empty() || observation.top_candidates.front().string.empty()) continue;
            write_line(json, observation);
        }
        json.end_array();
    }
    return json.end_object().result_text();
}

}  // namespace

// Out of memory or a recogniser fault: still a failure the host can show.
extern "C" char *lv_read_text(const void *bytes, std::int32_t byte_count) {
    return lv::desktop::c_boundary_or([&] { return recognise(bytes, byte_count); },
                                      []() noexcept { return lv::error_result_text(text_failure); });
}

extern "C" void lv_free_text(char *text) {
    lv::desktop::c_boundary([&] { std::free(text); });
}
