"""The rich-text corpus, made at test time: documents with each feature written as RTF by
LibreOffice (from flat ODF text documents made here), by pandoc, and by hand in the dialects
Word and TextEdit write. Each document comes with the checks a faithful conversion of it to
DOCX passes (rich_text_features.py)."""
import base64
import os
import subprocess

import lvimage as lv

# --- LibreOffice: flat ODF documents, converted to RTF by soffice ------------------------------

FODT_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="DejaVu Serif" svg:font-family="'DejaVu Serif'"/>
 <style:font-face style:name="DejaVu Sans Mono" svg:font-family="'DejaVu Sans Mono'"/>
</office:font-face-decls>
"""

LO_FORMATTING = FODT_HEAD + """<office:automatic-styles>
<style:style style:name="Centred" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
<style:style style:name="Indented" style:family="paragraph"><style:paragraph-properties fo:margin-left="1in" fo:text-indent="0.5in"/></style:style>
<style:style style:name="NewPage" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
<style:style style:name="Arabic" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end"/></style:style>
<style:style style:name="Bold" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="Italic" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="Underline" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
<style:style style:name="Styled" style:family="text"><style:text-properties style:font-name="DejaVu Sans Mono" fo:font-size="18pt" fo:color="#c00000"/></style:style>
<style:style style:name="Caps" style:family="text"><style:text-properties fo:text-transform="uppercase"/></style:style>
<style:style style:name="SmallCaps" style:family="text"><style:text-properties fo:font-variant="small-caps"/></style:style>
<style:style style:name="Hidden" style:family="text"><style:text-properties text:display="none"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Texto com <text:span text:style-name="Bold">negrito</text:span>, <text:span text:style-name="Italic">itálico</text:span> e <text:span text:style-name="Underline">sublinhado</text:span>.</text:p>
<text:p>Fonte <text:span text:style-name="Styled">estilizada</text:span> e <text:span text:style-name="Caps">maiúsculas</text:span> e <text:span text:style-name="SmallCaps">versaletes</text:span>.</text:p>
<text:p text:style-name="Centred">Parágrafo centrado</text:p>
<text:p text:style-name="Indented">Parágrafo recuado</text:p>
<text:p>Visível <text:span text:style-name="Hidden">segredo escondido</text:span> fim.</text:p>
<text:p text:style-name="NewPage">Nova página</text:p>
<text:p text:style-name="Arabic">مرحبا بالعالم</text:p>
</office:text></office:body></office:document>
"""

LO_LISTS = FODT_HEAD + """<office:automatic-styles>
<text:list-style style:name="Bullets">
 <text:list-level-style-bullet text:level="1" text:bullet-char="•"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties></text:list-level-style-bullet>
 <text:list-level-style-number text:level="2" style:num-format="1" style:num-suffix="."><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.25in" fo:margin-left="1in"/></style:list-level-properties></text:list-level-style-number>
</text:list-style>
<text:list-style style:name="Letters">
 <text:list-level-style-number text:level="1" style:num-format="a" style:num-suffix=")"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties></text:list-level-style-number>
