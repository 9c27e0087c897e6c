// Face detection over a decoded image.
#pragma once

#include "common/leptonica_handles.h"
#include "common/platform_error.h"
#include "normalized_rect.h"

#include <vector>

namespace lv {

// Frontal faces, the most certain first, as normalised bottom-left rectangles clipped to the
// image; false with the reason in `error` when detection could not run.
bool perform_face_request(PIX *image, std::vector<NormalizedRect> &faces, PlatformError *error);

}  // namespace lv
