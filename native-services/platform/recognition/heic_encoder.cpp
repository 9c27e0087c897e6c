#include "heic_encoder.h"

#include "decoding/heif_handles.h"
#include "heic_planes.h"

#include <replaced_file.h>

#include <mutex>

namespace lv {
namespace {

// Loads libheif's codec plugins once; the library stays initialised for the process's life.
void initialise_libheif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// The decoded pixels are sRGB: label them so, coded with BT.601 coefficients at full range (as
// heic_planes.h converts them).
HeifNclxProfile srgb_profile() {
    HeifNclxProfile nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return nullptr;
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    return nclx;
}

heif_error write_to_file(heif_context *, const void *data, std::size_t size, void *file) {
    if (static_cast<desktop::ReplacedFile *>(file)->write(data, size))
        return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file could not be written"};
}

bool ok(heif_error error) { return error.code == heif_error_Ok; }

}  // namespace

bool heic_encoder_available() {
    initialise_libheif();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

bool write_heic_file(PIX *pix, int quality, const char *path) {
    if (!pix || (pixGetDepth(pix) != 32 && pixGetDepth(pix) != 8) || pixGetColormap(pix)) return false;
    initialise_libheif();
    HeifContext context(heif_context_alloc());
    if (!context) return false;
    heif_encoder *raw_encoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder))) return false;
    HeifEncoder encoder(raw_encoder);
    if (!ok(heif_encoder_set_lossy_quality(encoder.get(), quality))) return false;

    // The destination first: a folder that cannot be written fails before the costly encode.
    desktop::ReplacedFile file(path);
    if (!file.is_open()) return false;

    HeifImage image = heif_planes_of(pix);
    HeifEncodingOptions options(heif_encoding_options_alloc());
    HeifNclxProfile nclx = srgb_profile();
    if (!image || !options || !nclx) return false;
    // The planes' own profile, and the same for the file: libheif converts nothing.
    if (!ok(heif_image_set_nclx_color_profile(image.get(), nclx.get()))) return false;
    options->save_alpha_channel = 1;
    options->output_nclx_profile = nclx.get();
    options->image_orientation = heif_orientation_normal;
    if (!ok(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), nullptr))) return false;

    heif_writer writer{1, write_to_file};
    if (!ok(heif_context_write(context.get(), &writer, &file))) return false;
    return file.commit();
}

}  // namespace lv
