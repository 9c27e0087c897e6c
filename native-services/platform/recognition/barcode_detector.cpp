#include "barcode_detector.h"

#include "common/utf8_text.h"
#include "gray_plane.h"

#include <algorithm>
#include <cstdint>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace lv {
namespace {

// The code's text. The detector calls a payload binary when it holds control characters (a tab,
// U+0001, NUL): such bytes are still text when they are valid UTF-8, and are given as they are.
// Bytes that are no UTF-8 text carry no text payload.
std::optional<std::string> payload_text(const ZXing::Result &result) {
    if (result.contentType() != ZXing::ContentType::Binary) return result.text();
    const ZXing::ByteArray &bytes = result.bytes();
    if (!is_utf8(bytes.data(), bytes.size())) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

ZXing::Results read_codes(const GrayPlane &plane) {
    const ZXing::ImageView view(plane.pixels.data(), plane.width, plane.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    hints.setMaxNumberOfSymbols(255);
    return ZXing::ReadBarcodes(view, hints);
}

bool any_valid(const ZXing::Results &results) {
    return std::any_of(results.begin(), results.end(), [](const ZXing::Result &result) { return result.isValid(); });
}

}  // namespace

bool perform_qr_request(PIX *image, std::vector<BarcodeObservation> &observations) {
    observations.clear();
    GrayPlane plane = gray_plane(image);
    ZXing::Results results = read_codes(plane);
    if (!any_valid(results)) {
        // Codes printed light on dark (inverted): the detector looks for dark modules only.
        for (std::uint8_t &pixel : plane.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
        results = read_codes(plane);
    }
    for (const ZXing::Result &result : results) {
        if (!result.isValid()) continue;
        BarcodeObservation observation;
        observation.payload_string = payload_text(result);
        observations.push_back(std::move(observation));
    }
    return true;
}

}  // namespace lv
