"""Reads a DOCX package the way a word processor shows it and answers, feature by feature,
whether a document kept what its source had: text, character and paragraph formatting, lists,
tables, pictures, notes, page breaks, right-to-left paragraphs, and that hidden and deleted text
stays unseen. Works on any writer's DOCX (ours, LibreOffice's): only WordprocessingML is read,
through lxml as python-docx loads it."""
import zipfile

from lxml import etree

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
NS = {"w": W, "wp": WP}


def _w(name):
    return f"{{{W}}}{name}"


def _on(element):
    """A toggle property (<w:b/>, <w:caps w:val="true"/>) that is switched on."""
    if element is None:
        return False
    return element.get(_w("val"), "true") not in ("0", "false", "off", "none")


class Package:
    def __init__(self, path):
        with zipfile.ZipFile(path) as archive:
            names = set(archive.namelist())

            def part(name):
                return etree.fromstring(archive.read(name)) if name in names else None

            self.body = part("word/document.xml")
            self.footnotes = part("word/footnotes.xml")
            self.endnotes = part("word/endnotes.xml")
            self.numbering = part("word/numbering.xml")
            styles = part("word/styles.xml")
            self.default_font = (styles.xpath("w:docDefaults/w:rPrDefault/w:rPr/w:rFonts/@w:ascii", namespaces=NS)
                                 if styles is not None else [])
            self.media = sorted(name for name in names if name.startswith("word/media/"))

    def stories(self):
        return [root for root in (self.body, self.footnotes, self.endnotes) if root is not None]

    # --- what a reader sees ----------------------------------------------------------------

    @staticmethod
    def run_visible(run):
        if run.xpath("ancestor::w:del", namespaces=NS):
            return False
        return not _on(run.find("w:rPr/w:vanish", NS))

    @staticmethod
    def run_text(run):
        return "".join(t.text or "" for t in run.iter(_w("t")))

    def visible_text(self):
        pieces = []
        for root in self.stories():
            for paragraph in root.iter(_w("p")):
                pieces.append("".join(self.run_text(r) for r in paragraph.iter(_w("r")) if self.run_visible(r)))
        return "\n".join(pieces)

    def runs_with(self, text):
        return [r for root in self.stories() for r in root.iter(_w("r"))
                if text in self.run_text(r) and self.run_visible(r)]

    def paragraph_with(self, text):
        for root in self.stories():
            for paragraph in root.iter(_w("p")):
                if text in "".join(self.run_text(r) for r in paragraph.iter(_w("r")) if self.run_visible(r)):
                    return paragraph
        return None

    def cell_with(self, text):
        paragraph = self.paragraph_with(text)
        if paragraph is None:
            return None
        cells = paragraph.xpath("ancestor::w:tc[1]", namespaces=NS)
        return cells[0] if cells else None

    def run_property(self, text, name):
        runs = self.runs_with(text)
        return bool(runs) and all(_on(r.find(f"w:rPr/w:{name}", NS)) for r in runs)

    def list_level(self, text):
        """(number format, level) of the list the paragraph holding `text` is an item of."""
        paragraph = self.paragraph_with(text)
        if paragraph is None or self.numbering is None:
            return None
        num = paragraph.find("w:pPr/w:numPr/w:numId", NS)
        level = paragraph.find("w:pPr/w:numPr/w:ilvl", NS)
        if num is None:
            return None
        number_id, ilvl = num.get(_w("val")), level.get(_w("val")) if level is not None else "0"
        abstract = self.numbering.xpath(f"w:num[@w:numId='{number_id}']/w:abstractNumId/@w:val", namespaces=NS)
        if not abstract or number_id == "0":
            return None
        formats = self.numbering.xpath(
            f"w:abstractNum[@w:abstractNumId='{abstract[0]}']/w:lvl[@w:ilvl='{ilvl}']/w:numFmt/@w:val", namespaces=NS)
        return (formats[0] if formats else "decimal", int(ilvl))


# --- the checks: each takes a package and its arguments and says whether the feature is there ---

def has_text(package, *pieces):
    text = package.visible_text()
    return all(piece in text for piece in pieces)


def unseen(package, piece):
    return piece not in package.visible_text()


def bold(package, text):
    return package.run_property(text, "b")


def italic(package, text):
    return package.run_property(text, "i")


def underline(package, text):
    runs = package.runs_with(text)
    return bool(runs) and all(_on(r.find("w:rPr/w:u", NS)) for r in runs)


def caps(package, text):
    return package.run_property(text, "caps")


def small_caps(package, text):
    return package.run_property(text, "smallCaps")


def font(package, text, name):
    """The runs holding `text` are shown in the font: their own, else the document's default."""
    runs = package.runs_with(text)
    return bool(runs) and all((r.xpath("w:rPr/w:rFonts/@w:ascii", namespaces=NS) or package.default_font) == [name]
                              for r in runs)


