// The code pages an RTF document's bytes are written in: the document's (\ansicpg, \mac, \pc)
// and each font's (\fcharset, \cpg).
#pragma once

#include <iconv.h>

#include <map>
#include <string>

namespace lv::rich {

constexpr int utf8_code_page = 65001;

// The Windows code page of an RTF \fcharset, or 0 for the document's own.
int charset_code_page(int charset);

// Decodes byte strings to UTF-8. Each code page is opened once per document; an unknown one
// reads as Windows-1252, and a byte a code page does not map becomes U+FFFD.
class CodePages {
public:
    CodePages() = default;
    ~CodePages();
    CodePages(const CodePages &) = delete;
    CodePages &operator=(const CodePages &) = delete;

    void decode(int code_page, const std::string &bytes, std::string &out);

private:
    iconv_t converter(int code_page);
    std::map<int, iconv_t> converters_;
};

}  // namespace lv::rich
