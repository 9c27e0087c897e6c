/*
 * Parses RTF bytes into the rich-text Document model. Reader::read walks the input a byte at a
 * time: braces push and pop copies of GroupState, backslashes go through control() to word_of and
 * word_control, and plain bytes wait in pending_bytes_ until flush_bytes decodes them in the
 * current font's code page. emit_text then routes the text by the group's Destination. Text
 * destinations append runs to the innermost Story (the body or a note), and paragraph, cell and
 * row marks hand finished paragraphs to that story's TableBuilder. Fonts, colours, lists and
 * pictures are gathered in Reader members that later words and group closes use.
 */
#include "rtf_reader.h"

#include "picture_formats.h"
#include "rtf_code_pages.h"
#include "rtf_lists.h"
#include "rtf_tables.h"
#include "text_decoding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace lv::rich {
namespace {

// What the text of the current group feeds.
enum class Destination {
    // Runs of the innermost story's current paragraph, or of nothing while the group holds an
    // attachment or deleted text.
    text,
    // Everything is dropped; inner groups inherit this because open_group copies the outer state,
    // and only \bin is still acted on.
    skip,
    // Text up to each ';' is a font name for the number set by the last \f.
    font_table,
    // Only the ';' characters matter here: each one closes a colour entry built from \red, \green
    // and \blue.
    color_table,
    // Collected into field_instruction_ and read as a HYPERLINK when the group closes.
    field_instruction,
    // Hex digits and \bin data become picture bytes; other text is dropped.
    picture,
    // An RTFD attachment's file name, taken only up to the first control word inside it.
    next_graphic,
    // Only control words count here: \list, \listlevel and the level words build
    // list_definitions_.
    list_table,
    // The \leveltext string, turned into the current level's marker when its group closes.
    level_text,
    list_override_table,
    list_marker,        // \listtext, \pntext: the marker as the writer showed it
    number_definition,  // \pn: an old-style (Word 6) list paragraph
    number_text,        // \pntxtb, \pntxta inside \pn
    // The text of \sn, compared with "pib" when \sv follows.
    shape_property_name,
};

// What closing a group finishes besides its destination.
enum class GroupRole { none, picture_choice, picture_fallback, note };

// The order matters: finish_picture indexes its extension table by this value, so dib gives "bmp",
// and none and other give "dat".
enum class PictureKind { none, png, jpeg, emf, wmf, dib, other };

// Held in each group, so a closing group restores the paragraph formatting that was in force
// before it; take_paragraph reads it at the paragraph mark.
struct ParagraphState {
    ParagraphStyle style;
    int table_depth = 0;    // 0: outside tables; \intbl makes it 1, \itapN N
    int list_override = 0;  // \lsN, 0 for none
    // An index into Document::lists, made by commit_number_definition.
    int number_list = -1;   // the list of an old-style \pn paragraph
};

// Copied into a new entry by open_group at each '{' and dropped at '}', so formatting set inside a
// group ends with it.
struct GroupState {
    Destination destination = Destination::text;
    bool owns_destination = false;   // this group opened its destination
    bool ignorable_next = false;     // "\*" seen: an unknown next word skips the group
    bool attachment_holder = false;  // the group around an attachment: its text is a placeholder
    bool in_shape = false;           // inside a shape's instructions (\shpinst)
    GroupRole role = GroupRole::none;
    // The attachment count when \shppict was seen; close_group compares it with the current count
    // to tell whether the shape's picture was read.
    std::size_t attachments_at_open = 0;
    CharacterStyle style;  // font_family is resolved from `font` when text is emitted
    int font = -1;         // -1: the document default
    bool deleted = false;  // text deleted in a tracked revision
    ParagraphState paragraph;
    // Set by \tqr, \tqc or \tqdec and taken by the next \tx only.
    TabKind pending_tab_kind = TabKind::left;
    int unicode_skip = 1;  // \ucN: fallback characters after each \uN
};

// A font table entry, looked up by font number when text is decoded and styled.
struct Font {
    std::string name;
    int code_page = 0;  // 0: the document's
};

struct PictureState {
    PictureKind kind = PictureKind::none;
    int width = 0, height = 0;            // \picw, \pich: pixels, or 0.01 mm for metafiles
    int goal_width = 0, goal_height = 0;  // \picwgoal, \pichgoal: twips
    // picture_word keeps these within 0 to 10000, and picture_size reads 0 as 100.
    int scale_x = 100, scale_y = 100;     // percent
};

// An old-style list paragraph (\pn): its number format and the text around the number.
struct NumberDefinition {
    // Its ordering lets the whole definition key number_lists_, so paragraphs with identical \pn
    // groups share one document list.
    NumberFormat format = NumberFormat::decimal;
    int level = 0;
    int start = 1;
    std::string font, before, after;
    bool operator<(const NumberDefinition &other) const {
        return std::tie(format, level, start, font, before, after) <
               std::tie(other.format, other.level, other.start, other.font, other.before, other.after);
    }
};

// Which border the following \brdr* words change. It is none after \trowd, \cellx and paragraph
// border words, so their style words change nothing.
enum class BorderTarget {
    none,
    cell_top,
    cell_left,
    cell_bottom,
    cell_right,
    row_top,
    row_left,
    row_bottom,
    row_right,
    row_inner_horizontal,
    row_inner_vertical
};

// A body or a note being read: its finished blocks, the paragraph in progress and its tables.
struct Story {
    NoteKind kind = NoteKind::footnote;
    std::vector<Block> blocks;
    Paragraph current;
    // Runs read in \listtext or \pntext, kept apart so take_paragraph can drop them for real lists
    // or put them first otherwise.
    std::vector<Run> marker;  // the list marker text read with the current paragraph
    // Receives each paragraph, cell end and row end with its table depth, and places the finished
    // blocks in `blocks`.
    TableBuilder tables;
};

// The body plus at most three notes nested inside one another; a deeper \footnote group is
// skipped.
constexpr int max_story_depth = 4;  // the body and notes inside notes
// Bounds list definitions, \ls overrides and document lists alike.
constexpr int max_lists = 4096;
constexpr int max_list_levels = 9;
// 44 inches at 1440 twips an inch.
constexpr int max_length = 63360;  // twips: every length read is kept within 44 inches

// For example, 100000 becomes 63360 and -70000 becomes -63360.
int clamp_length(int twips) { return std::clamp(twips, -max_length, max_length); }

bool is_letter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A -1 result lets picture_nibble pass over the spaces and line breaks between hex digits.
int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty or all-space text gives an empty string.
std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The target of a HYPERLINK field instruction: its first argument, or "#anchor" for \l.
std::string hyperlink_target(const std::string &instruction) {
    std::size_t i = 0;
    // A quoted token runs to the next quote, or to the end of the instruction when it has none; an
    // unquoted one runs to the next space, tab or line break.
    auto next_token = [&](bool &quoted) -> std::optional<std::string> {
        while (i < instruction.size() && std::strchr(" \t\r\n", instruction[i])) ++i;
        if (i >= instruction.size()) return std::nullopt;
        quoted = instruction[i] == '"';
        std::string token;
        if (quoted) {
            ++i;
            while (i < instruction.size() && instruction[i] != '"') token += instruction[i++];
            if (i < instruction.size()) ++i;
        } else {
            while (i < instruction.size() && !std::strchr(" \t\r\n", instruction[i])) token += instruction[i++];
        }
        return token;
    };
    bool quoted = false;
    const auto keyword = next_token(quoted);
    // The keyword is matched without regard to case, and a quoted keyword is not a keyword.
    if (!keyword || quoted || strcasecmp(keyword->c_str(), "HYPERLINK") != 0) return {};
    std::string target, anchor;
    while (const auto token = next_token(quoted)) {
        // A quoted token starting with a backslash is a target, not a switch.
        if (!quoted && !token->empty() && (*token)[0] == '\\') {
            const std::string switch_name = token->substr(1);
            bool argument_quoted = false;
            if (switch_name == "l") {
                if (const auto argument = next_token(argument_quoted)) anchor = *argument;
            } else if (switch_name == "o" || switch_name == "t") {
                // The argument of \o or \t is read and dropped so it is not taken for the target;
                // other switches take no argument here.
                next_token(argument_quoted);
            }
        } else if (target.empty()) {
            // Only the first plain argument becomes the target; later ones are ignored.
            target = *token;
        }
    }
    if (!anchor.empty()) target += "#" + anchor;
    return target;
}

// --- the control words the reader knows --------------------------------------------------------

// clang-format off
enum class Word {
    // Words not in the table; after "\*" such a word makes its group skipped.
    unknown,
    // groups and destinations
    ignored_group, skipped_group, fonttbl, colortbl, fldinst, pict, next_graphic, shppict, nonshppict, shp, shpinst,
    shprslt, sp, sn, sv, listtable, list, listlevel, listid, leveltext, listoverridetable, listoverride, listtext, pn,
    footnote, ftnalt, chftn,
    // pictures
    pngblip, jpegblip, emfblip, wmetafile, dibitmap, other_picture, picw, pich, picwgoal, pichgoal, picscalex,
    picscaley, bin, width, height,
    // tables of fonts and colours, list levels, old-style lists
    fcharset, cpg, red, green, blue, levelnfc, leveljc, levelstartat, levelfollow, pnlvlblt, pnlvlbody, pnlvlcont,
    pnlvl, pndec, pnucltr, pnlcltr, pnucrm, pnlcrm, pnstart, pnf, pntxtb, pntxta,
    // document and characters
    ansicpg, mac, pc, pca, deff, uc, u, par, line, tab, cell, nestcell, row, nestrow, page, sect, sectd, sbknone,
    sbkpage, emdash, endash, bullet, lquote, rquote, ldblquote, rdblquote, emspace, enspace,
    // paragraphs
    pard, ql, qc, qr, qj, li, ri, fi, sb, sa, tqr, tqc, tqdec, tx, rtlpar, ltrpar, pagebb, intbl, itap, ls, ilvl,
    // table rows and cells
    trowd, cellx, trleft, trgaph, trpaddl, trql, trqc, trqr, trrh, trhdr, rtlrow, ltrrow, clbrdrt, clbrdrl, clbrdrb,
    clbrdrr, trbrdrt, trbrdrl, trbrdrb, trbrdrr, trbrdrh, trbrdrv, paragraph_border, brdrs, brdrth, brdrdb, brdrdot,
    brdrdash, brdrnone, brdrw, brdrcf, clcbpat, clvertalt, clvertalc, clvertalb, clmgf, clmrg, clvmgf, clvmrg,
    // shapes
    shpleft, shptop, shpright, shpbottom,
    // characters
    plain, b, i, strike, ulnone, ul, super, sub, nosupersub, up, dn, fs, f, cf, cb, caps, scaps, v, deleted,
};
// clang-format on

Word word_of(std::string_view name) {
    // Built once on first use; the keys are views of string literals, which last for the whole
    // program.
    static const std::unordered_map<std::string_view, Word> words = [] {
        // clang-format off
        std::unordered_map<std::string_view, Word> table = {
            {"rtf", Word::ignored_group}, {"field", Word::ignored_group}, {"fldrslt", Word::ignored_group},
            {"nesttableprops", Word::ignored_group}, {"shptxt", Word::ignored_group}, {"result", Word::ignored_group},
            {"fonttbl", Word::fonttbl}, {"colortbl", Word::colortbl}, {"fldinst", Word::fldinst},
            {"pict", Word::pict}, {"NeXTGraphic", Word::next_graphic}, {"shppict", Word::shppict},
            {"nonshppict", Word::nonshppict}, {"shp", Word::shp}, {"shpinst", Word::shpinst},
            {"shprslt", Word::shprslt}, {"sp", Word::sp}, {"sn", Word::sn}, {"sv", Word::sv},
            {"listtable", Word::listtable}, {"list", Word::list}, {"listlevel", Word::listlevel},
            {"listid", Word::listid}, {"leveltext", Word::leveltext}, {"listoverridetable", Word::listoverridetable},
            {"listoverride", Word::listoverride}, {"listtext", Word::listtext}, {"pntext", Word::listtext},
            {"pn", Word::pn}, {"footnote", Word::footnote}, {"ftnalt", Word::ftnalt}, {"chftn", Word::chftn},
            {"pngblip", Word::pngblip}, {"jpegblip", Word::jpegblip}, {"emfblip", Word::emfblip},
            {"wmetafile", Word::wmetafile}, {"dibitmap", Word::dibitmap}, {"wbitmap", Word::other_picture},
            {"macpict", Word::other_picture}, {"pmmetafile", Word::other_picture}, {"picw", Word::picw},
            {"pich", Word::pich}, {"picwgoal", Word::picwgoal}, {"pichgoal", Word::pichgoal},
            {"picscalex", Word::picscalex}, {"picscaley", Word::picscaley}, {"bin", Word::bin},
            {"width", Word::width}, {"height", Word::height},
            {"fcharset", Word::fcharset}, {"cpg", Word::cpg}, {"red", Word::red}, {"green", Word::green},
            {"blue", Word::blue}, {"levelnfc", Word::levelnfc}, {"levelnfcn", Word::levelnfc},
            {"leveljc", Word::leveljc}, {"leveljcn", Word::leveljc}, {"levelstartat", Word::levelstartat},
            {"levelfollow", Word::levelfollow}, {"pnlvlblt", Word::pnlvlblt}, {"pnlvlbody", Word::pnlvlbody},
            {"pnlvlcont", Word::pnlvlcont}, {"pnlvl", Word::pnlvl}, {"pndec", Word::pndec},
            {"pnucltr", Word::pnucltr}, {"pnlcltr", Word::pnlcltr}, {"pnucrm", Word::pnucrm},
            {"pnlcrm", Word::pnlcrm}, {"pnstart", Word::pnstart}, {"pnf", Word::pnf}, {"pntxtb", Word::pntxtb},
            {"pntxta", Word::pntxta},
            {"ansicpg", Word::ansicpg}, {"mac", Word::mac}, {"pc", Word::pc}, {"pca", Word::pca},
            {"deff", Word::deff}, {"uc", Word::uc}, {"u", Word::u}, {"par", Word::par}, {"line", Word::line},
            {"tab", Word::tab}, {"cell", Word::cell}, {"nestcell", Word::nestcell}, {"row", Word::row},
            {"nestrow", Word::nestrow}, {"page", Word::page}, {"sect", Word::sect}, {"sectd", Word::sectd},
            {"sbknone", Word::sbknone}, {"sbkcol", Word::sbknone}, {"sbkpage", Word::sbkpage},
            {"sbkeven", Word::sbkpage}, {"sbkodd", Word::sbkpage}, {"emdash", Word::emdash},
            {"endash", Word::endash}, {"bullet", Word::bullet}, {"lquote", Word::lquote}, {"rquote", Word::rquote},
            {"ldblquote", Word::ldblquote}, {"rdblquote", Word::rdblquote}, {"emspace", Word::emspace},
            {"enspace", Word::enspace},
            {"pard", Word::pard}, {"ql", Word::ql}, {"qc", Word::qc}, {"qr", Word::qr}, {"qj", Word::qj},
            {"li", Word::li}, {"ri", Word::ri}, {"fi", Word::fi}, {"sb", Word::sb}, {"sa", Word::sa},
            {"tqr", Word::tqr}, {"tqc", Word::tqc}, {"tqdec", Word::tqdec}, {"tx", Word::tx},
            {"rtlpar", Word::rtlpar}, {"ltrpar", Word::ltrpar}, {"pagebb", Word::pagebb}, {"intbl", Word::intbl},
            {"itap", Word::itap}, {"ls", Word::ls}, {"ilvl", Word::ilvl},
            {"trowd", Word::trowd}, {"cellx", Word::cellx}, {"trleft", Word::trleft}, {"trgaph", Word::trgaph},
            {"trpaddl", Word::trpaddl}, {"trql", Word::trql}, {"trqc", Word::trqc}, {"trqr", Word::trqr},
            {"trrh", Word::trrh}, {"trhdr", Word::trhdr}, {"rtlrow", Word::rtlrow}, {"ltrrow", Word::ltrrow},
            {"clbrdrt", Word::clbrdrt}, {"clbrdrl", Word::clbrdrl}, {"clbrdrb", Word::clbrdrb},
            {"clbrdrr", Word::clbrdrr}, {"trbrdrt", Word::trbrdrt}, {"trbrdrl", Word::trbrdrl},
            {"trbrdrb", Word::trbrdrb}, {"trbrdrr", Word::trbrdrr}, {"trbrdrh", Word::trbrdrh},
            {"trbrdrv", Word::trbrdrv}, {"brdrt", Word::paragraph_border}, {"brdrl", Word::paragraph_border},
            {"brdrb", Word::paragraph_border}, {"brdrr", Word::paragraph_border},
            {"brdrbox", Word::paragraph_border}, {"brdrbtw", Word::paragraph_border},
            {"brdrs", Word::brdrs}, {"brdrth", Word::brdrth}, {"brdrdb", Word::brdrdb}, {"brdrdot", Word::brdrdot},
            {"brdrdash", Word::brdrdash}, {"brdrdashsm", Word::brdrdash}, {"brdrhair", Word::brdrs},
            {"brdrtriple", Word::brdrdb}, {"brdrnone", Word::brdrnone}, {"brdrnil", Word::brdrnone},
            {"brdrw", Word::brdrw}, {"brdrcf", Word::brdrcf}, {"clcbpat", Word::clcbpat},
            {"clvertalt", Word::clvertalt}, {"clvertalc", Word::clvertalc}, {"clvertalb", Word::clvertalb},
            {"clmgf", Word::clmgf}, {"clmrg", Word::clmrg}, {"clvmgf", Word::clvmgf}, {"clvmrg", Word::clvmrg},
            {"shpleft", Word::shpleft}, {"shptop", Word::shptop}, {"shpright", Word::shpright},
            {"shpbottom", Word::shpbottom},
            {"plain", Word::plain}, {"b", Word::b}, {"i", Word::i}, {"strike", Word::strike},
            {"striked", Word::strike}, {"ulnone", Word::ulnone}, {"super", Word::super}, {"sub", Word::sub},
            {"nosupersub", Word::nosupersub}, {"up", Word::up}, {"dn", Word::dn}, {"fs", Word::fs},
            {"f", Word::f}, {"cf", Word::cf}, {"cb", Word::cb}, {"highlight", Word::cb}, {"chcbpat", Word::cb},
            {"caps", Word::caps}, {"scaps", Word::scaps}, {"v", Word::v}, {"deleted", Word::deleted},
        };
        // clang-format on
        for (const char *underline :
             {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth", "ulthd", "ulthdash",
              "ulw", "ulwave", "ululdbwave", "ulthldash", "ulthdashd", "ulthdashdd"})
            table.emplace(underline, Word::ul);
        // Destinations whose text is never shown.
        for (const char *skipped : {"stylesheet",
                                    "info",
                                    "rsidtbl",
                                    "generator",
                                    "xmlnstbl",
                                    "header",
                                    "headerl",
                                    "headerr",
                                    "headerf",
                                    "footer",
                                    "footerl",
                                    "footerr",
                                    "footerf",
                                    "annotation",
                                    "themedata",
                                    "colorschememapping",
                                    "datastore",
                                    "latentstyles",
                                    "objdata",
                                    "expandedcolortbl",
                                    "filetbl",
                                    "revtbl",
                                    "pgdsctbl",
                                    "bkmkstart",
                                    "bkmkend",
                                    "xe",
                                    "tc",
                                    "txe",
                                    "pnseclvl",
                                    "mmathPr",
                                    "fldtype",
                                    "private",
                                    "wgrffmtfilter",
                                    "nonesttables",
                                    "levelnumbers",
                                    "listname",
                                    "listpicture",
                                    "ftnsep",
                                    "ftnsepc",
                                    "ftncn",
                                    "aftnsep",
                                    "aftnsepc",
                                    "aftncn",
                                    "atnid",
                                    "atnauthor",
                                    "atrfstart",
                                    "atrfend",
                                    "userprops",
                                    "do",
                                    "picprop"})
            table.emplace(skipped, Word::skipped_group);
        return table;
    }();
    const auto found = words.find(name);
    return found == words.end() ? Word::unknown : found->second;
}

// One parse of one document: construct it over the bytes and call read() once, since reading
// consumes p_ and moves document_ out.
class Reader {
public:
    // The loader is kept by reference and must outlive the Reader; read_rtf's temporary Reader
    // meets that.
    Reader(const std::uint8_t *bytes, std::size_t count, const AttachmentLoader &loader)
        : p_(bytes), end_(bytes + count), load_attachment_(loader) {}

