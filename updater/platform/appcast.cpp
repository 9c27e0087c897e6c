#include "appcast.h"

#include "handle.h"
#include "version_compare.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace lv::updates {
namespace {

constexpr const char *sparkle_namespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

using ParserContext = lv::Handle<xmlParserCtxt, xmlFreeParserCtxt>;

// The item elements whose text is kept.
enum class Field { none, title, description, version, short_version, notes_link, channel };

struct FieldName {
    const char *name;
    bool sparkle;  // in the sparkle namespace, else in none
    Field field;
};
constexpr FieldName field_names[] = {
    {"title", false, Field::title},
    {"description", false, Field::description},
    {"version", true, Field::version},
    {"shortVersionString", true, Field::short_version},
    {"releaseNotesLink", true, Field::notes_link},
    {"channel", true, Field::channel},
};

struct Enclosure {
    std::string url, length, signature, version, short_version;
    std::optional<std::string> os;
};

// The state of one streamed read. Depth 1 is the root (rss), 2 a channel, 3 an item, 4 the
// item's own elements.
struct Reader {
    xmlParserCtxt *context = nullptr;
    int depth = 0;
    bool root_is_rss = false;
    bool in_channel = false;
    bool has_channel = false;
    bool in_item = false;
    bool refused = false;  // entities declared, or memory ran out
    Field field = Field::none;
    std::string text;        // the open field's text so far
    bool text_full = false;  // the notes reached their limit
    bool item_damaged = false;
    AppcastItem item;
    std::vector<Enclosure> enclosures;
    const std::function<void(AppcastItem &&)> *each = nullptr;

    void refuse() {
        refused = true;
        xmlStopParser(context);
    }
};

Reader &reader_of(void *user) { return *static_cast<Reader *>(user); }

bool is(const xmlChar *a, const char *b) { return a && std::strcmp(reinterpret_cast<const char *>(a), b) == 0; }

std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Runs a callback's work; memory running out stops the read instead of leaving through the
// parser as an exception.
template <typename Work>
void guarded(void *user, Work work) {
    Reader &reader = reader_of(user);
    try {
        work(reader);
    } catch (const std::bad_alloc &) {
        reader.refuse();
    }
}

// Attributes come as (local name, prefix, URI, value start, value end) per attribute.
std::optional<std::string> attribute(int count, const xmlChar **attributes, const char *name, const char *ns) {
    for (int i = 0; i < count; ++i) {
        const xmlChar **a = attributes + 5 * i;
        if (!is(a[0], name) || (ns ? !is(a[2], ns) : a[2] != nullptr)) continue;
        return std::string(reinterpret_cast<const char *>(a[3]), reinterpret_cast<const char *>(a[4]));
    }
    return std::nullopt;
}

void start_item_child(Reader &reader, const xmlChar *name, const xmlChar *uri, int count, const xmlChar **attributes) {
    bool sparkle = is(uri, sparkle_namespace);
    if (!uri && is(name, "enclosure")) {
        auto get = [&](const char *key, const char *ns = nullptr) {
            return attribute(count, attributes, key, ns).value_or("");
        };
        reader.enclosures.push_back({get("url"), get("length"), get("edSignature", sparkle_namespace),
                                     get("version", sparkle_namespace), get("shortVersionString", sparkle_namespace),
                                     attribute(count, attributes, "os", sparkle_namespace)});
        return;
    }
    for (const FieldName &candidate : field_names)
        if (candidate.sparkle == sparkle && (sparkle || !uri) && is(name, candidate.name))
            reader.field = candidate.field;
    if (reader.field == Field::description)
        reader.item.notes_plain_text = attribute(count, attributes, "format", sparkle_namespace) == "plain-text";
    reader.text.clear();
    reader.text_full = false;
}

void start_element(void *user, const xmlChar *name, const xmlChar *, const xmlChar *uri, int, const xmlChar **,
                   int count, int, const xmlChar **attributes) {
    guarded(user, [&](Reader &reader) {
        int depth = ++reader.depth;
        if (depth == 1) {
            reader.root_is_rss = !uri && is(name, "rss");
        } else if (depth == 2 && reader.root_is_rss && !uri && is(name, "channel")) {
            reader.in_channel = reader.has_channel = true;
        } else if (depth == 3 && reader.in_channel && !uri && is(name, "item")) {
            reader.in_item = true;
            reader.item = {};
            reader.item_damaged = false;
            reader.enclosures.clear();
        } else if (depth == 4 && reader.in_item) {
            start_item_child(reader, name, uri, count, attributes);
        }
    });
}

void add_text(void *user, const xmlChar *text, int length) {
    guarded(user, [&](Reader &reader) {
        if (reader.field == Field::none || reader.item_damaged || reader.text_full) return;
        bool notes = reader.field == Field::description;
        size_t limit = notes ? appcast_notes_limit : appcast_field_limit;
        size_t size = static_cast<size_t>(length);
        if (reader.text.size() + size > limit) {
            if (!notes) {
                reader.item_damaged = true;
                return;
            }
            // Notes are cut at the start of a character: UTF-8 continuation bytes are 10xxxxxx.
            size = limit - reader.text.size();
            while (size > 0 && (text[size] & 0xc0) == 0x80) --size;
            reader.text_full = true;
        }
        reader.text.append(reinterpret_cast<const char *>(text), size);
    });
}

void finish_field(Reader &reader) {
    std::string value = trimmed(reader.text);
    AppcastItem &item = reader.item;
    switch (reader.field) {
    case Field::title: item.title = std::move(value); break;
    case Field::description: item.notes = std::move(value); break;
    case Field::version: item.version = std::move(value); break;
    case Field::short_version: item.short_version = std::move(value); break;
    case Field::notes_link: item.notes_link = std::move(value); break;
    case Field::channel: item.channel = std::move(value); break;
    case Field::none: break;
    }
    reader.field = Field::none;
    reader.text.clear();
}

// The enclosure this platform takes: the one that names it, else the first that names none.
const Enclosure *enclosure_for_platform(const std::vector<Enclosure> &enclosures) {
    const Enclosure *any_platform = nullptr;
    for (const Enclosure &enclosure : enclosures) {
        if (enclosure.os && strcasecmp(enclosure.os->c_str(), appcast_platform) == 0) return &enclosure;
        if (!enclosure.os && !any_platform) any_platform = &enclosure;
    }
    return any_platform;
}

void finish_item(Reader &reader) {
    reader.in_item = false;
    const Enclosure *enclosure = enclosure_for_platform(reader.enclosures);
    if (!enclosure || reader.item_damaged) return;
    for (const std::string *value :
         {&enclosure->url, &enclosure->length, &enclosure->signature, &enclosure->version, &enclosure->short_version})
        if (value->size() > appcast_field_limit) return;
    AppcastItem &item = reader.item;
    item.url = enclosure->url;
    char *end = nullptr;
    long long value = enclosure->length.empty() ? -1 : std::strtoll(enclosure->length.c_str(), &end, 10);
    item.length = (end && *end == '\0' && value >= 0) ? value : -1;
    item.signature = enclosure->signature;
    // The version may sit on the enclosure instead of in its own element.
    if (item.version.empty()) item.version = enclosure->version;
    if (item.short_version.empty()) item.short_version = enclosure->short_version;
    if (!item.version.empty() && !item.url.empty()) (*reader.each)(std::move(item));
}

void end_element(void *user, const xmlChar *, const xmlChar *, const xmlChar *) {
    guarded(user, [&](Reader &reader) {
        int depth = reader.depth--;
        if (depth == 4 && reader.field != Field::none) finish_field(reader);
        else if (depth == 3 && reader.in_item) finish_item(reader);
        else if (depth == 2) reader.in_channel = false;
    });
}

// An entity can stand for any amount of text, used any number of times: a feed that declares
// one is refused at the declaration, before any of it is used.
void entity_declared(void *user, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
    reader_of(user).refuse();
}
void unparsed_entity_declared(void *user, const xmlChar *, const xmlChar *, const xmlChar *, const xmlChar *) {
    reader_of(user).refuse();
}
// A reference to an entity declared nowhere we read (an external DTD, which is never fetched).
void entity_referenced(void *user, const xmlChar *) { reader_of(user).refuse(); }

void ignore_error(void *, xmlError *) {}

xmlSAXHandler stream_handler() {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = start_element;
    handler.endElementNs = end_element;
    handler.characters = add_text;
    handler.cdataBlock = add_text;
    handler.entityDecl = entity_declared;
    handler.unparsedEntityDecl = unparsed_entity_declared;
    handler.reference = entity_referenced;
    handler.serror = ignore_error;
    return handler;
}

}  // namespace