</text:list-style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Lista a seguir</text:p>
<text:list text:style-name="Bullets"><text:list-item><text:p>marcador um</text:p>
<text:list><text:list-item><text:p>numero aninhado</text:p></text:list-item></text:list></text:list-item>
<text:list-item><text:p>marcador dois</text:p></text:list-item></text:list>
<text:list text:style-name="Letters"><text:list-item><text:p>letra primeira</text:p></text:list-item><text:list-item><text:p>letra segunda</text:p></text:list-item></text:list>
</office:text></office:body></office:document>
"""

LO_TABLES = FODT_HEAD + """<office:automatic-styles>
<style:style style:name="Wide" style:family="table"><style:table-properties style:width="6in" table:align="left"/></style:style>
<style:style style:name="ColA" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>
<style:style style:name="ColB" style:family="table-column"><style:table-column-properties style:column-width="4in"/></style:style>
<style:style style:name="Boxed" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Tabela a seguir</text:p>
<table:table table:name="T1" table:style-name="Wide"><table:table-column table:style-name="ColA"/><table:table-column table:style-name="ColB"/>
<table:table-row><table:table-cell table:style-name="Boxed"><text:p>estreita</text:p></table:table-cell><table:table-cell table:style-name="Boxed"><text:p>larga</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="Boxed" table:number-columns-spanned="2"><text:p>juntas na horizontal</text:p></table:table-cell><table:covered-table-cell/></table:table-row>
<table:table-row><table:table-cell table:style-name="Boxed" table:number-rows-spanned="2"><text:p>juntas na vertical</text:p></table:table-cell><table:table-cell table:style-name="Boxed"><text:p>b3</text:p></table:table-cell></table:table-row>
<table:table-row><table:covered-table-cell/><table:table-cell table:style-name="Boxed">
<table:table table:name="T2"><table:table-column/><table:table-column/>
<table:table-row><table:table-cell><text:p>aninhada um</text:p></table:table-cell><table:table-cell><text:p>aninhada dois</text:p></table:table-cell></table:table-row>
</table:table><text:p/></table:table-cell></table:table-row>
</table:table>
<text:p>Depois da tabela</text:p>
</office:text></office:body></office:document>
"""

LO_NOTES = FODT_HEAD + """<office:body><office:text>
<text:p>Texto com nota<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Nota de rodapé.</text:p></text:note-body></text:note> e nota final<text:note text:id="n2" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Nota no fim.</text:p></text:note-body></text:note>.</text:p>
</office:text></office:body></office:document>
"""

LO_REVISIONS = FODT_HEAD + """<office:body><office:text>
<text:tracked-changes>
<text:changed-region text:id="del1"><text:deletion><office:change-info><dc:creator>Revisor</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info><text:p>trecho apagado</text:p></text:deletion></text:changed-region>
<text:changed-region text:id="ins1"><text:insertion><office:change-info><dc:creator>Revisor</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
<text:p>Antes <text:change text:change-id="del1"/>depois <text:change-start text:change-id="ins1"/>inserido<text:change-end text:change-id="ins1"/> fim.</text:p>
</office:text></office:body></office:document>
"""


def lo_picture(png_path):
    data = base64.b64encode(lv.read(png_path)).decode()
    return FODT_HEAD + f"""<office:body><office:text>
<text:p>Figura <draw:frame text:anchor-type="as-char" svg:width="2in" svg:height="1.5in" draw:z-index="0"><draw:image><office:binary-data>{data}</office:binary-data></draw:image></draw:frame> depois.</text:p>
</office:text></office:body></office:document>
"""


def libreoffice_cyrillic():
    return FODT_HEAD + """<office:body><office:text>
