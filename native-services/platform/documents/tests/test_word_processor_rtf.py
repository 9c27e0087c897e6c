"""What word processors write in RTF, each with the smallest document that shows it, converted
by the built library to DOCX (read back as WordprocessingML) and, through an RTFD folder, to
HTML (read back with an HTML parser): pictures and shapes, the last paragraph's formatting,
hidden and deleted text, notes, tables, lists, page breaks, right-to-left, caps, and what the
HTML writer must escape or refuse."""
import base64
import ctypes
import html.parser
import os
import shutil
import struct
import unittest
import zipfile

import lvimage as lv
import rich_text_features as f

lib = lv.lib
lib.lv_text_to_docx.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
lib.lv_text_to_docx.restype = ctypes.c_int32
lib.lv_rtfd_to_html.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.lv_rtfd_to_html.restype = ctypes.c_int32

HEAD = rb"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman Times New Roman;}}{\colortbl;\red0\green0\blue0;\red255\green0\blue0;\red0\green128\blue0;}"


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


def enhanced_metafile():
    """A minimal enhanced metafile: its header (frame 20 x 10 mm), one rectangle, the end."""
    rectangle = struct.pack("<II4i", 43, 24, 10, 10, 60, 30)
    end = struct.pack("<5I", 14, 20, 0, 16, 20)
    size = 88 + len(rectangle) + len(end)
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, 0, 0, 75, 37, 0, 0, 2000, 1000,
                         0x464D4520, 0x10000, size, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240)
    return header + rectangle + end