bool read_appcast(std::string_view xml, const std::function<void(AppcastItem &&)> &each) noexcept {
    if (xml.size() > 16u << 20) return false;
    try {
        ParserContext context(xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size())));
        if (!context) return false;
        // The context owns its handler and frees it with xmlFree.
        auto *handler = static_cast<xmlSAXHandler *>(xmlMalloc(sizeof(xmlSAXHandler)));
        if (!handler) return false;
        *handler = stream_handler();
        xmlFree(context->sax);
        context->sax = handler;
        Reader reader;
        reader.context = context.get();
        reader.each = &each;
        context->userData = &reader;
        // No network access, no external DTD, entities never substituted, and libxml2's own
        // limits on depth and text sizes kept (no XML_PARSE_HUGE).
        xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlParseDocument(context.get());
        // libxml2 keeps declared entities in a document of its own even for a stream reader.
        if (context->myDoc) xmlFreeDoc(std::exchange(context->myDoc, nullptr));
        return context->wellFormed && !reader.refused && reader.root_is_rss && reader.has_channel;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

std::optional<std::vector<AppcastItem>> parse_appcast(std::string_view xml) noexcept {
    std::vector<AppcastItem> items;
    bool readable = read_appcast(xml, [&items](AppcastItem &&item) { items.push_back(std::move(item)); });
    if (!readable) return std::nullopt;
    return items;
}

bool OfferRule::offers(const AppcastItem &item) const {
    if (!item.channel.empty() && !allowed_channels.count(item.channel)) return false;
    return compare_versions(item.version, running_version) > 0;
}

bool newest_offered_item(std::string_view xml, const OfferRule &rule, std::optional<AppcastItem> &newest) noexcept {
    newest.reset();
    bool readable = read_appcast(xml, [&](AppcastItem &&item) {
        if (rule.offers(item) && (!newest || compare_versions(item.version, newest->version) > 0))
            newest = std::move(item);
    });
    if (!readable) newest.reset();
    return readable;
}

}  // namespace lv::updates
