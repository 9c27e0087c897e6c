// Owned libheif objects, for the HEIF decoder and the HEIC encoder.
#pragma once

#include <handle.h>

#include <libheif/heif.h>

namespace lv {

using HeifContext = Handle<heif_context, heif_context_free>;
using HeifImageHandle = Handle<heif_image_handle, heif_image_handle_release>;
using HeifImage = Handle<heif_image, heif_image_release>;
using HeifDecodingOptions = Handle<heif_decoding_options, heif_decoding_options_free>;
using HeifEncoder = Handle<heif_encoder, heif_encoder_release>;
using HeifEncodingOptions = Handle<heif_encoding_options, heif_encoding_options_free>;
using HeifNclxProfile = Handle<heif_color_profile_nclx, heif_nclx_color_profile_free>;

}  // namespace lv
