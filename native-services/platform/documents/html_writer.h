// Writes the rich-text model as a complete HTML document in UTF-8 with inline styles: lists as
// <ul>/<ol>, tables as <table>, notes numbered at the end; hidden text is left out. Each picture
// appears as <img src="file:///NAME">, NAME percent-encoded like a URL path, for the caller to
// replace by the picture itself: the page tells where each such src value lies.
#pragma once

#include "rich_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lv::rich {

struct HtmlImage {
    std::size_t offset = 0;  // of the src attribute's value in the page
    std::size_t length = 0;
    int attachment = -1;  // index into Document::attachments
};

struct HtmlPage {
    std::string html;
    std::vector<HtmlImage> images;  // in the order of the page
};

HtmlPage write_html(const Document &document);

// Whether a link target may become a link in a page: a web, mail or telephone address, or a
// place in the same page. Anything a browser would run or open otherwise (javascript:, data:,
// file:, ...) stays plain text.
bool is_web_link(const std::string &target);

}  // namespace lv::rich