    std::optional<Document> read() {
        // Anything not starting with "{\rtf", including input shorter than five bytes, is not RTF.
        if (end_ - p_ < 5 || std::memcmp(p_, "{\\rtf", 5) != 0) return std::nullopt;
        GroupState initial;
        // 24 half-points: 12-point text until \fs says otherwise.
        initial.style.size_half_points = 24;
        // This bottom state is never popped; a '}' that would pop it ends the reading instead.
        stack_.push_back(initial);  // the state outside every group
        stories_.emplace_back();
        while (p_ < end_ && !finished_) {
            const std::uint8_t c = *p_;
            if (c == '{') {
                ++p_;
                flush_bytes();
                skip_ = 0;
                // A document nested deeper than rtf_max_group_depth is rejected as a whole.
                if (static_cast<int>(stack_.size()) > rtf_max_group_depth) return std::nullopt;
                open_group();
            } else if (c == '}') {
                ++p_;
                flush_bytes();
                skip_ = 0;
                close_group();
            } else if (c == '\\') {
                ++p_;
                control();
            } else if (c == '\r' || c == '\n' || c == 0) {
                ++p_;
            } else if (c == '\t') {
                ++p_;
                flush_bytes();
                emit_text("\t");
            } else {
                ++p_;
                text_byte(c);
            }
        }
        flush_bytes();
        // A high surrogate still waiting at the end becomes U+FFFD.
        settle_surrogate();
        // A document cut short ends its notes and its last paragraph in the state it reached.
        while (stories_.size() > 1) finish_note(state());
        // The body's last paragraph is kept even without a closing \par, with the formatting in
        // force at the end.
        finish_story(stories_.back());
        document_.body = std::move(stories_.back().blocks);
        return std::move(document_);
    }

private:
    // The innermost group's state; stack_ always holds the outer state below it.
    GroupState &state() { return stack_.back(); }
    // The body, or the note being read.
    Story &story() { return stories_.back(); }

