/*
 * Assembles a DOCX package in memory from a Document. write_docx builds the DocxPackage and
 * decides from the lists and note kinds which optional parts exist. It gives the main part's fixed
 * relationships their ids first, so the body story's ids follow them. It then writes the body,
 * styles, numbering and note parts, all sharing the package's media and counters. If any picture
 * was lost, nothing is returned. Otherwise zip_package writes the content types, the package
 * relationships, each part with its own .rels entry, and the media into an in-memory archive and
 * reads its bytes back.
 */
#include "docx_writer.h"

#include "docx_body.h"
#include "docx_numbering.h"
#include "xml_escape.h"

#include <handle.h>
#include <zip.h>

#include <string>

namespace lv::rich {
namespace {

constexpr const char *xml_header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char *word_namespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
constexpr const char *relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char *main_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// A part of the package: its path, its XML and, for the stories, its relationships.
struct Part {
    std::string name;
    // Appended to the shared "...wordprocessingml." prefix in the content types.
    std::string content_type;  // after "...wordprocessingml."
    std::string xml;
    std::string relationships;
};

std::string relationships_xml(const std::string &elements) {
    return std::string(xml_header) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + elements +
           "</Relationships>";
}

std::string relationship(const std::string &id, const std::string &type, const std::string &target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + relationship_type + type + "\" Target=\"" + target + "\"/>";
}

// PNG is always declared and EMF only when a media file needs it; each part gets an Override with
// its full content type.
std::string content_types(const std::vector<Part> &parts, bool has_emf) {
    std::string xml =
        std::string(xml_header) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    if (has_emf) xml += "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>";
    for (const Part &part : parts) {
        xml += "<Override PartName=\"/" + part.name + "\" ContentType=\"" + main_type + part.content_type + "\"/>";
    }
    return xml + "</Types>";
}

// The default run font is the package's most-used font, and the 24 half-point size matches the
// body writer's default, so runs at these values omit them. Paragraphs default to no space after
// and single line spacing.
std::string styles(const std::string &default_font) {
    std::string font;
    append_xml_escaped(font, default_font);
    return std::string(xml_header) + "<w:styles " + word_namespaces +
           ">"
           "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" +
           font + "\" w:hAnsi=\"" + font + "\" w:eastAsia=\"" + font + "\" w:cs=\"" + font +
           "\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:rPrDefault>"
           "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
           "</w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
           "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
           "<w:name w:val=\"Default Paragraph Font\"/></w:style>"
           "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
           "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
           "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" "
           "w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
           "</w:styles>";
}

// The notes of one kind as a footnotes or endnotes part, after the two separators every such
// part begins with.
Part notes_part(DocxPackage &package, NoteKind kind) {
    const bool foot = kind == NoteKind::footnote;
    const std::string element = foot ? "w:footnote" : "w:endnote";
    Part part{foot ? "word/footnotes.xml" : "word/endnotes.xml", foot ? "footnotes+xml" : "endnotes+xml", {}, {}};
    std::string &xml = part.xml;
    xml = std::string(xml_header) + "<" + element + "s " + word_namespaces + ">";
    // The two separators take ids -1 and 0, and note ids start at 1, so they never collide.
    xml += "<" + element + " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></" + element + ">";
    xml += "<" + element +
           " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></" + element +
           ">";
    // Relationship ids are scoped to each part, so every notes part starts again at rId1; the flag
    // makes note marks endnote marks in the endnotes part.
    DocxStory story(package, 1, !foot);
    for (std::size_t i = 0; i < package.document.notes.size(); ++i) {
        const Note &note = package.document.notes[i];
        if (note.kind != kind) continue;
        xml += "<" + element + " w:id=\"" + std::to_string(package.note_ids[i]) + "\">";
        story.write_blocks(xml, note.blocks);
        // A note must end with a paragraph, also when it is empty or ends with a table.
        if (note.blocks.empty() || table_of(note.blocks.back())) xml += "<w:p/>";
        xml += "</" + element + ">";
    }
    xml += "</" + element + "s>";
    part.relationships = story.relationships();
    return part;
}

using ZipSourcePtr = Handle<zip_source_t, zip_source_free>;

// Adds `bytes` under `name`; the bytes must stay alive until the archive is closed.
bool add_entry(zip_t *archive, const std::string &name, const void *bytes, std::size_t count, bool compress) {
    // The buffer is not copied or freed by the source.
    zip_source_t *source = zip_source_buffer(archive, bytes, count, 0);
    if (!source) return false;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    // When the add fails, the archive has not taken the source, so it must be freed here; on
    // success the archive owns it.
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // Deflate for XML text, store for media.
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                    0) == 0;
}

bool add_entry(zip_t *archive, const std::string &name, const std::string &text) {
    return add_entry(archive, name, text.data(), text.size(), true);
}

// Opens the source, asks for its size and reads it all; a failed stat or a short read gives
// nothing. The source is closed on every path after a successful open.
std::optional<std::vector<std::uint8_t>> read_back(zip_source_t *source) {
    if (zip_source_open(source) != 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        std::vector<std::uint8_t> data(stat.size);
        if (zip_source_read(source, data.data(), stat.size) == static_cast<zip_int64_t>(stat.size))
            bytes = std::move(data);
    }
    zip_source_close(source);
    return bytes;
}

std::optional<std::vector<std::uint8_t>> zip_package(const std::vector<Part> &parts,
                                                     const std::vector<DocxMedia> &media,
                                                     const std::string &package_relationships) {
    bool has_emf = false;
    // Media files are told apart only by their name's extension.
    for (const DocxMedia &item : media) has_emf = has_emf || item.name.ends_with(".emf");
    const std::string types = content_types(parts, has_emf);
    // Every entry is built before any is added, so the strings do not move while the archive
    // points at their bytes until zip_close.
    std::vector<std::pair<std::string, std::string>> entries = {{"[Content_Types].xml", types},
                                                                {"_rels/.rels", package_relationships}};
    for (const Part &part : parts) {
        entries.emplace_back(part.name, part.xml);
        if (part.relationships.empty()) continue;
        const std::size_t slash = part.name.rfind('/');
        // "word/document.xml" becomes "word/_rels/document.xml.rels": the part's folder, "/_rels",
        // its file name, then ".rels".
        entries.emplace_back(part.name.substr(0, slash) + "/_rels" + part.name.substr(slash) + ".rels",
                             relationships_xml(part.relationships));
    }

    zip_error_t error;
    zip_error_init(&error);
    // A memory buffer source that starts empty and receives the finished archive.
    ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!buffer) return std::nullopt;
    zip_source_keep(buffer.get());  // the archive releases its reference on close; ours reads the result
    zip_error_init(&error);
    zip_t *archive = zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        // The extra reference taken above is dropped; the handle releases the other one on return.
        zip_source_free(buffer.get());  // the reference the archive would have taken
        return std::nullopt;
    }
    bool ok = true;
    // After the first failure, no further entries are added.
    for (const auto &[name, text] : entries) ok = ok && add_entry(archive, name, text);
    for (const DocxMedia &item : media) {
        ok = ok && add_entry(archive, "word/media/" + item.name, item.bytes.data(), item.bytes.size(), false);
    }
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        return std::nullopt;
    }
    // After a successful close, the buffer holds the whole archive.
    return read_back(buffer.get());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> write_docx(const Document &document) {
    DocxPackage package(document);
    std::vector<Part> parts;
    // The main part's relationships: its styles, numbering and notes parts first, then what
    // the body refers to.
    std::string main_relationships = relationship("rId1", "styles", "styles.xml");
    int next_id = 2;
    auto refer = [&](const std::string &type, const std::string &target) {
        main_relationships += relationship("rId" + std::to_string(next_id++), type, target);
    };
    bool footnotes = false, endnotes = false;
    for (const Note &note : document.notes) (note.kind == NoteKind::footnote ? footnotes : endnotes) = true;
    if (!document.lists.empty()) refer("numbering", "numbering.xml");
    if (footnotes) refer("footnotes", "footnotes.xml");
    if (endnotes) refer("endnotes", "endnotes.xml");

    // The body's ids continue after the fixed ones: with lists and footnotes only, numbering is
    // rId2, footnotes rId3 and the body's first picture or link rId4.
    DocxStory body(package, next_id);
    std::string xml = std::string(xml_header) + "<w:document " + word_namespaces + "><w:body>";
    body.write_blocks(xml, document.body);
    // The body must end with a paragraph before w:sectPr, also when it is empty or ends with a
    // table.
    if (document.body.empty() || table_of(document.body.back())) xml += "<w:p/>";
    // An A4 portrait page (11906 by 16838 twips) with one-inch (1440-twip) margins.
    xml +=
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>"
        "</w:body></w:document>";
    parts.push_back(
        Part{"word/document.xml", "document.main+xml", std::move(xml), main_relationships + body.relationships()});
    parts.push_back(Part{"word/styles.xml", "styles+xml", styles(package.default_font), {}});
    if (!document.lists.empty())
        parts.push_back(Part{"word/numbering.xml", "numbering+xml", docx_numbering_part(document.lists), {}});
    if (footnotes) parts.push_back(notes_part(package, NoteKind::footnote));
    if (endnotes) parts.push_back(notes_part(package, NoteKind::endnote));
    // Checked only after every story is written, because pictures in notes can be lost as well.
    if (package.picture_lost) return std::nullopt;
    // The package's only relationship points at the main document part.
    return zip_package(parts, package.media,
                       relationships_xml(relationship("rId1", "officeDocument", "word/document.xml")));
}

}  // namespace lv::rich
