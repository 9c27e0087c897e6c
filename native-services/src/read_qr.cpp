// lv_read_qr: the payloads of every QR code in an image as a JSON result text.
#include "lumivane_image.h"

#include "image_bytes.h"
#include "json_text.h"
#include "recognition/barcode_detector.h"

#include "c_boundary.h"

namespace {

constexpr const char *qr_failure = "Não foi possível conferir os QR codes da imagem.";

char *read_codes(const void *bytes, std::int32_t byte_count) {
    std::vector<lv::BarcodeObservation> observations;
    lv::PixPtr image = lv::decode_caller_image(bytes, byte_count);
    if (!image || !lv::perform_qr_request(image.get(), observations)) return lv::error_result_text(qr_failure);
    lv::JsonText json;
    json.begin_object().key("Codigos").begin_array();
    for (const lv::BarcodeObservation &observation : observations) {
        if (observation.payload_string) json.string(*observation.payload_string);
    }
    return json.end_array().end_object().result_text();
}

}  // namespace

extern "C" char *lv_read_qr(const void *bytes, std::int32_t byte_count) {
    return lv::desktop::c_boundary_or([&] { return read_codes(bytes, byte_count); },
                                      []() noexcept { return lv::error_result_text(qr_failure); });
}