    // --- groups -----------------------------------------------------------------------------

    void open_group() {
        // The new group starts with everything in force outside it: formatting, destination,
        // deleted state and shape state.
        const GroupState &outer = state();
        GroupState inner = outer;
        // These belong to the group that set them. An inner group must not run its outer group's
        // close actions or take over its role.
        inner.owns_destination = false;
        inner.ignorable_next = false;
        inner.attachment_holder = false;
        inner.role = GroupRole::none;
        // What a picture's own groups hold (\*\blipuid, \*\picprop) is no part of its data.
        if (outer.destination == Destination::picture) inner.destination = Destination::skip;
        stack_.push_back(std::move(inner));
    }

    void close_group() {
        // A high surrogate whose low half never came before the brace becomes U+FFFD.
        settle_surrogate();
        // A '}' beyond the outermost group ends the reading.
        if (stack_.size() <= 1) {
            finished_ = true;
            return;
        }
        // Returning before the pop keeps the document group's formatting in state(), which
        // finish_story then applies to the last paragraph.
        if (stack_.size() == 2) {
            // The document group ends: its last paragraph takes the formatting in force here,
            // also when no \par follows it (TextEdit's last paragraph).
            finished_ = true;
            return;
        }
        const GroupRole role = state().role;
        // The note is finished before the pop, styled from the group around the note's group,
        // stack_[size - 2].
        if (role == GroupRole::note) finish_note(stack_[stack_.size() - 2]);
        GroupState closed = std::move(stack_.back());
        stack_.pop_back();
        if (role == GroupRole::picture_choice)
            shape_picture_pending_ = document_.attachments.size() > closed.attachments_at_open;
        // The fallback slot ends with its group, whether or not a picture filled it.
        if (role == GroupRole::picture_fallback) fallback_for_ = -1;
        // Groups that only inherited a destination close without running its finishing step, so
        // only the group that entered it commits.
        if (!closed.owns_destination) return;
        switch (closed.destination) {
        // A last font name not followed by ';' is stored here.
        case Destination::font_table: commit_font(); break;
        case Destination::field_instruction:
            // state() is now the field group around \fldinst, so the \fldrslt group that follows
            // inherits the link in its style.
            state().style.link = hyperlink_target(field_instruction_);
            field_instruction_.clear();
            break;
        case Destination::picture: finish_picture(closed.in_shape); break;
        case Destination::next_graphic: finish_next_graphic(); break;
        case Destination::level_text:
            if (List *list = current_list_definition(); list && !list->levels.empty())
                list->levels.back().text = list_marker_text(level_text_);
            level_text_.clear();
            break;
        // Runs after the pop, so the list is recorded on the group around the \pn group.
        case Destination::number_definition: commit_number_definition(); break;
        case Destination::number_text:
            (number_text_after_ ? number_.after : number_.before) = number_text_;
            number_text_.clear();
            break;
        default: break;
        }
    }

    // owns_destination marks this group as the one whose close finishes the destination.
    void enter(Destination destination) {
        state().destination = destination;
        state().owns_destination = true;
    }

    // --- text ---------------------------------------------------------------------------------

    void text_byte(std::uint8_t c) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        // Inside a picture, characters are hex digits of its data.
        if (state().destination == Destination::picture) {
            picture_nibble(c);
            return;
        }
        pending_bytes_ += static_cast<char>(c);
    }

    // The group's font, or the \deff default, gives the code page; a font without one, or an
    // unknown font number, falls back to the document's.
    int current_code_page() {
        const int font = state().font >= 0 ? state().font : default_font_;
        const auto found = fonts_.find(font);
        if (found != fonts_.end() && found->second.code_page != 0) return found->second.code_page;
        return document_code_page_;
    }

    // Plain bytes and \'hh escapes gather here and are decoded together, so a two-byte character
    // of a multibyte code page survives when its bytes arrive as separate escapes.
    void flush_bytes() {
        if (pending_bytes_.empty()) return;
        std::string utf8;
        code_pages_.decode(current_code_page(), pending_bytes_, utf8);
        pending_bytes_.clear();
        emit_text(utf8);
    }

    // Pending bytes are flushed first so the characters keep their order.
    void emit_code_point(std::uint32_t cp) {
        flush_bytes();
        std::string utf8;
        append_utf8(utf8, cp);
        emit_text(utf8);
    }

    // A high surrogate from \uN that no low one followed stands for a character that is lost.
    void settle_surrogate() {
        if (!high_surrogate_) return;
        high_surrogate_ = 0;
        emit_code_point(0xFFFD);
    }