def windows_metafile():
    """A bare Windows metafile as RTF stores it: a 40 x 30 window filled by a red rectangle."""
    records = [
        struct.pack("<IHhh", 5, 0x020B, 0, 0),             # window origin
        struct.pack("<IHhh", 5, 0x020C, 30, 40),           # window extent (y, x)
        struct.pack("<IHHIH", 7, 0x02FC, 0, 0x0000FF, 0),  # solid red brush
        struct.pack("<IHH", 4, 0x012D, 0),                 # select it
        struct.pack("<IHhhhh", 7, 0x041B, 30, 40, 0, 0),   # rectangle (bottom, right, top, left)
        struct.pack("<IH", 3, 0),                          # end
    ]
    body = b"".join(records)
    return struct.pack("<HHHIHIH", 1, 9, 0x0300, 9 + len(body) // 2, 1, 7, 0) + body


class Page(html.parser.HTMLParser):
    """The elements of a page as [tag, attributes, the text they hold], in page order."""
    VOID = {"img", "br", "hr", "meta", "link", "input"}

    def __init__(self, text):
        super().__init__()
        self.elements, self.open = [], []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        element = [tag, dict(attrs), ""]
        self.elements.append(element)
        if tag not in self.VOID:
            self.open.append(element)

    def handle_endtag(self, tag):
        while self.open:
            if self.open.pop()[0] == tag:
                break

    def handle_data(self, data):
        for element in self.open:
            element[2] += data

    def all(self, tag):
        return [element for element in self.elements if element[0] == tag]

    def tags(self):
        return [element[0] for element in self.elements]


class WordProcessorRtfTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = lv.Workdir()
        cls.png = cls.work.file("pic.png")
        lv.run("convert", "-size", "40x30", "xc:red", cls.png)
        cls.png_hex = lv.read(cls.png).hex().encode()

    @classmethod
    def tearDownClass(cls):
        cls.work.remove()

    def docx(self, body, head=HEAD, expect=1):
        out = self.work.file("out.docx")
        if os.path.exists(out):
            os.remove(out)
        data = head + body + b"}"
        self.assertEqual(lib.lv_text_to_docx(data, len(data), b"public.rtf", out.encode()), expect)
        if expect == 0:
            self.assertFalse(os.path.exists(out))
            return None
        return f.Package(out)

    def html(self, body, head=HEAD, files=None, expect=1):
        folder = self.work.file("doc.rtfd")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, "TXT.rtf"), "wb") as handle:
            handle.write(head + body + b"}")
        for name, data in (files or {}).items():
            with open(os.path.join(folder, name), "wb") as handle:
                handle.write(data)
        out = self.work.file("out.html")
        if os.path.exists(out):
            os.remove(out)
        self.assertEqual(lib.lv_rtfd_to_html(folder.encode(), out.encode()), expect)
        if expect == 0:
            self.assertFalse(os.path.exists(out))
            return None
        with open(out, encoding="utf-8") as handle:
            return handle.read()

    @staticmethod
    def media(package_path):
        with zipfile.ZipFile(package_path) as package:
            return {name: package.read(name) for name in package.namelist() if name.startswith("word/media/")}

    # --- pictures --------------------------------------------------------------------------

    def word_picture(self, scale=b"\\picscalex200\\picscaley100"):
        """A picture as Word writes it: \\shppict with its properties and blip id, then the
        \\nonshppict metafile for readers without shapes."""
        return (b"Antes {\\*\\shppict{\\pict{\\*\\picprop\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}"
                b"{\\sp{\\sn wzDescription}{\\sv Descri\\'e7\\'e3o}}}" + scale +
                b"\\picw1058\\pich794\\picwgoal600\\pichgoal450\\pngblip\\bliptag-1{\\*\\blipuid deadbeefdeadbeefdeadbeefdeadbeef}" +
                self.png_hex + b"}}{\\nonshppict{\\pict\\picw1058\\pich794\\picwgoal600\\pichgoal450\\wmetafile8 "
                b"0100090000036c0000000000}} depois\\par ")

    def test_word_pictures_are_kept_at_their_size(self):
        package = self.docx(self.word_picture())
        self.assertTrue(f.has_text(package, "Antes  depois"))
        media = self.media(self.work.file("out.docx"))
        self.assertEqual(list(media), ["word/media/image1.png"])
        self.assertEqual(png_size(media["word/media/image1.png"]), (40, 30))
        extents = package.body.xpath("//wp:extent", namespaces=f.NS)
        self.assertEqual([(int(e.get("cx")), int(e.get("cy"))) for e in extents], [(1200 * 635, 450 * 635)])

        page = Page(self.html(self.word_picture()))
        images = page.all("img")
        self.assertEqual(len(images), 1)
        self.assertIn("width:60pt;height:22.5pt", images[0][1]["style"])
        self.assertEqual(png_size(base64.b64decode(images[0][1]["src"].split(",", 1)[1])), (40, 30))

    def test_picture_formats(self):
        bmp = self.work.file("dib.bmp")
        lv.run("convert", "-size", "8x6", "xc:green", "BMP3:" + bmp)
        dib = lv.read(bmp)[14:]
        png = lv.read(self.png)
        cases = [
            # (picture group, media name, pixel size or None, extent in EMU)
            (b"{\\pict\\dibitmap0\\picw8\\pich6 " + dib.hex().encode() + b"}", "image1.png", (8, 6), (8 * 9525, 6 * 9525)),
            # An enhanced metafile is kept as it is, at its frame's size (20 x 10 mm).
            (b"{\\pict\\emfblip " + enhanced_metafile().hex().encode() + b"}", "image1.emf", None, (720000, 360000)),
            # A metafile alone is drawn at twice the pixels of its shown size.
            (b"{\\pict\\wmetafile8\\picwgoal600\\pichgoal450 " + windows_metafile().hex().encode() + b"}", "image1.png",
             (80, 60), (600 * 635, 450 * 635)),
            # Binary data; the format is read from the bytes, not from the word before them.
            (b"{\\pict\\jpegblip\\picwgoal1500\\pichgoal300\\bin" + str(len(png)).encode() + b" " + png + b"}",
             "image1.png", (40, 30), (1500 * 635, 300 * 635)),
        ]
        for group, name, pixels, extent in cases:
            with self.subTest(name=name, pixels=pixels):
                package = self.docx(b"x " + group + b" y\\par ")
                media = self.media(self.work.file("out.docx"))
                self.assertEqual(list(media), ["word/media/" + name])
                if pixels:
                    self.assertEqual(png_size(media["word/media/" + name]), pixels)
                self.assertTrue(f.has_text(package, "x  y"))
                extents = package.body.xpath("//wp:extent", namespaces=f.NS)
                self.assertEqual([(int(e.get("cx")), int(e.get("cy"))) for e in extents], [extent])

        page = Page(self.html(b"x {\\pict\\wmetafile8\\picwgoal600\\pichgoal450 " + windows_metafile().hex().encode() + b"} y\\par "))
        sources = [element[1]["src"] for element in page.all("img")]
        self.assertEqual([png_size(base64.b64decode(source.split(",", 1)[1])) for source in sources], [(80, 60)])

        # Word's enhanced metafile with its metafile for readers without shapes: DOCX keeps the
        # first, HTML draws the second.
        both = (b"x {\\*\\shppict{\\pict\\emfblip\\picwgoal600\\pichgoal450 " + enhanced_metafile().hex().encode() +
                b"}}{\\nonshppict{\\pict\\wmetafile8\\picwgoal600\\pichgoal450 " + windows_metafile().hex().encode() + b"}} y\\par ")
        self.docx(both)
        self.assertEqual(list(self.media(self.work.file("out.docx"))), ["word/media/image1.emf"])
        sources = [element[1]["src"] for element in Page(self.html(both)).all("img")]
        self.assertEqual([png_size(base64.b64decode(source.split(",", 1)[1])) for source in sources], [(80, 60)])

        # A picture no format here reads fails the conversion: it is never dropped in silence.
        self.docx(b"x {\\pict\\macpict 0011223344556677} y\\par ", expect=0)
        self.docx(b"x {\\pict\\pngblip 89504e470d0a1a0a0000} y\\par ", expect=0)
        self.html(b"x {\\pict\\emfblip " + enhanced_metafile().hex().encode() + b"} y\\par ", expect=0)

    def test_shape_pictures(self):
        # Word's floating picture: the shape's picture (pib) in its frame; its fill picture and
        # the drawing repeated for readers without shapes are no pictures of the text.
        shape = (b"{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2880\\shpbottom2160\\shpwr3"
                 b"{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip\\picw40\\pich30 " + self.png_hex +
                 b"}}}{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip " + self.png_hex + b"}}}}"
                 b"{\\shprslt{\\*\\do\\dobxcolumn}{\\pict\\wmetafile8\\picwgoal2880\\pichgoal2160 0100090000036c0000000000}}}")
        package = self.docx(b"Antes " + shape + b" depois\\par ")
        self.assertEqual(len(self.media(self.work.file("out.docx"))), 1)
        extents = package.body.xpath("//wp:extent", namespaces=f.NS)
        self.assertEqual([(int(e.get("cx")), int(e.get("cy"))) for e in extents], [(2880 * 635, 2160 * 635)])
        # A text box's text is text of the document; its fallback drawing is not.
        box = (b"{\\shp{\\*\\shpinst\\shpleft0\\shpright1000{\\sp{\\sn shapeType}{\\sv 202}}"
               b"{\\shptxt \\pard caixa de texto\\par}}{\\shprslt caixa repetida}}")
        package = self.docx(b"Antes " + box + b" depois\\par ")
        self.assertTrue(f.has_text(package, "caixa de texto"))
        self.assertTrue(f.unseen(package, "caixa repetida"))

    def test_rtfd_with_word_picture_converts(self):
        page = self.html(b"Texto " + self.word_picture(b""))
        sources = [element[1]["src"] for element in Page(page).all("img")]
        self.assertEqual(len(sources), 1)
        self.assertTrue(sources[0].startswith("data:image/png;base64,"))

    # --- the last paragraph -------------------------------------------------------------------

    def test_last_paragraph_without_par_keeps_its_formatting(self):
        for last in (b"\\'faltimo", b"{\\'faltimo}", b"{\\b \\'faltimo"):  # the last one cut short
            with self.subTest(last=last):
                package = self.docx(b"primeiro\\par \\pard\\qc\\li720\\sb240 " + last)
                self.assertTrue(f.aligned(package, "último", "center"))
                self.assertTrue(f.indented(package, "último", 720, 0))
                paragraph = package.paragraph_with("último")
                self.assertEqual(paragraph.xpath("string(w:pPr/w:spacing/@w:before)", namespaces=f.NS), "240")
                self.assertFalse(f.aligned(package, "primeiro", "center"))
        page = Page(self.html(b"primeiro\\par \\pard\\qr \\'faltimo"))
        last = [element for element in page.all("p") if "último" in element[2]]
        self.assertIn("text-align:right", last[0][1]["style"])

    # --- hidden and deleted text --------------------------------------------------------------

    def test_hidden_text_stays_hidden_and_deleted_text_is_dropped(self):
        body = (b"vis\\'edvel {\\v segredo oculto} {\\deleted\\revauthdel1 apagado} {\\revised\\revauth1 inserido}"
                b" {\\deleted par\\'e1grafo removido\\par} seguinte\\par ")
        package = self.docx(body)
        self.assertEqual([f.Package.run_text(r) for r in package.body.iter(f._w("r")) if "segredo" in f.Package.run_text(r)],
                         ["segredo oculto"])
        self.assertTrue(f.unseen(package, "segredo"))
        with zipfile.ZipFile(self.work.file("out.docx")) as archive:
            everything = b"".join(archive.read(name) for name in archive.namelist())
        self.assertNotIn(b"apagado", everything)
        self.assertNotIn(b"removido", everything)
        self.assertTrue(f.has_text(package, "inserido"))
        # The deleted paragraph mark joins its paragraph to the next.
        self.assertIsNotNone(package.paragraph_with("inserido  seguinte"))

        page = self.html(body)
        for hidden in ("segredo", "apagado", "removido"):
            self.assertNotIn(hidden, page)
        self.assertIn("inserido", page)

    # --- notes --------------------------------------------------------------------------------

    NOTES = (b"Texto{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Primeira nota.}"
             b" e fim{\\super\\chftn}{\\footnote\\ftnalt\\pard\\plain{\\super\\chftn} Nota final.}"
             b" e outra{\\super\\chftn}{\\*\\footnote\\pard\\plain{\\super\\chftn} Segunda nota.}.\\par ")

    def test_footnotes_and_endnotes(self):
        package = self.docx(self.NOTES)
        self.assertTrue(f.footnote(package, "Primeira nota."))
        self.assertTrue(f.footnote(package, "Segunda nota."))
        self.assertTrue(f.endnote(package, "Nota final."))
        references = package.body.xpath("//w:footnoteReference/@w:id | //w:endnoteReference/@w:id", namespaces=f.NS)
        self.assertEqual(references, ["1", "1", "2"])
        self.assertTrue(f.has_text(package, "Texto e fim e outra."))
        self.assertEqual(len(package.footnotes.xpath("//w:footnoteRef", namespaces=f.NS)), 2)

        page = Page(self.html(self.NOTES))
        links = [element for element in page.all("a") if element[1].get("href", "").startswith("#nota-")]
        self.assertEqual([element[2] for element in links], ["1", "i", "2"])
        notes = [element[2].replace("\u21a9", "").strip() for element in page.all("li")
                 if element[1].get("id", "").startswith("nota-")]
        self.assertEqual(notes, ["Primeira nota.", "Segunda nota.", "Nota final."])
        self.assertLess(page.tags().index("hr"), page.tags().index("li"))

    # --- tables -------------------------------------------------------------------------------

    TABLE = (b"\\trowd\\trgaph108\\trleft-108\\trrh400\\clbrdrt\\brdrs\\brdrw20\\brdrcf2\\clbrdrb\\brdrdb\\brdrw10"
             b"\\clcbpat3\\clvmgf\\cellx1440\\clmgf\\cellx2880\\clmrg\\cellx4320"
             b"\\pard\\intbl alto\\cell largo\\cell\\cell\\row"
             b"\\trowd\\trgaph108\\trleft-108\\clvmrg\\cellx1440\\cellx2880\\clvertalc\\cellx4320"
             b"\\pard\\intbl\\cell meio\\cell \\'faltima\\par segunda linha\\cell\\row"
             b"\\pard depois\\par ")

    def test_tables(self):
        package = self.docx(self.TABLE)
        tables = package.body.xpath("//w:tbl", namespaces=f.NS)
        self.assertEqual(len(tables), 1)
        grid = [int(w) for w in tables[0].xpath("w:tblGrid/w:gridCol/@w:w", namespaces=f.NS)]
        self.assertEqual(grid, [1548, 1440, 1440])
        self.assertTrue(f.cell_width(package, "alto", 1548))
        self.assertTrue(f.spans_columns(package, "largo", 2))
        self.assertTrue(f.spans_rows(package, "alto"))
        cell = package.cell_with("alto")
        self.assertEqual(cell.xpath("string(w:tcPr/w:tcBorders/w:top/@w:val)", namespaces=f.NS), "single")
        self.assertEqual(cell.xpath("string(w:tcPr/w:tcBorders/w:top/@w:color)", namespaces=f.NS), "FF0000")
        self.assertEqual(cell.xpath("string(w:tcPr/w:tcBorders/w:bottom/@w:val)", namespaces=f.NS), "double")
        self.assertEqual(cell.xpath("string(w:tcPr/w:shd/@w:fill)", namespaces=f.NS), "008000")
        self.assertEqual(package.cell_with("última").xpath("string(w:tcPr/w:vAlign/@w:val)", namespaces=f.NS), "center")
        self.assertEqual(len(package.cell_with("última").findall("w:p", f.NS)), 2)
        self.assertEqual(tables[0].xpath("string(w:tr[1]/w:trPr/w:trHeight/@w:val)", namespaces=f.NS), "400")
        self.assertFalse(f.in_table(package, "depois"))

        page = Page(self.html(self.TABLE))
        cells = {element[2].strip(): element[1] for element in page.all("td")}
        self.assertEqual(cells["alto"].get("rowspan"), "2")
        self.assertEqual(cells["largo"].get("colspan"), "2")
        self.assertIn("border-top:1pt solid #ff0000", cells["alto"]["style"])
        self.assertIn("background-color:#008000", cells["alto"]["style"])
        self.assertEqual(len(page.all("tr")), 2)
        self.assertEqual(len(page.all("td")), 4)  # the covered cells are not written

    # --- lists --------------------------------------------------------------------------------

    LISTS = (rb"{\*\listtable{\list{\listlevel\levelnfc23\levelstartat1{\leveltext\'01\u8226 ?;}\fi-360\li720}"
             rb"{\listlevel\levelnfc2\levelstartat1{\leveltext\'02\'01);}{\levelnumbers\'01;}\fi-360\li1440}\listid7}"
             rb"{\list{\listlevel\levelnfc3\levelstartat4{\leveltext\'02\'00.;}\fi-360\li720}\listid8}}"
             rb"{\listoverridetable{\listoverride\listid7\listoverridecount0\ls1}{\listoverride\listid8\listoverridecount0\ls2}}")
    LIST_BODY = (rb"{\listtext \u8226 ?\tab}\pard\ls1\ilvl0\fi-360\li720 um\par "
                 rb"{\listtext i)\tab}\pard\ls1\ilvl1\fi-360\li1440 um romano\par "
                 rb"{\listtext \u8226 ?\tab}\pard\ls1\ilvl0\fi-360\li720 dois\par "
                 rb"{\listtext D.\tab}\pard\ls2\ilvl0\fi-360\li720 letra\par "
                 rb"{\pntext\f0\'b7\tab}\pard{\*\pn\pnlvlblt\pnf0\pnindent0{\pntxtb\'b7}}\fi-360\li720 antigo\par "
                 rb"{\listtext 9.\tab}\pard\ls99\ilvl0 sem lista\par "
                 rb"\pard fora\par ")

    def test_lists(self):
        package = self.docx(self.LIST_BODY, head=HEAD + self.LISTS)
        self.assertTrue(f.list_item(package, "um", "bullet", 0))
        self.assertTrue(f.list_item(package, "um romano", "lowerRoman", 1))
        self.assertTrue(f.list_item(package, "dois", "bullet", 0))
        self.assertTrue(f.list_item(package, "letra", "upperLetter", 0))
        self.assertTrue(f.list_item(package, "antigo", "bullet", 0))
        for text, marker in (("um romano", "i)"), ("letra", "D."), ("antigo", "·")):
            self.assertTrue(f.no_literal_marker(package, text, marker), text)
        # An override the document never defines leaves its paragraph as it was shown.
        self.assertIsNone(package.list_level("sem lista"))
        self.assertTrue(f.has_text(package, "9.sem lista"))
        levels = package.numbering.xpath("//w:abstractNum[1]/w:lvl[@w:ilvl='1']", namespaces=f.NS)[0]
        self.assertEqual(levels.xpath("string(w:lvlText/@w:val)", namespaces=f.NS), "%2)")
        self.assertEqual(package.numbering.xpath("string(//w:abstractNum[2]/w:lvl[1]/w:start/@w:val)", namespaces=f.NS), "4")

        page = Page(self.html(self.LIST_BODY, head=HEAD + self.LISTS))
        tags = [tag for tag in page.tags() if tag != "span"]
        first_ul = tags.index("ul")
        self.assertEqual(tags[first_ul:first_ul + 4], ["ul", "li", "ol", "li"])
        ordered = page.all("ol")
        self.assertEqual(ordered[0][1].get("type"), "i")
        self.assertEqual((ordered[1][1].get("type"), ordered[1][1].get("start")), ("A", "4"))
        items = [element[2].strip().split("\n")[0] for element in page.all("li")]
        self.assertEqual(items, ["um", "um romano", "dois", "letra", "antigo"])

    # --- page breaks, right-to-left, caps ---------------------------------------------------------

    def test_page_breaks_right_to_left_and_caps(self):
        body = (b"antes \\page depois\\par \\pard\\pagebb nova\\sect\\sectd\\sbkpage se\\'e7\\'e3o\\par "
                b"\\pard\\rtlpar\\qr \\u1513?\\u1500?\\par \\pard {\\caps mai\\'fasculas} {\\scaps versal}\\par ")
        package = self.docx(body)
        self.assertEqual(len(package.body.xpath("//w:br[@w:type='page']", namespaces=f.NS)), 1)
        self.assertIsNotNone(package.paragraph_with("antes depois"))
        self.assertTrue(f.page_break_before(package, "nova"))
        self.assertTrue(f.page_break_before(package, "seção"))
        self.assertTrue(f.right_to_left(package, "של"))
        self.assertTrue(f.caps(package, "maiúsculas"))
        self.assertTrue(f.small_caps(package, "versal"))
        self.assertFalse(f.page_break_before(package, "maiúsculas"))
        # A section that continues on the same page breaks nothing.
        self.assertFalse(f.page_break_before(self.docx(b"a\\par \\sect\\sectd\\sbknone b\\par "), "b"))

        page = Page(self.html(body))
        rtl = [element for element in page.all("p") if "של" in element[2]]
        self.assertEqual(rtl[0][1].get("dir"), "rtl")
        self.assertTrue(any("break-before:page" in element[1].get("style", "") for element in page.all("p")))
        self.assertTrue(any("text-transform:uppercase" in element[1].get("style", "") for element in page.all("span")))

    # --- what the HTML writer escapes and refuses ---------------------------------------------------

    def test_html_escapes_font_names_and_refuses_unsafe_links(self):
        head = rb"{\rtf1\ansi{\fonttbl{\f0 Plain;}{\f1 O'Brien \\Sans;}}"
        body = (rb"\f1 fonte\f0  "
                rb'{\field{\*\fldinst HYPERLINK "javascript:alert(1)"}{\fldrslt perigo}} '
                b'{\\field{\\*\\fldinst HYPERLINK "  JaVa\tScRiPt:alert(2)"}{\\fldrslt disfarce}} '
                rb'{\field{\*\fldinst HYPERLINK "data:text/html,x"}{\fldrslt dados}} '
                rb'{\field{\*\fldinst HYPERLINK "https://example.com/a?b=1&c=2"}{\fldrslt seguro}} '
                rb'{\field{\*\fldinst HYPERLINK "mailto:a@example.com"}{\fldrslt correio}} '
                rb'{\field{\*\fldinst HYPERLINK \\l "marca"}{\fldrslt interno}}\par ')
        page = Page(self.html(body, head=head))
        styles = [element[1]["style"] for element in page.all("span") if "fonte" in element[2]]
        self.assertEqual(len(styles), 1)
        self.assertIn("font-family:'O\\'Brien \\\\Sans';", styles[0])
        links = {element[2]: element[1]["href"] for element in page.all("a")}
        self.assertEqual(links, {"seguro": "https://example.com/a?b=1&c=2", "correio": "mailto:a@example.com",
                                 "interno": "#marca"})
        text = "".join(element[2] for element in page.elements)
        for shown in ("perigo", "disfarce", "dados"):
            self.assertIn(shown, text)

    def test_lone_surrogates_become_replacement_characters(self):
        cases = [
            (rb"\uc0 a\u55357 b\par ", "a\ufffdb"),            # high surrogate, then text
            (rb"\uc0 a\u-10179\par ", "a\ufffd"),              # high surrogate at the paragraph end
            (rb"\uc0 a\u55357\u55357\u56832 b\par ", "a\ufffd\U0001F600b"),
            (rb"\uc0 a\u56832 b\par ", "a\ufffdb"),            # low surrogate alone
            (rb"\uc0 a{\u55357}b\par ", "a\ufffdb"),           # the group ends between the halves
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(self.docx(body).visible_text(), expected)
                page = self.html(body)
                self.assertIn(expected, page)


if __name__ == "__main__":
    unittest.main()