<text:p>Привет мир, кириллица.</text:p>
</office:text></office:body></office:document>
"""


# --- hand-written RTF in the dialects Word and TextEdit write ----------------------------------

def word_rtf(png_hex, wmf_hex):
    """RTF as Word writes it: font table with charsets, a list table with overrides and
    \\listtext markers, pictures as \\shppict with \\nonshppict, blip ids and picture
    properties, tables with the row definition given twice and a nested table, footnotes
    with \\chftn, hidden text, a tracked deletion, a page break, right-to-left and caps."""
    return ("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\deflang1046"
            "{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Times New Roman;}{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}"
            "{\\f2\\froman\\fcharset2\\fprq2 Symbol;}{\\f3\\froman\\fcharset204\\fprq2 Times New Roman Cyr;}"
            "{\\f4\\fnil\\fcharset128\\fprq2 MS Mincho{\\*\\falt \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9};}}"
            "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green112\\blue192;}"
            "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid"
            "{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0"
            "{\\leveltext\\leveltemplateid67698689\\'01\\u-3913 ?;}{\\levelnumbers;}\\f2\\fbias0 \\fi-360\\li720\\lin720 }"
            "{\\listlevel\\levelnfc4\\levelnfcn4\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0"
            "{\\leveltext\\leveltemplateid67698713\\'02\\'01.;}{\\levelnumbers\\'01;}\\fi-360\\li1440\\lin1440 }"
            "{\\listname ;}\\listid1}"
            "{\\list\\listtemplateid2{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat3"
            "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720 }\\listid2}}"
            "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2\\listoverridecount0\\ls2}}"
            "{\\*\\rsidtbl \\rsid1\\rsid2}{\\*\\generator Microsoft Word 16.0;}"
            "{\\info{\\title Documento}{\\author Autor}}"
            "{\\*\\revtbl {Unknown;}{Revisor;}}\\paperw11906\\paperh16838\\margl1701\\margr1701\\revisions"
            "\\sectd \\ltrsect\\linex0\\sectdefaultcl\\sftnbj "
            "{\\*\\ftnsep \\ltrpar \\pard\\plain \\ltrpar\\ql {\\chftnsep \\par }}\n"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 "
            "\\rtlch\\fcs1 \\af0\\afs22\\alang1025 \\ltrch\\fcs0 \\fs22\\lang1046\\langfe1033\\cgrid\\langnp1046\\langfenp1033 "
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Palavra }{\\rtlch\\fcs1 \\ab\\af0 \\ltrch\\fcs0 \\b\\insrsid1 forte}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 , }{\\rtlch\\fcs1 \\ai\\af0 \\ltrch\\fcs0 \\i\\insrsid1 inclinada}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 , }{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\ul\\insrsid1 grifada}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 , }{\\rtlch\\fcs1 \\af1\\afs32 \\ltrch\\fcs0 \\f1\\fs32\\cf2\\insrsid1 azul grande}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 , }{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\caps\\insrsid1 caixa alta}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1  e }{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\v\\insrsid1 texto oculto}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\deleted\\revauthdel1\\revdttmdel1 texto removido}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\revised\\revauth1\\revdttm1 texto novo}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 .}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\cs15\\super\\insrsid1 \\chftn {\\footnote \\ltrpar \\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\itap0 "
            "\\rtlch\\fcs1 \\af0\\afs20 \\ltrch\\fcs0 \\fs20 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\cs15\\super \\chftn }"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0  Rodap\\'e9 do Word.}}}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\par }\n"
            "\\pard \\ltrpar\\qc \\li0\\ri0\\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Centrado no Word\\par }\n"
            "\\pard \\ltrpar\\qj \\fi567\\li1134\\ri0\\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Justificado e recuado\\par }\n"
            "{\\listtext\\pard\\plain\\ltrpar \\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\f2\\insrsid1 \\loch\\af2\\dbch\\af0\\hich\\f2 \\'b7\\tab}"
            "\\pard \\ltrpar\\ql \\fi-360\\li720\\ri0\\sa160\\widctlpar\\ls1\\ilvl0\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Item com marcador\\par }\n"
            "{\\listtext\\pard\\plain\\ltrpar \\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 a.\\tab}"
            "\\pard \\ltrpar\\ql \\fi-360\\li1440\\ri0\\sa160\\widctlpar\\ls1\\ilvl1\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Subitem com letra\\par }\n"
            "{\\listtext\\pard\\plain\\ltrpar \\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 3.\\tab}"
            "\\pard \\ltrpar\\ql \\fi-360\\li720\\ri0\\sa160\\widctlpar\\ls2\\ilvl0\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Item numerado\\par }\n"
            "\\pard \\ltrpar\\ql \\li0\\ri0\\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Figura: }"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 {\\*\\shppict{\\pict{\\*\\picprop\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}"
            "{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn wzDescription}{\\sv Descri\\'e7\\'e3o da figura}}{\\sp{\\sn fLine}{\\sv 0}}}"
            "\\picscalex150\\picscaley150\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\picw1058\\pich794\\picwgoal600\\pichgoal450"
            "\\pngblip\\bliptag-1234567{\\*\\blipuid 00000000000000000000000000000000}" + png_hex + "}}"
            "{\\nonshppict{\\pict\\picscalex150\\picscaley150\\picw1058\\pich794\\picwgoal600\\pichgoal450\\wmetafile8\\bliptag-1234567"
            "\\blipupi96{\\*\\blipuid 00000000000000000000000000000000}" + wmf_hex + "}}}"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\par }\n"
            "\\trowd \\irow0\\irowband0\\ltrrow\\ts11\\trgaph108\\trleft-108\\trbrdrt\\brdrs\\brdrw10 \\trbrdrl\\brdrs\\brdrw10 "
            "\\trbrdrb\\brdrs\\brdrw10 \\trbrdrr\\brdrs\\brdrw10 \\trbrdrh\\brdrs\\brdrw10 \\trbrdrv\\brdrs\\brdrw10 "
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cltxlrtb\\clftsWidth3\\clwWidth2880\\cellx2772"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cltxlrtb\\clftsWidth3\\clwWidth5760\\cellx8532"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap1 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Word c\\'e9lula estreita\\cell }"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Word c\\'e9lula larga\\cell }"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap1 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\trowd \\irow0\\irowband0\\ltrrow\\ts11\\trgaph108\\trleft-108"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx2772"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx8532\\row }\n"
            "\\trowd \\irow1\\irowband1\\lastrow \\ltrrow\\trgaph108\\trleft-108"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx2772"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx8532"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap1 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Fora\\cell }"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap2 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Word aninhada\\nestcell }"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Word aninhada dois\\nestcell }"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap2 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 {\\*\\nesttableprops\\trowd \\irow0\\irowband0\\lastrow \\ltrrow\\trgaph108\\trleft0"
            "\\clbrdrt\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\cellx2500\\clbrdrt\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\cellx5000\\nestrow}{\\nonesttables \\par }}"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap1 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\cell }"
            "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\itap1 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\trowd \\irow1\\irowband1\\lastrow \\ltrrow\\trgaph108\\trleft-108"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx2772"
            "\\clvertalt\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10 \\cellx8532\\row }\n"
            "\\pard \\ltrpar\\ql \\li0\\ri0\\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 Depois da tabela do Word\\par }\n"
            "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\page }\\pard \\ltrpar\\ql \\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 P\\'e1gina seguinte\\par }\n"
            "\\pard \\rtlpar\\qr \\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\u1513\\'3f\\u1500\\'3f\\u1493\\'3f\\u1501\\'3f\\par }\n"
            "\\pard \\ltrpar\\ql \\sa160\\widctlpar\\itap0 {\\rtlch\\fcs1 \\af3 \\ltrch\\fcs0 \\f3\\insrsid1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 }"
            "{\\rtlch\\fcs1 \\af4 \\ltrch\\fcs0 \\f4\\insrsid1 \\'93\\'fa\\'96\\'7b\\'8c\\'ea}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\par }\n"
            "}")


TEXTEDIT_RTF = (
    "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n\\cocoatextscaling0\\cocoaplatform0"
    "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fswiss\\fcharset0 Helvetica-Bold;}\n"
    "{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue0;}\n"
    "{\\*\\expandedcolortbl;;\\cssrgb\\c0\\c0\\c0;}\n"
    "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0"
    "\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0{\\*\\levelmarker \\{disc\\}}{\\leveltext\\leveltemplateid1"
    "\\'01\\uc0\\u8226 ;}{\\levelnumbers;}\\fi-360\\li720\\lin720 }{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0"
    "\\levelfollow0\\levelstartat1\\levelspace360\\levelindent0{\\*\\levelmarker \\{decimal\\}.}{\\leveltext\\leveltemplateid2"
    "\\'02\\'01.;}{\\levelnumbers\\'01;}\\fi-360\\li1440\\lin1440 }{\\listname ;}\\listid1}}\n"
    "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n"
    "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
    "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n"
    "\\f0\\fs24 \\cf0 Texto do TextEdit com \\f1\\b negrito\\f0\\b0 .\\\n"
    "\\pard\\tx220\\tx720\\pardeftab720\\li720\\fi-720\\pardirnatural\\partightenfactor0\n\\ls1\\ilvl0\\cf0 "
    "{\\listtext\t\\uc0\\u8226 \t}Mac primeiro\\\n"
    "\\pard\\tx940\\tx1440\\pardeftab720\\li1440\\fi-1440\\pardirnatural\\partightenfactor0\n\\ls1\\ilvl1\\cf0 "
    "{\\listtext\t1.\t}Mac aninhado\\\n"
    "\\pard\\pardeftab720\\partightenfactor0\n\\cf0 \\\n"
    "\\itap1\\trowd \\taflags1 \\trgaph108\\trleft-108 \\trbrdrt\\brdrnil \\trbrdrl\\brdrnil \\trbrdrr\\brdrnil \n"
    "\\clvertalc \\clshdrawnil \\clwWidth2000\\clftsWidth3 \\clbrdrt\\brdrs\\brdrw20\\brdrcf2 \\clbrdrl\\brdrs\\brdrw20\\brdrcf2 "
    "\\clbrdrb\\brdrs\\brdrw20\\brdrcf2 \\clbrdrr\\brdrs\\brdrw20\\brdrcf2 \\clpadl100 \\clpadr100 \\gaph\\cellx2000\n"
    "\\clvertalc \\clshdrawnil \\clwWidth3000\\clftsWidth3 \\clbrdrt\\brdrs\\brdrw20\\brdrcf2 \\clbrdrl\\brdrs\\brdrw20\\brdrcf2 "
    "\\clbrdrb\\brdrs\\brdrw20\\brdrcf2 \\clbrdrr\\brdrs\\brdrw20\\brdrcf2 \\clpadl100 \\clpadr100 \\gaph\\cellx5000\n"
    "\\pard\\intbl\\itap1\\pardeftab720\\partightenfactor0\n\\cf0 Mac c\\'e9lula A\\cell \n"
    "\\pard\\intbl\\itap1\\pardeftab720\\partightenfactor0\n\\cf0 Mac c\\'e9lula B\\cell \\lastrow\\row\n"
    "\\pard\\pardeftab720\\qc\\partightenfactor0\n\\cf0 Mac \\'faltimo centrado}")


PANDOC_MARKDOWN = """**Pandoc forte** e *pandoc inclinado* com [ligação](https://example.com/pandoc).

- pandoc primeiro
- pandoc segundo

| Cabeça A | Cabeça B |
|----------|----------|
| pandoc célula | outra célula |

Texto com nota do pandoc.[^1]

![figura pandoc](pic.png)

[^1]: Nota do pandoc.
"""


def rtf_picture_hex(path):
    return lv.read(path).hex()


def soffice(folder, target, sources):
    """Converts the files with LibreOffice, all in one run, in its own profile; returns the
    output paths in the same order."""
    profile = os.path.join(folder, "lo-profile")
    out = os.path.join(folder, "lo-" + target.split(":")[0])
    os.makedirs(out, exist_ok=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", target,
                    "--outdir", out] + sources, check=True, capture_output=True, timeout=600)
    extension = target.split(":")[0]
    return [os.path.join(out, os.path.splitext(os.path.basename(s))[0] + "." + extension) for s in sources]


def wmf_of_libreoffice_picture(rtf_text):
    """The Windows metafile LibreOffice writes beside a picture for readers without shapes."""
    start = rtf_text.index("\\wmetafile8")
    hex_start = start + len("\\wmetafile8")
    end = rtf_text.index("}", hex_start)
    return bytes.fromhex("".join(rtf_text[hex_start:end].split()))