    void emit_text(const std::string &utf8) {
        // A high surrogate still waiting becomes U+FFFD before any later text.
        settle_surrogate();
        GroupState &s = state();
        switch (s.destination) {
        case Destination::text:
            // Text in an attachment holder or a deleted revision is dropped, but the shape flags
            // below still change.
            if (!s.attachment_holder && !s.deleted) append_run(story().current, Run{resolved_style(), utf8});
            // A shape that showed text has its \shprslt skipped.
            if (s.in_shape) shape_drawn_ = true;
            // Text after a \shppict ends the pairing, so a \nonshppict that follows is kept as a
            // picture of its own.
            shape_picture_pending_ = false;
            break;
        case Destination::list_marker:
            if (!s.deleted) append_run(story().marker, Run{resolved_style(), utf8});
            break;
        case Destination::font_table:
            // Each ';' commits a font name, and a name is cut at 1024 bytes.
            for (char c : utf8) {
                if (c == ';') commit_font();
                else if (font_name_.size() < 1024) font_name_ += c;
            }
            break;
        case Destination::color_table:
            for (char c : utf8) {
                if (c == ';' && colors_.size() < 65536) {
                    // An entry with no component words is stored as no colour; color_at also gives
                    // none for index 0.
                    colors_.push_back(color_started_ ? std::optional<Color>(color_) : std::nullopt);
                    color_ = {};
                    color_started_ = false;
                }
            }
            break;
        case Destination::field_instruction:
            if (field_instruction_.size() < 65536) field_instruction_ += utf8;
            break;
        case Destination::next_graphic:
            // The name is collected only until the first control word inside the group closes it.
            if (next_graphic_name_open_ && next_graphic_name_.size() < 4096) next_graphic_name_ += utf8;
            break;
        case Destination::level_text:
            if (level_text_.size() < 1024) level_text_ += utf8;
            break;
        case Destination::number_text:
            if (number_text_.size() < 1024) number_text_ += utf8;
            break;
        case Destination::shape_property_name:
            if (shape_property_.size() < 64) shape_property_ += utf8;
            break;
        default: break;
        }
    }

    CharacterStyle resolved_style() { return resolved_style(state()); }
    // The family comes from the font table by font number; an unknown number leaves the family
    // empty, which is the document default.
    CharacterStyle resolved_style(const GroupState &group) {
        CharacterStyle style = group.style;
        const int font = group.font >= 0 ? group.font : default_font_;
        const auto found = fonts_.find(font);
        if (found != fonts_.end()) style.font_family = found->second.name;
        return style;
    }

    // Adjacent text runs of equal style merge: "ab" then "c" gives one run "abc". Objects never
    // merge.
    static void append_run(std::vector<Run> &runs, Run run) {
        if (run.kind == RunKind::text && !runs.empty() && runs.back().kind == RunKind::text &&
            runs.back().style == run.style) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
    }
    static void append_run(Paragraph &paragraph, Run run) { append_run(paragraph.runs, std::move(run)); }

    // Objects always take a run of their own, styled as the text around them.
    void append_object(RunKind kind, int index) {
        story().current.runs.push_back(Run{resolved_style(), {}, kind, index});
        shape_picture_pending_ = false;
    }

    void append_attachment(Attachment attachment) {
        // A deleted picture is not stored at all, so no attachment index refers to nothing.
        if (state().deleted) return;
        document_.attachments.push_back(std::move(attachment));
        append_object(RunKind::picture, static_cast<int>(document_.attachments.size() - 1));
        // A shape that showed a picture has its \shprslt skipped.
        if (state().in_shape) shape_drawn_ = true;
    }

    // --- paragraphs, stories and notes ------------------------------------------------------------

    // The paragraph read so far, with the formatting in force at its end.
    Paragraph take_paragraph() {
        settle_surrogate();
        Story &s = story();
        Paragraph paragraph = std::move(s.current);
        s.current = Paragraph{};
        const ParagraphState &now = state().paragraph;
        paragraph.style = now.style;
        // A \ls override takes precedence over an old-style \pn list.
        paragraph.style.list = list_index(now.list_override);
        if (paragraph.style.list < 0 && now.number_list >= 0) {
            paragraph.style.list = now.number_list;
            // An old-style list carries its own level, whatever \ilvl says.
            paragraph.style.list_level = number_levels_[now.number_list];
        }
        if (paragraph.style.list < 0) {
            // A paragraph outside any list is always at level 0, even after an \ilvl.
            paragraph.style.list_level = 0;
            // No list the document defines: the marker its writer showed stays as text.
            if (!s.marker.empty()) paragraph.runs.insert(paragraph.runs.begin(), s.marker.begin(), s.marker.end());
        }
        s.marker.clear();
        // \sect sets this together with section_starts_page_; a \sbknone read before the next
        // paragraph mark clears the page break again.
        if (section_break_pending_) {
            paragraph.style.page_break_before = paragraph.style.page_break_before || section_starts_page_;
            section_break_pending_ = false;
        }
        return paragraph;
    }

    // The table depth of the innermost group's paragraph state.
    int paragraph_depth() const { return stack_.back().paragraph.table_depth; }

    void paragraph_break() {
        // A \par inside a list marker, font table or other destination ends no paragraph.
        if (state().destination != Destination::text) return;
        if (state().deleted) return;  // a deleted paragraph mark joins the paragraph to the next
        Story &s = story();
        const int depth = paragraph_depth();
        // The builder decides from the depth whether the paragraph joins a cell or the story's
        // blocks.
        s.tables.add_paragraph(take_paragraph(), depth, s.blocks);
    }

    void cell_break(bool nested) {
        if (state().destination != Destination::text) return;
        Story &s = story();
        // \cell always ends a cell of the outermost table, and \nestcell ends one at depth 2 or
        // deeper, even when no \itap was read.
        const int depth = nested ? std::max(2, paragraph_depth()) : 1;
        s.tables.end_cell(take_paragraph(), depth, s.blocks);
    }

    void row_break(bool nested) {
        if (state().destination != Destination::text) return;
        Story &s = story();
        // Row ends use the same depth rule as cell ends.
        s.tables.end_row(nested ? std::max(2, paragraph_depth()) : 1, s.blocks);
    }

    void finish_story(Story &s) {
        // A pending paragraph without a mark is kept only when it has content or a marker, so a
        // story ending on \par gains no empty paragraph.
        if (!s.current.runs.empty() || !s.marker.empty()) {
            const int depth = paragraph_depth();
            s.tables.add_paragraph(take_paragraph(), depth, s.blocks);
        }
        // Tables still open at the story's end are closed into its blocks.
        s.tables.close(s.blocks);
    }

    void start_note() {
        // Too deep: the note's group is skipped and its text lost.
        if (static_cast<int>(stories_.size()) >= max_story_depth) return enter(Destination::skip);
        stories_.emplace_back();
        // The note is finished when the group that carries this role closes.
        state().role = GroupRole::note;
        // The note's text starts in the document's default paragraph, outside every table.
        state().paragraph = ParagraphState{};
    }

    // Ends the note being read (with the note group's state) and refers to it from the text
    // around it, styled as that text (`outer`, the group around the note's).
    void finish_note(const GroupState &outer) {
        // Finishing happens before the pop, while story() is still the note.
        Story &s = story();
        finish_story(s);
        Note note{s.kind, std::move(s.blocks)};
        stories_.pop_back();
        // A note inside deleted text is read and then dropped, together with its reference.
        if (outer.deleted) return;
        document_.notes.push_back(std::move(note));
        // The reference run is pushed directly rather than through append_run, so it stays a run
        // of its own.
        story().current.runs.push_back(
            Run{resolved_style(outer), {}, RunKind::note_reference, static_cast<int>(document_.notes.size() - 1)});
    }

    // --- lists --------------------------------------------------------------------------------

    List *current_list_definition() { return list_definitions_.empty() ? nullptr : &list_definitions_.back().second; }

    // The level the list table words apply to: the last one added to the last \list.
    ListLevel *current_list_level() {
        List *list = current_list_definition();
        return list && !list->levels.empty() ? &list->levels.back() : nullptr;
    }

    // The document list of an \lsN override, made on its first use; -1 when there is none.
    int list_index(int override_number) {
        // \ls0 and paragraphs with no \ls belong to no list.
        if (override_number <= 0) return -1;
        // Each override number makes one document list, shared by every paragraph that names it.
        if (const auto used = list_of_override_.find(override_number); used != list_of_override_.end())
            return used->second;
        const auto definition_id = list_overrides_.find(override_number);
        if (definition_id == list_overrides_.end()) return -1;
        // The first definition with that \listid is used.
        const auto definition = std::find_if(list_definitions_.begin(), list_definitions_.end(),
                                             [&](const auto &entry) { return entry.first == definition_id->second; });
        if (definition == list_definitions_.end() || document_.lists.size() >= max_lists) return -1;
        List list = definition->second;
        // A definition with three levels, for example, gains default levels 3 to 8.
        for (int level = static_cast<int>(list.levels.size()); level < max_list_levels; ++level)
            list.levels.push_back(default_list_level(level));
        document_.lists.push_back(std::move(list));
        const int index = static_cast<int>(document_.lists.size() - 1);
        list_of_override_[override_number] = index;
        return index;
    }

