#include "release_notes.h"

#include "handle.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace lv::updates {
namespace {

using ParserContext = lv::Handle<htmlParserCtxt, htmlFreeParserCtxt>;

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

// The notes are read as a stream of parser events, never as a tree: memory stays within a few
// times the text, and every element costs the same whatever its position.
struct OpenElement {
    std::string name;
    bool skipped = false;       // inside content that is not shown (head, script, ...)
    bool line = false;          // starts and ends a line
    bool paragraph = false;     // starts and ends a paragraph
    bool has_children = false;  // a child (text or node) was seen so far
    int list_items = 0;         // li children seen so far
};

struct NotesReader {
    htmlParserCtxt *context = nullptr;
    TextWriter writer;
    std::vector<OpenElement> open;
    int preformatted = 0;  // pre elements open
    bool failed = false;   // memory ran out

    bool skipped() const { return !open.empty() && open.back().skipped; }
    // Notes the start of a child of the innermost open element; whether it had one before.
    bool child_started() {
        if (open.empty()) return false;
        return std::exchange(open.back().has_children, true);
    }
};

template <typename Work>
void guarded(void *user, Work work) {
    auto &reader = *static_cast<NotesReader *>(user);
    try {
        work(reader);
    } catch (const std::bad_alloc &) {
        reader.failed = true;
        xmlStopParser(reader.context);
    }
}

void element_started(void *user, const xmlChar *raw_name, const xmlChar **) {
    guarded(user, [&](NotesReader &reader) {
        const char *name = reinterpret_cast<const char *>(raw_name);
        bool had_sibling = reader.child_started();
        bool list_item = std::strcmp(name, "li") == 0;
        int number = list_item && !reader.open.empty() ? ++reader.open.back().list_items : 0;
        bool in_ordered_list = !reader.open.empty() && reader.open.back().name == "ol";
        OpenElement element{name};
        element.skipped = reader.skipped() || is_one_of(name, {"head", "script", "style", "template", "noscript"});
        if (!element.skipped && std::strcmp(name, "br") == 0) {
            reader.writer.hard_break();
        } else if (!element.skipped) {
            element.paragraph = is_one_of(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl", "pre",
                                                 "blockquote", "table", "hr", "figure"});
            element.line = element.paragraph ||
                           is_one_of(name, {"div", "li", "tr", "dt", "dd", "section", "article", "header", "footer",
                                            "main", "nav", "aside", "address"});
            if (element.line) reader.writer.line_break(element.paragraph ? 2 : 1);
            if (list_item) reader.writer.prefix(in_ordered_list ? std::to_string(number) + ". " : "• ");
            else if (is_one_of(name, {"td", "th"}) && had_sibling) reader.writer.text(" ", false);
            if (std::strcmp(name, "pre") == 0) ++reader.preformatted;
        }
        reader.open.push_back(std::move(element));
    });
}

void element_ended(void *user, const xmlChar *) {
    guarded(user, [&](NotesReader &reader) {
        if (reader.open.empty()) return;
        OpenElement element = std::move(reader.open.back());
        reader.open.pop_back();
        if (element.skipped) return;
        if (element.name == "pre") --reader.preformatted;
        if (element.line) reader.writer.line_break(element.paragraph ? 2 : 1);
    });
}

void text_read(void *user, const xmlChar *text, int length) {
    guarded(user, [&](NotesReader &reader) {
        reader.child_started();
        if (reader.skipped()) return;
        std::string piece(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
        reader.writer.text(piece.c_str(), reader.preformatted > 0);
    });
}

// Comments and processing instructions show nothing but are children all the same.
void comment_read(void *user, const xmlChar *) {
    guarded(user, [](NotesReader &reader) { reader.child_started(); });
}
void instruction_read(void *user, const xmlChar *, const xmlChar *) {
    guarded(user, [](NotesReader &reader) { reader.child_started(); });
}

void ignore_error(void *, xmlError *) {}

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
            for (char c : name.substr(name[0] == '#' ? 1 : 0)) entity = entity && (letter(c) || (c >= '0' && c <= '9'));
            if (entity && name != "#") return true;
        }
    }
    return false;
}

}  // namespace

std::string release_notes_text(std::string_view notes, bool plain_text) noexcept {
    try {
        if (plain_text || !looks_like_html(notes)) return trimmed(notes);
        if (notes.size() > (16u << 20)) return {};
        ParserContext context(htmlCreateMemoryParserCtxt(notes.data(), static_cast<int>(notes.size())));
        auto *handler = static_cast<htmlSAXHandler *>(xmlMalloc(sizeof(htmlSAXHandler)));
        if (!context || !handler) {
            xmlFree(handler);
            return trimmed(notes);
        }
        *handler = htmlSAXHandler{};
        handler->startElement = element_started;
        handler->endElement = element_ended;
        handler->characters = text_read;
        handler->cdataBlock = text_read;
        handler->comment = comment_read;
        handler->processingInstruction = instruction_read;
        handler->serror = ignore_error;
        handler->initialized = 1;  // a SAX1 handler: HTML element names come without namespaces
        xmlFree(context->sax);     // the context owns its handler and frees it with xmlFree
        context->sax = handler;
        NotesReader reader;
        reader.context = context.get();
        context->userData = &reader;
        htmlCtxtUseOptions(context.get(),
                           HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
        xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
        htmlParseDocument(context.get());
        if (context->myDoc) xmlFreeDoc(std::exchange(context->myDoc, nullptr));  // none is asked for
        if (reader.failed) return {};
        return reader.writer.result();
    } catch (const std::bad_alloc &) {
        return {};
    }
}

}  // namespace lv::updates
