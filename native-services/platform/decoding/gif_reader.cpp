/*
 * Decodes the first frame of a GIF with giflib into a 32 bpp RGBA Leptonica image the size of the
 * logical screen. giflib pulls the bytes from memory through read_memory and a MemoryInput cursor.
 * decode_gif walks the records before the first image descriptor and keeps the transparent index
 * from the last graphic control extension it meets. It then places the frame at its offset; pixels
 * the frame does not cover, and transparent ones, stay zero. Later frames are never read.
 */
#include "gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace lv {
namespace {

struct MemoryInput {
    const std::uint8_t *bytes;
    std::size_t count;
    std::size_t offset = 0;
};

// Copies at most what is left of the buffer. Near the end it returns fewer bytes than wanted, and
// 0 once the buffer is used up.
int read_memory(GifFileType *gif, GifByteType *out, int wanted) {
    auto *input = static_cast<MemoryInput *>(gif->UserData);
    const std::size_t length = std::min(static_cast<std::size_t>(wanted), input->count - input->offset);
    std::memcpy(out, input->bytes + input->offset, length);
    input->offset += length;
    return static_cast<int>(length);
}

void close_gif(GifFileType *gif) {
    int ignored = 0;
    // The close status is not used; the handle is only released.
    DGifCloseFile(gif, &ignored);
}
using GifFile = Handle<GifFileType, close_gif>;

// The transparent colour index a graphic control extension names, or -1.
int read_extension(GifFileType *gif, bool &failed) {
    int code = 0;
    GifByteType *block = nullptr;
    int transparent = -1;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        failed = true;
        return -1;
    }
    // block[0] is the sub-block's length, and a graphic control block needs 4 bytes. Bit 0 of its
    // flags byte marks a transparent colour, whose index is block[4]. The loop below skips the
    // rest of the sub-blocks until giflib hands back null.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
            failed = true;
            return -1;
        }
    }
    return transparent;
}

// The rows of a frame in the order the file stores them: interlaced frames come in four passes.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // For height 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
    return rows;
}

}  // namespace

bool looks_like_gif(const std::uint8_t *bytes, std::size_t count) {
    return count >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

PixPtr decode_gif(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    MemoryInput input{bytes, count};
    int error = 0;
    GifFile gif(DGifOpen(&input, read_memory, &error));
    if (!gif) return nullptr;
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return nullptr;
        // A file that ends before any image descriptor has nothing to show.
        if (record == TERMINATE_RECORD_TYPE) return nullptr;  // no frame at all
        if (record == EXTENSION_RECORD_TYPE) {
            bool failed = false;
            const int named = read_extension(gif.get(), failed);
            if (failed) return nullptr;
            if (named >= 0) transparent = named;
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return nullptr;
    const GifImageDesc &frame = gif->Image;
    // The frame's local colour table takes precedence over the global one.
    const ColorMapObject *colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors || frame.Width <= 0 || frame.Height <= 0) return nullptr;
    // A screen of no size is taken from the frame, as viewers do.
    const int width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const int height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    // Both sizes are checked: the image takes the screen's size, and the line buffer takes the
    // frame's width.
    if (!budget.admits(width, height) || !budget.admits(frame.Width, frame.Height)) return nullptr;

    PixPtr pix(pixCreate(width, height, 32));  // all clear: what the frame leaves uncovered
    if (!pix) return nullptr;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    l_uint32 *data = pixGetData(pix.get());
    const std::size_t words_per_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
    for (const int row : row_order(frame.Height, frame.Interlace)) {
        // Every line is read even when it is dropped below, because the decoder must advance
        // through the frame's data.
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return nullptr;
        const int y = frame.Top + row;
        if (y >= height) continue;
        l_uint32 *out = data + static_cast<std::size_t>(y) * words_per_line;
        for (int x = 0; x < frame.Width && frame.Left + x < width; ++x) {
            const int index = line[static_cast<std::size_t>(x)];
            if (index == transparent) continue;
            // An index past the colour table paints opaque black.
            const GifColorType colour = index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
            out[frame.Left + x] = (l_uint32{colour.Red} << L_RED_SHIFT) | (l_uint32{colour.Green} << L_GREEN_SHIFT) |
                                  (l_uint32{colour.Blue} << L_BLUE_SHIFT) | 0xff;
        }
    }
    // Four samples, so the zero alpha of uncovered and transparent pixels is kept.
    pixSetSpp(pix.get(), 4);
    return pix;
}

}  // namespace lv