    // An old-style list paragraph shares the list of every other with the same definition.
    void commit_number_definition() {
        // number_ is reset so the next \pn group starts from the defaults.
        NumberDefinition definition = number_;
        number_ = NumberDefinition{};
        auto found = number_lists_.find(definition);
        if (found == number_lists_.end()) {
            // When the list limit is reached the paragraph stays without a list.
            if (document_.lists.size() >= max_lists) return;
            List list;
            for (int level = 0; level < max_list_levels; ++level) list.levels.push_back(default_list_level(level));
            // number_word keeps the level within 0 to 8, so this index is in range.
            ListLevel &level = list.levels[definition.level];
            level.format = definition.format;
            level.start = definition.start;
            level.font = definition.font;
            // Bullets are written in symbol fonts at code points of their own: shown as U+2022.
            level.text = definition.format == NumberFormat::bullet
                             ? std::string("\xE2\x80\xA2")
                             : definition.before + "%" + std::to_string(definition.level + 1) + definition.after;
            if (definition.format == NumberFormat::bullet) level.font.clear();
            document_.lists.push_back(std::move(list));
            found = number_lists_.emplace(definition, static_cast<int>(document_.lists.size() - 1)).first;
            // Recorded so take_paragraph can set the paragraph's level from its list.
            number_levels_[found->second] = definition.level;
        }
        // state() is the paragraph's group, since the \pn group was popped before this runs.
        state().paragraph.number_list = found->second;
    }

    // --- tables -------------------------------------------------------------------------------

    RowDefinition &row_definition() { return story().tables.definition(std::max(1, paragraph_depth())); }

    // Points into the current row definition: the pending cell's borders, or the row's borders.
    Border *border_target() {
        RowDefinition &row = row_definition();
        switch (border_target_) {
        case BorderTarget::cell_top: return &row.pending.borders.top;
        case BorderTarget::cell_left: return &row.pending.borders.left;
        case BorderTarget::cell_bottom: return &row.pending.borders.bottom;
        case BorderTarget::cell_right: return &row.pending.borders.right;
        case BorderTarget::row_top: return &row.row_borders.top;
        case BorderTarget::row_left: return &row.row_borders.left;
        case BorderTarget::row_bottom: return &row.row_borders.bottom;
        case BorderTarget::row_right: return &row.row_borders.right;
        case BorderTarget::row_inner_horizontal: return &row.inner_horizontal;
        case BorderTarget::row_inner_vertical: return &row.inner_vertical;
        // With no target, the following border words change nothing.
        default: return nullptr;
        }
    }

    void set_border_style(BorderStyle style) {
        if (Border *border = border_target()) {
            border->style = style;
            // A style without a width gets 10 twips; a \brdrw read earlier for this border keeps
            // its width.
            if (border->width == 0 && style != BorderStyle::none) border->width = 10;
        }
    }

    // --- tables of fonts and colours ------------------------------------------------------------

    void commit_font() {
        // An empty name, or no \f before it, stores nothing; the code page is reset for the next
        // font either way.
        const std::string name = trim(font_name_);
        if (table_font_ >= 0 && !name.empty() && fonts_.size() < 65536)
            fonts_[table_font_] = Font{name, table_code_page_};
        font_name_.clear();
        table_code_page_ = 0;
    }

