/*
 * Draws a Windows metafile into PNG bytes in memory through libwmf's gd device.
 * windows_metafile_png holds a process-wide mutex while it creates the libwmf API, scans the
 * metafile for its frame and picks a pixel size. It then points the device at an in-memory stream
 * and plays the metafile into it. MemoryStream owns that stream and its buffer, so each early
 * return releases them.
 */
#include "metafile_picture.h"

#include <handle.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lv::rich {
namespace {

constexpr unsigned max_side = 4096;

void destroy_api(wmfAPI *api) { wmf_api_destroy(api); }
using WmfApi = Handle<wmfAPI, destroy_api>;

// A stream writing into memory the C library grows; both are released on every path.
struct MemoryStream {
    // buffer and size are declared before file, so they are initialized before open_memstream
    // takes their addresses.
    char *buffer = nullptr;
    std::size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);
    MemoryStream() = default;
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    ~MemoryStream() {
        if (file) std::fclose(file);
        std::free(buffer);
    }
    // Flushes the bytes into `buffer` and `size`.
    bool close() {
        // After fclose, the C library has stored the final buffer pointer and size. file is
        // cleared so the destructor does not close it again; the destructor still frees the
        // buffer.
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        return closed;
    }
};

// libwmf's font and drawing state belongs to the process: one metafile is drawn at a time.
std::mutex drawing;

}  // namespace

std::optional<PngImage> windows_metafile_png(const std::uint8_t *bytes, std::size_t count, int width, int height) {
    // count must fit the long that wmf_mem_open takes, even where long has 32 bits.
    if (!bytes || count == 0 || count > 0x7fffffff) return std::nullopt;
    const std::lock_guard<std::mutex> lock(drawing);
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    // Its messages would go to the host's standard error: none are wanted.
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI *raw = nullptr;
    const wmf_error_t created = wmf_api_create(&raw, flags, &options);
    const WmfApi api(raw);
    if (created != wmf_E_None || !api) return std::nullopt;
    wmf_gd_t *device = WMF_GD_GetData(api.get());
    // The gd device may lack PNG support, and then nothing can be drawn.
    if (!(device->flags & WMF_GD_SUPPORTS_PNG)) return std::nullopt;
    if (wmf_mem_open(api.get(), const_cast<unsigned char *>(bytes), static_cast<long>(count)) != wmf_E_None)
        return std::nullopt;
    wmfD_Rect frame;
    if (wmf_scan(api.get(), 0, &frame) != wmf_E_None) return std::nullopt;
    unsigned int pixels_wide = width > 0 ? static_cast<unsigned>(width) : 0;
    unsigned int pixels_high = height > 0 ? static_cast<unsigned>(height) : 0;
    if (!pixels_wide || !pixels_high) {
        // When either side is missing, both come from the metafile's own size at 96 pixels per
        // inch.
        if (wmf_display_size(api.get(), &pixels_wide, &pixels_high, 96, 96) != wmf_E_None) return std::nullopt;
    }
    if (!pixels_wide || !pixels_high) return std::nullopt;
    // Keeps the aspect ratio using 64-bit arithmetic: 8000 x 2000 becomes 4096 x 1024. 10000 x 1
    // becomes 4096 x 1, because max keeps a side from reaching 0.
    const unsigned long long longest = std::max(pixels_wide, pixels_high);
    if (longest > max_side) {
        pixels_wide = static_cast<unsigned>(std::max(1ULL, pixels_wide * max_side / longest));
        pixels_high = static_cast<unsigned>(std::max(1ULL, pixels_high * max_side / longest));
    }

    MemoryStream stream;
    if (!stream.file) return std::nullopt;
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_FILE;
    device->file = stream.file;
    device->width = pixels_wide;
    device->height = pixels_high;
    device->bbox = frame;
    const wmf_error_t played = wmf_play(api.get(), 0, &frame);
    wmf_mem_close(api.get());
    // The stream is closed first so that size is final; fewer than 8 bytes cannot hold a PNG
    // signature.
    if (!stream.close() || played != wmf_E_None || stream.size < 8) return std::nullopt;
    PngImage png;
    png.bytes.assign(stream.buffer, stream.buffer + stream.size);
    png.width = static_cast<int>(pixels_wide);
    png.height = static_cast<int>(pixels_high);
    return png;
}

}  // namespace lv::rich