def size(package, text, half_points):
    runs = package.runs_with(text)
    return bool(runs) and all(r.xpath("w:rPr/w:sz/@w:val", namespaces=NS) == [str(half_points)] for r in runs)


def color(package, text, rgb):
    runs = package.runs_with(text)
    return bool(runs) and all([v.upper() for v in r.xpath("w:rPr/w:color/@w:val", namespaces=NS)] == [rgb]
                              for r in runs)


def aligned(package, text, *values):
    paragraph = package.paragraph_with(text)
    return paragraph is not None and paragraph.xpath("string(w:pPr/w:jc/@w:val)", namespaces=NS) in values


def indented(package, text, left, first_line):
    paragraph = package.paragraph_with(text)
    if paragraph is None:
        return False
    ind = paragraph.find("w:pPr/w:ind", NS)
    if ind is None:
        return False
    start = int(ind.get(_w("left"), ind.get(_w("start"), "0")))
    first = int(ind.get(_w("firstLine"), "0")) - int(ind.get(_w("hanging"), "0"))
    return abs(start - left) <= 20 and abs(first - first_line) <= 20


def list_item(package, text, number_format, level):
    return package.list_level(text) == (number_format, level)


def no_literal_marker(package, text, marker):
    """The list marker is the list's own, not typed into the item's text."""
    paragraph = package.paragraph_with(text)
    return paragraph is not None and marker not in "".join(package.run_text(r) for r in paragraph.iter(_w("r")))


def in_table(package, text):
    return package.cell_with(text) is not None


def nested_table(package, text):
    cell = package.cell_with(text)
    return cell is not None and bool(cell.xpath("ancestor::w:tc", namespaces=NS))


def cell_width(package, text, twips):
    cell = package.cell_with(text)
    if cell is None:
        return False
    widths = cell.xpath("w:tcPr/w:tcW/@w:w", namespaces=NS)
    return bool(widths) and abs(int(widths[0]) - twips) <= 30


def spans_columns(package, text, count):
    cell = package.cell_with(text)
    return cell is not None and cell.xpath("string(w:tcPr/w:gridSpan/@w:val)", namespaces=NS) == str(count)


def spans_rows(package, text):
    """The cell starts a vertical merge and the row below continues it."""
    cell = package.cell_with(text)
    if cell is None or cell.xpath("string(w:tcPr/w:vMerge/@w:val)", namespaces=NS) != "restart":
        return False
    row = cell.getparent()
    below = row.getnext()
    while below is not None and below.tag != _w("tr"):
        below = below.getnext()
    if below is None:
        return False
    return any(c.find("w:tcPr/w:vMerge", NS) is not None and c.find("w:tcPr/w:vMerge", NS).get(_w("val"), "continue") == "continue"
               for c in below.iter(_w("tc")))


def bordered(package, text):
    cell = package.cell_with(text)
    if cell is None:
        return False
    sides = cell.xpath("w:tcPr/w:tcBorders/*/@w:val", namespaces=NS)
    if not sides:
        table = cell.xpath("ancestor::w:tbl[1]", namespaces=NS)[0]
        sides = table.xpath("w:tblPr/w:tblBorders/*/@w:val", namespaces=NS)
    return any(side not in ("nil", "none") for side in sides)


def pictures(package, count, width_emu=None, height_emu=None):
    extents = package.body.xpath("//wp:extent", namespaces=NS)
    if len(package.media) < count or len(extents) < count:
        return False
    if width_emu is None:
        return True
    return any(abs(int(e.get("cx")) - width_emu) <= width_emu * 0.02 and
               abs(int(e.get("cy")) - height_emu) <= height_emu * 0.02 for e in extents)


def footnote(package, text):
    return (package.footnotes is not None and bool(package.body.xpath("//w:footnoteReference", namespaces=NS)) and
            any(text in "".join(package.run_text(r) for r in note.iter(_w("r")))
                for note in package.footnotes.iter(_w("footnote"))))


def endnote(package, text):
    return (package.endnotes is not None and bool(package.body.xpath("//w:endnoteReference", namespaces=NS)) and
            any(text in "".join(package.run_text(r) for r in note.iter(_w("r")))
                for note in package.endnotes.iter(_w("endnote"))))


def page_break_before(package, text):
    paragraph = package.paragraph_with(text)
    if paragraph is None:
        return False
    if _on(paragraph.find("w:pPr/w:pageBreakBefore", NS)):
        return True
    if paragraph.xpath(".//w:br[@w:type='page']", namespaces=NS):
        return True
    previous = paragraph.getprevious()
    return previous is not None and bool(previous.xpath(".//w:br[@w:type='page']", namespaces=NS))


def right_to_left(package, text):
    paragraph = package.paragraph_with(text)
    return paragraph is not None and _on(paragraph.find("w:pPr/w:bidi", NS))
