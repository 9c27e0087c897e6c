#include "release_notes.h"

#include <libxml/HTMLparser.h>

#include <cstring>
#include <memory>

namespace lv::updates {
namespace {

struct DocumentDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool is_one_of(const char *name, std::initializer_list<const char *> names) {
    for (const char *candidate : names)
        if (std::strcmp(name, candidate) == 0) return true;
    return false;
}

bool trim_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && trim_space(text[first])) ++first;
    while (last > first && trim_space(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

// Collects text the way a browser lays it out in lines: white space runs become one space,
// block elements start new lines and paragraphs leave a blank line between them.
class TextWriter {
public:
    void text(const char *content, bool preformatted) {
        for (const char *c = content; *c; ++c) {
            if (!preformatted && trim_space(*c)) {
                space_ = true;
                continue;
            }
            if (*c == '\n') {
                out_ += '\n';
                space_ = false;
                continue;
            }
            flush();
            if (space_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
            space_ = false;
            out_ += *c;
        }
    }
    // Asks for `lines` line ends (1 a new line, 2 a blank line) before the next text.
    void line_break(int lines) {
        if (lines > breaks_) breaks_ = lines;
        space_ = false;
    }
    void hard_break() {
        out_ += '\n';
        breaks_ = 0;
        space_ = false;
    }
    void prefix(const std::string &marker) {
        flush();
        out_ += marker;
        space_ = false;
    }
    std::string result() const { return trimmed(out_); }

private:
    void flush() {
        if (out_.empty()) {
            breaks_ = 0;
            return;
        }
        int present = 0;
        for (size_t i = out_.size(); i > 0 && out_[i - 1] == '\n' && present < 2; --i) ++present;
        for (; present < breaks_; ++present) out_ += '\n';
        breaks_ = 0;
    }

    std::string out_;
    int breaks_ = 0;
    bool space_ = false;
};

void write_children(const xmlNode *node, TextWriter &writer, bool preformatted);

void write_node(const xmlNode *node, TextWriter &writer, bool preformatted) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content) writer.text(reinterpret_cast<const char *>(node->content), preformatted);
        return;
    }
    if (node->type != XML_ELEMENT_NODE) return;
    const char *name = reinterpret_cast<const char *>(node->name);
    if (is_one_of(name, {"head", "script", "style", "template", "noscript"})) return;
    if (std::strcmp(name, "br") == 0) return writer.hard_break();
    bool paragraph = is_one_of(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "pre",
                                      "blockquote", "table", "hr", "figure"});
    bool line = paragraph || is_one_of(name, {"div", "li", "tr", "dt", "dd", "section", "article",
                                              "header", "footer", "main", "nav", "aside", "address"});
    if (line) writer.line_break(paragraph ? 2 : 1);
    if (std::strcmp(name, "li") == 0) {
        const xmlNode *list = node->parent;
        if (list && list->name && std::strcmp(reinterpret_cast<const char *>(list->name), "ol") == 0) {
            int number = 1;
            for (const xmlNode *before = node->prev; before; before = before->prev)
                if (before->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(before->name), "li") == 0)
                    ++number;
            writer.prefix(std::to_string(number) + ". ");
        } else {
            writer.prefix("• ");
        }
    } else if (is_one_of(name, {"td", "th"}) && node->prev) {
        writer.text(" ", false);
    }
    write_children(node, writer, preformatted || std::strcmp(name, "pre") == 0);
    if (line) writer.line_break(paragraph ? 2 : 1);
}

void write_children(const xmlNode *node, TextWriter &writer, bool preformatted) {
    for (const xmlNode *child = node->children; child; child = child->next) write_node(child, writer, preformatted);
}

// Whether the text holds something that reads as a tag ("<b>", "</p>", "<!--") or an entity.
bool looks_like_html(std::string_view notes) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        if (notes[i] == '<') {
            size_t next = notes[i + 1] == '/' ? i + 2 : i + 1;
            if ((next < notes.size() && letter(notes[next])) || notes.substr(i, 4) == "<!--") return true;
        } else if (notes[i] == '&') {
            size_t end = notes.find(';', i);
            if (end == std::string_view::npos || end - i > 10 || end == i + 1) continue;
            std::string_view name = notes.substr(i + 1, end - i - 1);
            bool entity = true;
            for (char c : name.substr(name[0] == '#' ? 1 : 0))
                entity = entity && (letter(c) || (c >= '0' && c <= '9'));
            if (entity && name != "#") return true;
        }
    }
    return false;
}

}  // namespace

std::string release_notes_text(std::string_view notes, bool plain_text) {
    if (plain_text || !looks_like_html(notes)) return trimmed(notes);
    if (notes.size() > (16u << 20)) return {};
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentDeleter> doc(
        htmlReadMemory(notes.data(), static_cast<int>(notes.size()), "notes.html", "UTF-8", options));
    if (!doc) return trimmed(notes);
    TextWriter writer;
    for (const xmlNode *node = doc->children; node; node = node->next) write_node(node, writer, false);
    return writer.result();
}

}  // namespace lv::updates