    // Index 0 and indices past the table give no colour, which leaves the default colour in force.
    std::optional<Color> color_at(int index) const {
        if (index <= 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
        return colors_[index];
    }

    // --- pictures -----------------------------------------------------------------------------

    void picture_nibble(std::uint8_t c) {
        const int value = hex_value(c);
        if (value < 0 || picture_bytes_.size() >= max_picture_) return;
        if (picture_high_ < 0) {
            picture_high_ = value;
        } else {
            picture_bytes_.push_back(static_cast<std::uint8_t>(picture_high_ << 4 | value));
            picture_high_ = -1;
        }
    }

    // The size a picture is shown at, in twips: its goal size scaled, the shape's frame for a
    // shape's picture, else for metafiles the size they declare (0.01 mm).
    std::pair<int, int> picture_size(bool in_shape) const {
        const PictureState &picture = picture_;
        // A shape's frame with positive width and height overrides the picture's own sizes.
        if (in_shape && shape_right_ > shape_left_ && shape_bottom_ > shape_top_) {
            return {clamp_length(shape_right_ - shape_left_), clamp_length(shape_bottom_ - shape_top_)};
        }
        long long width = picture.goal_width, height = picture.goal_height;
        if ((width <= 0 || height <= 0) && (picture.kind == PictureKind::wmf || picture.kind == PictureKind::emf)) {
            // 0.01 mm to twips, 2540 hundredths to 1440 twips an inch: \picw2540 gives 1440.
            width = static_cast<long long>(picture.width) * 1440 / 2540;
            height = static_cast<long long>(picture.height) * 1440 / 2540;
        }
        // No usable size gives 0 by 0, meaning the picture's own size.
        if (width <= 0 || height <= 0) return {0, 0};
        // Scaling is in percent: a goal of 1440 at \picscalex50 gives 720.
        width = width * (picture.scale_x > 0 ? picture.scale_x : 100) / 100;
        height = height * (picture.scale_y > 0 ? picture.scale_y : 100) / 100;
        // Kept between 1 twip and max_length after scaling.
        return {static_cast<int>(std::clamp<long long>(width, 1, max_length)),
                static_cast<int>(std::clamp<long long>(height, 1, max_length))};
    }

    void finish_picture(bool in_shape) {
        // The members are emptied so the next \pict starts clean; an unpaired last nibble is
        // dropped.
        std::vector<std::uint8_t> bytes = std::move(picture_bytes_);
        picture_bytes_.clear();
        picture_high_ = -1;
        // state() is the group around the picture: pictures inside non-text destinations are
        // dropped.
        if (bytes.empty() || state().destination != Destination::text) return;
        static const char *const extensions[] = {"dat", "png", "jpg", "emf", "wmf", "bmp", "dat"};
        // RTF stores DIBs without a file header; this gives them one so they read as BMP files.
        if (picture_.kind == PictureKind::dib) bytes = bmp_from_dib(bytes.data(), bytes.size());
        if (fallback_for_ >= 0) {
            // The \nonshppict picture becomes the fallback of the attachment before it and adds no
            // run.
            document_.attachments[fallback_for_].fallback = std::move(bytes);
            fallback_for_ = -1;
            return;
        }
        Attachment attachment;
        // Numbered in order from 1 across the document, e.g. "image1.png" then "image2.wmf".
        attachment.file_name = "image" + std::to_string(++picture_count_) + "." +
                               extensions[static_cast<int>(picture_.kind)];
        attachment.bytes = std::move(bytes);
        std::tie(attachment.width, attachment.height) = picture_size(in_shape);
        append_attachment(std::move(attachment));
    }

    void finish_next_graphic() {
        const std::string name = trim(next_graphic_name_);
        next_graphic_name_.clear();
        next_graphic_name_open_ = false;
        if (state().destination != Destination::text) return;
        // Set even when loading fails, so the placeholder text in the group is never shown as
        // text.
        state().attachment_holder = true;  // what follows in this group stands for the attachment
        // Without a loader, or without a name, the attachment is left out.
        if (name.empty() || !load_attachment_) return;
        std::optional<std::vector<std::uint8_t>> bytes = load_attachment_(name);
        if (!bytes) return;
        Attachment attachment;
        attachment.file_name = name;
        attachment.bytes = std::move(*bytes);
        attachment.width = next_graphic_width_;
        attachment.height = next_graphic_height_;
        append_attachment(std::move(attachment));
    }

    // --- control words ------------------------------------------------------------------------

    void control() {
        if (p_ >= end_) return;
        const std::uint8_t c = *p_;
        if (is_letter(c)) {
            std::string word;
            while (p_ < end_ && is_letter(*p_)) {
                // Letters past 32 are consumed but not kept, so a longer word is looked up by its
                // first 32.
                if (word.size() < 32) word += static_cast<char>(*p_);
                ++p_;
            }
            bool has_parameter = false;
            bool negative = false;
            long long value = 0;
            // A minus sign counts only when a digit follows it.
            if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && *(p_ + 1) >= '0' && *(p_ + 1) <= '9') {
                negative = true;
                ++p_;
            }
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                has_parameter = true;
                // Growth stops once the value passes INT_MAX; the clamp below then brings it back.
                // \fs99999999999 gives INT_MAX, which \fs rejects in favour of 24.
                if (value < INT_MAX) value = value * 10 + (*p_ - '0');
                ++p_;
            }
            // One space ends the word and is part of it; further spaces are text.
            if (p_ < end_ && *p_ == ' ') ++p_;
            if (value > INT_MAX) value = INT_MAX;
            const int parameter = static_cast<int>(negative ? -value : value);
            // Text before the word keeps the formatting in force before it.
            flush_bytes();
            const Word known = word_of(word);
            if (skip_ > 0) {
                --skip_;
                if (known != Word::bin) return;
            }
            // "\*" applies to the next word only.
            const bool ignorable = state().ignorable_next;
            state().ignorable_next = false;
            // The RTFD file name ends at the first control word.
            if (state().destination == Destination::next_graphic) next_graphic_name_open_ = false;
            word_control(known, has_parameter, parameter, ignorable);
            return;
        }
        ++p_;
        if (c == '\'') {
            // A malformed \' is consumed alone; the characters after it are read as usual.
            if (end_ - p_ < 2 || hex_value(p_[0]) < 0 || hex_value(p_[1]) < 0) return;
            const std::uint8_t byte = static_cast<std::uint8_t>(hex_value(p_[0]) << 4 | hex_value(p_[1]));
            p_ += 2;
            if (skip_ > 0) {
                --skip_;
                return;
            }
            // In a picture, escaped bytes are no hex digits and are dropped.
            if (state().destination != Destination::picture) pending_bytes_ += static_cast<char>(byte);
            return;
        }
        flush_bytes();
        if (skip_ > 0) {
            --skip_;
            return;
        }
        switch (c) {
        // Marks the next control word: unknown, it makes its group skipped.
        case '*': state().ignorable_next = true; break;
        case '\\':
        case '{':
        // Escaped braces and backslashes are text bytes, decoded with the rest.
        case '}': text_byte(c); break;
        // A no-break space; \_ below is a non-breaking hyphen.
        case '~': emit_code_point(0x00A0); break;
        case '_': emit_code_point(0x2011); break;
        case '\r':
        // A backslash before a line break is a paragraph mark.
        case '\n': paragraph_break(); break;
        case '\t': emit_text("\t"); break;
        default: break;  // \- \| \: and the rest show nothing
        }
    }

    void word_control(Word w, bool has_parameter, int n, bool ignorable) {
        const Destination destination = state().destination;
        // Inside a skipped destination only \bin acts, so binary data is stepped over rather than
        // read as RTF.
        if (destination == Destination::skip) {
            if (w == Word::bin) binary(n, false);
            return;
        }
        // \bin data is kept only inside a picture.
        if (w == Word::bin) return binary(n, destination == Destination::picture);
        if (w == Word::uc) {
            // Held per group, from 0 to 16 fallback characters.
            state().unicode_skip = std::clamp(n, 0, 16);
            return;
        }
        if (w == Word::u) {
            unicode(n);
            skip_ = state().unicode_skip;
            return;
        }
        // Known destination words are acted on even after "\*".
        if (destination_word(w)) return;
        if (ignorable && w == Word::unknown) return enter(Destination::skip);
        switch (destination) {
        case Destination::picture: return picture_word(w, n);
        case Destination::font_table: return font_table_word(w, n);
        case Destination::color_table: return color_table_word(w, n);
        case Destination::list_table: return list_table_word(w, n);
        case Destination::list_override_table: return list_override_word(w, n);
        case Destination::number_definition: return number_word(w, n);
        case Destination::next_graphic:
            if (w == Word::width) next_graphic_width_ = clamp_length(n);
            if (w == Word::height) next_graphic_height_ = clamp_length(n);
            return;
        case Destination::text:
        case Destination::list_marker: break;
        // Destinations such as the field instruction and level text only collect text; their
        // formatting words are ignored.
        default: return;  // the other destinations only collect text
        }
        // The checks run in this order, and the first that knows the word ends the search.
        if (document_word(w, n)) return;
        if (special_character(w)) return;
        if (paragraph_word(w, n)) return;
        if (table_word(w, n)) return;
        character_word(w, has_parameter, n);
    }

    // Words that open a destination or give a group its part; true when `w` was one.
    bool destination_word(Word w) {
        GroupState &s = state();
        switch (w) {
        // The word is dropped but its group is read as usual: \rtf1, \field and \fldrslt contents
        // stay text.
        case Word::ignored_group: return true;
        case Word::skipped_group: enter(Destination::skip); return true;
        case Word::fonttbl: enter(Destination::font_table); return true;
        case Word::colortbl: enter(Destination::color_table); return true;
        case Word::fldinst: enter(Destination::field_instruction); return true;
        case Word::listtable: enter(Destination::list_table); return true;
        case Word::listoverridetable: enter(Destination::list_override_table); return true;
        case Word::listtext: enter(Destination::list_marker); return true;
        case Word::pict:
            enter(Destination::picture);
            // Each \pict starts with default sizes and scale and no data.
            picture_ = PictureState{};
            picture_bytes_.clear();
            picture_high_ = -1;
            return true;
        case Word::next_graphic:
            enter(Destination::next_graphic);
            next_graphic_name_.clear();
            next_graphic_name_open_ = true;
            next_graphic_width_ = next_graphic_height_ = 0;
            return true;
        case Word::shppict:
            s.role = GroupRole::picture_choice;
            s.attachments_at_open = document_.attachments.size();
            return true;
        case Word::nonshppict:
            // The fallback picture for readers without shapes: left out when the \shppict
            // before it was read, or kept beside an enhanced metafile, which not every writer
            // of ours can draw.
            if (shape_picture_pending_) {
                // The last attachment is the one read inside \shppict, since the pairing stands
                // only when \shppict added one.
                const Attachment &shown = document_.attachments.back();
                if (is_enhanced_metafile(shown.bytes.data(), shown.bytes.size())) {
                    s.role = GroupRole::picture_fallback;
                    fallback_for_ = static_cast<int>(document_.attachments.size() - 1);
                } else {
                    enter(Destination::skip);
                }
            }
            shape_picture_pending_ = false;
            return true;
        case Word::shp:
            // A new shape starts undrawn and with an empty frame.
            shape_drawn_ = false;
            shape_left_ = shape_top_ = shape_right_ = shape_bottom_ = 0;
            return true;
        // in_shape is copied into inner groups, so a \pict anywhere in the instructions is sized
        // from the shape's frame.
        case Word::shpinst: s.in_shape = true; return true;
        case Word::shprslt:
            // The shape drawn again for readers without shapes.
            if (shape_drawn_) enter(Destination::skip);
            // Pictures in \shprslt take their own sizes, not the frame.
            s.in_shape = false;
            return true;
        // The property group itself is read as usual; only \sn and \sv change what it collects.
        case Word::sp: return true;
        case Word::sn:
            enter(Destination::shape_property_name);
            shape_property_.clear();
            return true;
        case Word::sv:
            // The picture property's value is a \pict group, read as a picture of the shape; every
            // other value is skipped.
            if (trim(shape_property_) != "pib") enter(Destination::skip);  // only the picture is shown
            return true;
        case Word::footnote:
            // A note outside text, such as in a list marker, is skipped.
            if (s.destination == Destination::text) start_note();
            else enter(Destination::skip);
            return true;
        case Word::ftnalt:
            // Marks the note being read as an endnote; outside a note it does nothing.
            if (stories_.size() > 1) story().kind = NoteKind::endnote;
            return true;
        case Word::chftn:
            // Inside a note \chftn is the note's own number. In the body nothing is added, since
            // finish_note adds the reference.
            if (stories_.size() > 1 && s.destination == Destination::text && !s.deleted)
                append_object(RunKind::note_mark, -1);
            return true;
        case Word::pn:
            enter(Destination::number_definition);
            number_ = NumberDefinition{};
            return true;
        default: return false;
        }
    }

    void picture_word(Word w, int n) {
        PictureState &picture = picture_;
        switch (w) {
        // The last picture kind word read before the group closes decides the kind.
        case Word::pngblip: picture.kind = PictureKind::png; break;
        case Word::jpegblip: picture.kind = PictureKind::jpeg; break;
        case Word::emfblip: picture.kind = PictureKind::emf; break;
        case Word::wmetafile: picture.kind = PictureKind::wmf; break;
        case Word::dibitmap: picture.kind = PictureKind::dib; break;
        case Word::other_picture: picture.kind = PictureKind::other; break;
        // \picw and \pich are kept unclamped; picture_size widens them before converting.
        case Word::picw: picture.width = n; break;
        case Word::pich: picture.height = n; break;
        case Word::picwgoal: picture.goal_width = clamp_length(n); break;
        case Word::pichgoal: picture.goal_height = clamp_length(n); break;
        case Word::picscalex: picture.scale_x = std::clamp(n, 0, 10000); break;
        case Word::picscaley: picture.scale_y = std::clamp(n, 0, 10000); break;
        default: break;
        }
    }

    void font_table_word(Word w, int n) {
        if (w == Word::f) {
            // The previous font is committed first, so a name not ended by ';' is not lost or
            // merged into the next.
            commit_font();
            table_font_ = n;
        } else if (w == Word::fcharset) {
            table_code_page_ = charset_code_page(n);
        } else if (w == Word::cpg) {
            // An explicit \cpg overrides a \fcharset code page read before it, and the reverse
            // holds too.
            table_code_page_ = n;
        }
    }

    void color_table_word(Word w, int n) {
        // Components are clamped: \red300 gives 255.
        const std::uint8_t component = static_cast<std::uint8_t>(std::clamp(n, 0, 255));
        if (w == Word::red) color_.red = component;
        else if (w == Word::green) color_.green = component;
        else if (w == Word::blue) color_.blue = component;
        else return;
        color_started_ = true;
    }

    void list_table_word(Word w, int n) {
        if (w == Word::list) {
            // A new definition starts with \listid 0 until \listid names it.
            if (list_definitions_.size() < max_lists) list_definitions_.emplace_back(0, List{});
            return;
        }
        if (w == Word::listid) {
            if (!list_definitions_.empty()) list_definitions_.back().first = n;
            return;
        }
        if (w == Word::listlevel) {
            List *list = current_list_definition();
            if (list && list->levels.size() < max_list_levels)
                list->levels.push_back(default_list_level(static_cast<int>(list->levels.size())));
            return;
        }
        if (w == Word::leveltext) {
            enter(Destination::level_text);
            level_text_.clear();
            return;
        }
        ListLevel *level = current_list_level();
        // Words before the first \listlevel have no level to change.
        if (!level) return;
        switch (w) {
        case Word::levelnfc: level->format = list_number_format(n); break;
        case Word::leveljc:
            // \leveljc1 centres, 2 aligns right, and anything else aligns left.
            level->alignment = n == 1 ? Alignment::center : n == 2 ? Alignment::right : Alignment::left;
            break;
        case Word::levelstartat: level->start = std::clamp(n, 0, 32767); break;
        case Word::levelfollow:
            level->follow = n == 1   ? ListLevel::Follow::space
                            : n == 2 ? ListLevel::Follow::nothing
                                     : ListLevel::Follow::tab;
            break;
        case Word::fi: level->first_line_indent = clamp_length(n); break;
        case Word::li: level->left_indent = clamp_length(n); break;
        case Word::f:
            // The font table must precede the list table for the name to be found.
            if (const auto found = fonts_.find(n); found != fonts_.end()) level->font = found->second.name;
            break;
        default: break;
        }
    }

    void list_override_word(Word w, int n) {
        // Each \listoverride names its \listid before its \ls, and override_list_id_ carries it to
        // the \ls.
        if (w == Word::listid) override_list_id_ = n;
        else if (w == Word::ls && list_overrides_.size() < max_lists) list_overrides_[n] = override_list_id_;
    }

    void number_word(Word w, int n) {
        NumberDefinition &number = number_;
        switch (w) {
        case Word::pnlvlblt: number.format = NumberFormat::bullet; break;
        case Word::pnlvlbody: number.level = 0; break;
        // Continuation paragraphs carry no number.
        case Word::pnlvlcont: number.format = NumberFormat::none; break;
        // \pnlvl is one-based: \pnlvl3 gives level 2, and values outside 1 to 9 are clamped.
        case Word::pnlvl: number.level = std::clamp(n - 1, 0, max_list_levels - 1); break;
        case Word::pndec: number.format = NumberFormat::decimal; break;
        case Word::pnucltr: number.format = NumberFormat::upper_letter; break;
        case Word::pnlcltr: number.format = NumberFormat::lower_letter; break;
        case Word::pnucrm: number.format = NumberFormat::upper_roman; break;
        case Word::pnlcrm: number.format = NumberFormat::lower_roman; break;
        case Word::pnstart: number.start = std::clamp(n, 0, 32767); break;
        case Word::pnf:
            if (const auto found = fonts_.find(n); found != fonts_.end()) number.font = found->second.name;
            break;
        case Word::pntxtb:
        case Word::pntxta:
            enter(Destination::number_text);
            number_text_.clear();
            number_text_after_ = w == Word::pntxta;
            break;
        default: break;
        }
    }

    bool document_word(Word w, int n) {
        switch (w) {
        case Word::ansicpg:
            // \ansicpg0 leaves the document code page unchanged.
            if (n > 0) document_code_page_ = n;
            return true;
        case Word::mac: document_code_page_ = 10000; return true;
        case Word::pc: document_code_page_ = 437; return true;
        case Word::pca: document_code_page_ = 850; return true;
        case Word::deff: default_font_ = n; return true;
        // \sectd restores the page-starting default for the section.
        case Word::sectd: section_starts_page_ = true; return true;
        case Word::sbknone: section_starts_page_ = false; return true;
        case Word::sbkpage: section_starts_page_ = true; return true;
        default: return false;
        }
    }

    bool special_character(Word w) {
        switch (w) {
        case Word::par: paragraph_break(); return true;
        case Word::sect:
            // The paragraph before the section mark ends, and the next one starts the new section.
            paragraph_break();
            section_break_pending_ = true;
            section_starts_page_ = true;
            return true;
        case Word::cell: cell_break(false); return true;
        case Word::nestcell: cell_break(true); return true;
        case Word::row: row_break(false); return true;
        case Word::nestrow: row_break(true); return true;
        case Word::page:
            // A page break is a run of its own inside the paragraph.
            if (state().destination == Destination::text && !state().deleted) append_object(RunKind::page_break, -1);
            return true;
        // \line breaks the line inside the paragraph, as '\n' in the run text.
        case Word::line: emit_text("\n"); return true;
        case Word::tab: emit_text("\t"); return true;
        case Word::emdash: emit_code_point(0x2014); return true;
        case Word::endash: emit_code_point(0x2013); return true;
        case Word::bullet: emit_code_point(0x2022); return true;
        case Word::lquote: emit_code_point(0x2018); return true;
        case Word::rquote: emit_code_point(0x2019); return true;
        case Word::ldblquote: emit_code_point(0x201C); return true;
        case Word::rdblquote: emit_code_point(0x201D); return true;
        case Word::emspace: emit_code_point(0x2003); return true;
        case Word::enspace: emit_code_point(0x2002); return true;
        default: return false;
        }
    }

    bool paragraph_word(Word w, int n) {
        GroupState &s = state();
        ParagraphState &paragraph = s.paragraph;
        ParagraphStyle &style = paragraph.style;
        switch (w) {
        case Word::pard:
            // \pard resets table depth and list too, so each paragraph inside a table repeats
            // \intbl or \itap.
            paragraph = ParagraphState{};
            s.pending_tab_kind = TabKind::left;
            return true;
        case Word::ql: style.alignment = Alignment::left; return true;
        case Word::qc: style.alignment = Alignment::center; return true;
        case Word::qr: style.alignment = Alignment::right; return true;
        case Word::qj: style.alignment = Alignment::justified; return true;
        case Word::li: style.left_indent = clamp_length(n); return true;
        case Word::ri: style.right_indent = clamp_length(n); return true;
        case Word::fi: style.first_line_indent = clamp_length(n); return true;
        case Word::sb: style.space_before = clamp_length(n); return true;
        case Word::sa: style.space_after = clamp_length(n); return true;
        case Word::tqr: s.pending_tab_kind = TabKind::right; return true;
        case Word::tqc: s.pending_tab_kind = TabKind::center; return true;
        case Word::tqdec: s.pending_tab_kind = TabKind::decimal; return true;
        case Word::tx:
            // At most 64 tab stops a paragraph; \tqr\tx720 gives a right tab at 720 twips.
            if (style.tab_stops.size() < 64) style.tab_stops.push_back(TabStop{clamp_length(n), s.pending_tab_kind});
            // A later \tx without a kind word is a left tab again.
            s.pending_tab_kind = TabKind::left;
            return true;
        case Word::rtlpar: style.right_to_left = true; return true;
        case Word::ltrpar: style.right_to_left = false; return true;
        case Word::pagebb: style.page_break_before = true; return true;
        case Word::intbl:
            // \intbl never lowers a depth set by \itap.
            if (paragraph.table_depth == 0) paragraph.table_depth = 1;
            return true;
        // \itap0 takes the paragraph out of tables.
        case Word::itap: paragraph.table_depth = std::clamp(n, 0, max_table_depth); return true;
        case Word::ls: paragraph.list_override = n; return true;
        // The level is clamped to 0 to 8 to fit the nine levels of a list.
        case Word::ilvl: style.list_level = std::clamp(n, 0, max_list_levels - 1); return true;
        default: return false;
        }
    }

    bool table_word(Word w, int n) {
        auto border = [&](BorderTarget target) {
            border_target_ = target;
            // Each border word starts its border afresh, so width and colour words after it apply
            // to a clean border.
            if (Border *b = border_target()) *b = Border{};
            return true;
        };
        switch (w) {
        case Word::trowd: {
            RowDefinition &row = row_definition();
            // \trowd clears the definition at the current depth, cells and borders alike.
            row = RowDefinition{};
            border_target_ = BorderTarget::none;
            return true;
        }
        case Word::cellx: {
            RowDefinition &row = row_definition();
            // Properties read before \cellx belong to the cell that \cellx closes; past 1024 cells
            // the cell is dropped.
            if (row.layout.cells.size() < 1024) {
                row.pending.right_edge = clamp_length(n);
                row.layout.cells.push_back(std::move(row.pending));
            }
            // The next cell's properties start from the defaults.
            row.pending = TableCell{};
            border_target_ = BorderTarget::none;
            return true;
        }
        case Word::trleft: row_definition().layout.left_edge = clamp_length(n); return true;
        case Word::trgaph:
        // \trgaph and \trpaddl both set the margin, and the later one wins.
        case Word::trpaddl: row_definition().layout.cell_margin = std::clamp(n, 0, 1440); return true;
        case Word::trql: row_definition().layout.alignment = Alignment::left; return true;
        case Word::trqc: row_definition().layout.alignment = Alignment::center; return true;
        case Word::trqr: row_definition().layout.alignment = Alignment::right; return true;
        case Word::trrh: row_definition().layout.height = clamp_length(n); return true;
        case Word::trhdr: row_definition().layout.header = true; return true;
        case Word::rtlrow: row_definition().layout.right_to_left = true; return true;
        case Word::ltrrow: row_definition().layout.right_to_left = false; return true;
        case Word::clbrdrt: return border(BorderTarget::cell_top);
        case Word::clbrdrl: return border(BorderTarget::cell_left);
        case Word::clbrdrb: return border(BorderTarget::cell_bottom);
        case Word::clbrdrr: return border(BorderTarget::cell_right);
        case Word::trbrdrt: return border(BorderTarget::row_top);
        case Word::trbrdrl: return border(BorderTarget::row_left);
        case Word::trbrdrb: return border(BorderTarget::row_bottom);
        case Word::trbrdrr: return border(BorderTarget::row_right);
        case Word::trbrdrh: return border(BorderTarget::row_inner_horizontal);
        case Word::trbrdrv: return border(BorderTarget::row_inner_vertical);
        // Paragraph borders are not kept; clearing the target stops their style words from
        // changing a cell's border.
        case Word::paragraph_border: border_target_ = BorderTarget::none; return true;
        case Word::brdrs: set_border_style(BorderStyle::single); return true;
        case Word::brdrth: set_border_style(BorderStyle::thick); return true;
        case Word::brdrdb: set_border_style(BorderStyle::double_line); return true;
        case Word::brdrdot: set_border_style(BorderStyle::dotted); return true;
        case Word::brdrdash: set_border_style(BorderStyle::dashed); return true;
        case Word::brdrnone: set_border_style(BorderStyle::none); return true;
        case Word::brdrw:
            // The width is kept between 1 and 255 twips.
            if (Border *b = border_target()) b->width = std::clamp(n, 1, 255);
            return true;
        case Word::brdrcf:
            if (Border *b = border_target()) b->color = color_at(n);
            return true;
        case Word::clcbpat: row_definition().pending.shading = color_at(n); return true;
        case Word::clvertalt: row_definition().pending.vertical_alignment = CellAlignment::top; return true;
        case Word::clvertalc: row_definition().pending.vertical_alignment = CellAlignment::center; return true;
        case Word::clvertalb: row_definition().pending.vertical_alignment = CellAlignment::bottom; return true;
        case Word::clmgf: row_definition().pending.horizontal_merge = Merge::first; return true;
        case Word::clmrg: row_definition().pending.horizontal_merge = Merge::rest; return true;
        case Word::clvmgf: row_definition().pending.vertical_merge = Merge::first; return true;
        case Word::clvmrg: row_definition().pending.vertical_merge = Merge::rest; return true;
        // The shape's frame, in twips, which picture_size uses for pictures inside the shape's
        // instructions.
        case Word::shpleft: shape_left_ = clamp_length(n); return true;
        case Word::shptop: shape_top_ = clamp_length(n); return true;
        case Word::shpright: shape_right_ = clamp_length(n); return true;
        case Word::shpbottom: shape_bottom_ = clamp_length(n); return true;
        default: return false;
        }
    }

    void character_word(Word w, bool has_parameter, int n) {
        GroupState &s = state();
        CharacterStyle &style = s.style;
        // \b and \b1 turn bold on, and \b0 turns it off.
        const bool on = !has_parameter || n != 0;
        switch (w) {
        case Word::plain: {
            // \plain resets character formatting, keeping the field's link and the 12-point size.
            const std::string link = style.link;
            style = CharacterStyle{};
            style.size_half_points = 24;
            style.link = link;  // a field result keeps its link
            // Back to the document's default font.
            s.font = -1;
            break;
        }
        case Word::b: style.bold = on; break;
        case Word::i: style.italic = on; break;
        case Word::strike: style.strike_through = on; break;
        case Word::ulnone: style.underline = false; break;
        case Word::ul: style.underline = on; break;
        case Word::super: style.vertical = on ? VerticalPosition::superscript : VerticalPosition::baseline; break;
        case Word::sub: style.vertical = on ? VerticalPosition::subscript : VerticalPosition::baseline; break;
        case Word::nosupersub: style.vertical = VerticalPosition::baseline; break;
        case Word::up: style.vertical = n > 0 ? VerticalPosition::superscript : VerticalPosition::baseline; break;
        case Word::dn: style.vertical = n > 0 ? VerticalPosition::subscript : VerticalPosition::baseline; break;
        // Sizes outside 1 to 3276 half-points fall back to 24.
        case Word::fs: style.size_half_points = n > 0 && n <= 3276 ? n : 24; break;
        case Word::f: s.font = n; break;
        case Word::cf: style.foreground = color_at(n); break;
        case Word::cb: style.background = color_at(n); break;
        case Word::caps: style.caps = on; break;
        case Word::scaps: style.small_caps = on; break;
        case Word::v: style.hidden = on; break;
        // Deleted text is dropped in emit_text and by its objects' checks.
        case Word::deleted: s.deleted = on; break;
        default: break;
        }
    }

    void unicode(int n) {
        std::uint32_t cp = n < 0 ? static_cast<std::uint32_t>(n + 65536) : static_cast<std::uint32_t>(n);
        // Parameters past 0xFFFF are no UTF-16 unit and become U+FFFD.
        if (cp > 0xFFFF) cp = 0xFFFD;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // An earlier high surrogate that was never completed becomes U+FFFD first.
            settle_surrogate();
            high_surrogate_ = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF && high_surrogate_) {
            cp = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (cp - 0xDC00);
            high_surrogate_ = 0;
        }
        emit_code_point(cp);  // a lone low surrogate becomes U+FFFD there
    }

    // \binN: N raw bytes follow, bounded by the input.
    void binary(int n, bool keep) {
        // Negative counts read nothing, and a count past the input stops at its end.
        const std::size_t count = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), end_ - p_);
        if (keep) {
            // Only the room left under max_picture_ is kept; the rest is stepped over.
            const std::size_t room = max_picture_ - std::min(max_picture_, picture_bytes_.size());
            picture_bytes_.insert(picture_bytes_.end(), p_, p_ + std::min(count, room));
        }
        p_ += count;
    }

    // 256 MiB of picture data, per picture.
    static constexpr std::size_t max_picture_ = 256u << 20;

    const std::uint8_t *p_;
    const std::uint8_t *end_;
    const AttachmentLoader &load_attachment_;
    // Set when the document group or a stray '}' closes, and it stops the read loop.
    bool finished_ = false;
    std::vector<GroupState> stack_;
    std::vector<Story> stories_;
    Document document_;
    CodePages code_pages_;
    std::string pending_bytes_;
    int skip_ = 0;
    // A high surrogate waiting for its low half, or 0.
    std::uint32_t high_surrogate_ = 0;
    // Windows-1252 unless \ansicpg, \mac, \pc or \pca sets another.
    int document_code_page_ = 1252;
    int default_font_ = 0;
    // Font table entries by font number; \f and \deff look up here.
    std::map<int, Font> fonts_;
    // The font number being defined, -1 before the first \f in the table.
    int table_font_ = -1;
    int table_code_page_ = 0;
    std::string font_name_;
    // Colour table entries in order; \cf 1 names the second entry.
    std::vector<std::optional<Color>> colors_;
    Color color_;
    bool color_started_ = false;
    std::string field_instruction_;
    // Pictures and shapes.
    PictureState picture_;
    std::vector<std::uint8_t> picture_bytes_;
    // The high nibble of a byte waiting for its second hex digit, or -1.
    int picture_high_ = -1;
    int picture_count_ = 0;
    bool shape_picture_pending_ = false;  // a \shppict picture was read: its \nonshppict is not
    bool shape_drawn_ = false;            // the current shape showed something: its \shprslt is not
    int fallback_for_ = -1;               // the attachment the \nonshppict picture being read stands in for
    // The current \shp's frame in twips, all 0 until its \shpleft and the rest are read.
    int shape_left_ = 0, shape_top_ = 0, shape_right_ = 0, shape_bottom_ = 0;
    std::string shape_property_;
    std::string next_graphic_name_;
    bool next_graphic_name_open_ = false;
    int next_graphic_width_ = 0, next_graphic_height_ = 0;
    // Lists.
    std::vector<std::pair<int, List>> list_definitions_;  // by \listid
    std::map<int, int> list_overrides_;                   // \ls number to \listid
    std::map<int, int> list_of_override_;                 // \ls number to Document::lists
    // The \listid of the \listoverride being read.
    int override_list_id_ = 0;
    std::string level_text_;
    NumberDefinition number_;
    std::map<NumberDefinition, int> number_lists_;
    std::map<int, int> number_levels_;  // list of an old-style definition to its level
    std::string number_text_;
    bool number_text_after_ = false;
    // Tables and sections.
    BorderTarget border_target_ = BorderTarget::none;
    // Set by \sect and consumed by the next take_paragraph.
    bool section_break_pending_ = false;
    bool section_starts_page_ = true;
};

}  // namespace

std::optional<Document> read_rtf(const std::uint8_t *bytes, std::size_t count,
                                 const AttachmentLoader &load_attachment) {
    // A null pointer gives no document; a non-null pointer with a count under five fails the
    // "{\rtf" check in read.
    if (!bytes) return std::nullopt;
    return Reader(bytes, count, load_attachment).read();
}

}  // namespace lv::rich
