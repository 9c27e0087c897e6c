// lv_rtfd_to_html: an RTFD document as one self-contained HTML file, its pictures embedded as
// PNG data URIs in place of the file references the HTML writer gave them.
#include "lumivane_image.h"

#include "c_boundary.h"
#include "common/owned_memory.h"
#include "documents/html_writer.h"
#include "documents/png_attachment.h"
#include "documents/rtfd_reader.h"
#include "replaced_file.h"

#include <glib.h>

#include <map>
#include <string>

namespace {

std::string base64(const std::vector<std::uint8_t> &bytes) {
    const lv::GMemory<gchar> text(g_base64_encode(bytes.data(), bytes.size()));
    return text ? std::string(text.get()) : std::string();
}

int32_t convert_rtfd(const char *rtfd_path, const char *output_path) {
    if (!rtfd_path || !output_path) return 0;
    const std::optional<lv::rich::Document> document = lv::rich::read_rtfd(rtfd_path);
    if (!document) return 0;
    const lv::rich::HtmlPage page = lv::rich::write_html(*document);
    // Only the src values of the pictures the writer placed are replaced; the text between them
    // is the document's and is never searched. A picture shown twice is embedded twice.
    std::map<int, std::string> data_uris;
    std::string html;
    std::size_t copied = 0;
    for (const lv::rich::HtmlImage &image : page.images) {
        auto [uri, added] = data_uris.try_emplace(image.attachment);
        if (added) {
            const std::optional<lv::rich::PngImage> png = lv::rich::attachment_png(
                document->attachments.at(static_cast<std::size_t>(image.attachment)));
            if (!png) return 0;  // one picture that cannot become PNG fails the whole document
            uri->second = "data:image/png;base64," + base64(png->bytes);
        }
        html.append(page.html, copied, image.offset - copied);
        html += uri->second;
        copied = image.offset + image.length;
    }
    html.append(page.html, copied, std::string::npos);
    return lv::desktop::replace_file(output_path, html.data(), html.size()) ? 1 : 0;
}

}  // namespace

extern "C" int32_t lv_rtfd_to_html(const char *rtfd_path, const char *output_path) {
    return lv::desktop::c_boundary(0, [&] { return convert_rtfd(rtfd_path, output_path); });
}
