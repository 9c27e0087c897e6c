"""Fidelity against LibreOffice: every document of the corpus (rich_text_corpus.py) is converted
to DOCX by lv_text_to_docx and by LibreOffice's own RTF import and DOCX export, both are read
back feature by feature (rich_text_features.py), and a table shows ours beside LibreOffice's.
The test fails when ours misses a feature of the document's; LibreOffice's column shows where
it does too."""
import ctypes
import os
import subprocess
import unittest

import lvimage as lv
import rich_text_corpus as corpus
import rich_text_features as f

lib = lv.lib
lib.lv_text_to_docx.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
lib.lv_text_to_docx.restype = ctypes.c_int32

# (feature, check, arguments) per document of the corpus.
CHECKS = {
    "libreoffice-formatting": [
        ("text", f.has_text, ("Texto com", "Parágrafo centrado", "Nova página")),
        ("bold", f.bold, ("negrito",)),
        ("italic", f.italic, ("itálico",)),
        ("underline", f.underline, ("sublinhado",)),
        ("font", f.font, ("estilizada", "DejaVu Sans Mono")),
        ("size", f.size, ("estilizada", 36)),
        ("colour", f.color, ("estilizada", "C00000")),
        ("caps", f.caps, ("maiúsculas",)),
        ("small caps", f.small_caps, ("versaletes",)),
        ("alignment", f.aligned, ("Parágrafo centrado", "center")),
        ("indents", f.indented, ("Parágrafo recuado", 1440, 720)),
        ("hidden text hidden", f.unseen, ("segredo escondido",)),
        ("page break", f.page_break_before, ("Nova página",)),
        ("right-to-left", f.right_to_left, ("مرحبا",)),
    ],
    "libreoffice-lists": [
        ("bullet list", f.list_item, ("marcador um", "bullet", 0)),
        ("nested decimal", f.list_item, ("numero aninhado", "decimal", 1)),
        ("letter list", f.list_item, ("letra segunda", "lowerLetter", 0)),
        ("marker not literal", f.no_literal_marker, ("marcador dois", "•")),
    ],
    "libreoffice-tables": [
        ("table", f.in_table, ("estreita",)),
        ("cell widths", f.cell_width, ("estreita", 2880)),
        ("horizontal merge", f.spans_columns, ("juntas na horizontal", 2)),
        ("vertical merge", f.spans_rows, ("juntas na vertical",)),
        ("borders", f.bordered, ("larga",)),
        ("nested table", f.nested_table, ("aninhada dois",)),
        ("text after table", f.has_text, ("Depois da tabela",)),
    ],
    "libreoffice-notes": [
        ("footnote", f.footnote, ("Nota de rodapé",)),
        ("endnote", f.endnote, ("Nota no fim",)),
    ],
    "libreoffice-revisions": [
        ("deleted revision dropped", f.unseen, ("trecho apagado",)),
        ("inserted revision kept", f.has_text, ("inserido",)),
    ],
    "libreoffice-picture": [
        ("picture with size", f.pictures, (1, 1828800, 1371600)),
        ("text around picture", f.has_text, ("Figura", "depois.")),
    ],
    "libreoffice-cyrillic": [
        ("text", f.has_text, ("Привет мир, кириллица.",)),
    ],
    "word": [
        ("text", f.has_text, ("Palavra forte", "Centrado no Word")),
        ("bold", f.bold, ("forte",)),
        ("italic", f.italic, ("inclinada",)),
        ("underline", f.underline, ("grifada",)),
        ("font", f.font, ("azul grande", "Arial")),
        ("size", f.size, ("azul grande", 32)),
        ("colour", f.color, ("azul grande", "0070C0")),
        ("caps", f.caps, ("caixa alta",)),
        ("hidden text hidden", f.unseen, ("texto oculto",)),
        ("deleted revision dropped", f.unseen, ("texto removido",)),
        ("inserted revision kept", f.has_text, ("texto novo",)),
        ("footnote", f.footnote, ("Rodapé do Word",)),
        ("alignment", f.aligned, ("Justificado e recuado", "both")),
        ("indents", f.indented, ("Justificado e recuado", 1134, 567)),
        ("bullet list", f.list_item, ("Item com marcador", "bullet", 0)),
        ("nested letter list", f.list_item, ("Subitem com letra", "lowerLetter", 1)),
        ("numbered list", f.list_item, ("Item numerado", "decimal", 0)),
        ("marker not literal", f.no_literal_marker, ("Item numerado", "3.")),
        ("picture with size", f.pictures, (1, 571500, 428625)),
        ("table", f.in_table, ("Word célula estreita",)),
        ("cell widths", f.cell_width, ("Word célula estreita", 2880)),
        ("borders", f.bordered, ("Word célula larga",)),
        ("nested table", f.nested_table, ("Word aninhada dois",)),
        ("text after table", f.has_text, ("Depois da tabela do Word",)),
        ("page break", f.page_break_before, ("Página seguinte",)),
        ("right-to-left", f.right_to_left, ("שלום",)),
        ("code pages", f.has_text, ("Привет", "日本語")),
    ],
    "textedit": [
        ("text", f.has_text, ("Texto do TextEdit com negrito.",)),
        ("bold", f.bold, ("negrito",)),
        ("bullet list", f.list_item, ("Mac primeiro", "bullet", 0)),
        ("nested decimal", f.list_item, ("Mac aninhado", "decimal", 1)),
        ("marker not literal", f.no_literal_marker, ("Mac primeiro", "•")),
        ("table", f.in_table, ("Mac célula B",)),
        ("cell widths", f.cell_width, ("Mac célula B", 3000)),
        ("borders", f.bordered, ("Mac célula A",)),
        ("last paragraph formatting", f.aligned, ("Mac último centrado", "center")),
    ],
    "pandoc": [
        ("text", f.has_text, ("Pandoc forte", "pandoc segundo")),
        ("bold", f.bold, ("Pandoc forte",)),
        ("italic", f.italic, ("pandoc inclinado",)),
        ("table", f.in_table, ("pandoc célula",)),
        ("footnote", f.footnote, ("Nota do pandoc",)),
        ("picture", f.pictures, (1,)),
    ],
    "wmf-only": [
        ("picture with size", f.pictures, (1, 762000, 571500)),
    ],
}


class FidelityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = lv.Workdir()
        cls.sources = cls.make_corpus()

    @classmethod
    def tearDownClass(cls):
        cls.work.remove()

    @classmethod
    def make_corpus(cls):
        """name -> RTF path."""
        work = cls.work
        png = work.file("pic.png")
        lv.run("convert", "-size", "40x30", "xc:red", "-fill", "blue", "-draw", "rectangle 5,5 20,20", png)
        flat = {
            "libreoffice-formatting": corpus.LO_FORMATTING,
            "libreoffice-lists": corpus.LO_LISTS,
            "libreoffice-tables": corpus.LO_TABLES,
            "libreoffice-notes": corpus.LO_NOTES,
            "libreoffice-revisions": corpus.LO_REVISIONS,
            "libreoffice-picture": corpus.lo_picture(png),
            "libreoffice-cyrillic": corpus.libreoffice_cyrillic(),
        }
        fodt = []
        for name, text in flat.items():
            path = work.file(name + ".fodt")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            fodt.append(path)
        sources = dict(zip(flat, corpus.soffice(work.path, "rtf", fodt)))

        with open(sources["libreoffice-picture"], encoding="ascii", errors="replace") as handle:
            wmf = corpus.wmf_of_libreoffice_picture(handle.read())
        writes = {
            "word": corpus.word_rtf(corpus.rtf_picture_hex(png), wmf.hex()),
            "textedit": corpus.TEXTEDIT_RTF,
            "wmf-only": ("{\\rtf1\\ansi S\\'f3 metarquivo {\\pict\\picw40\\pich30\\picwgoal600\\pichgoal450"
                         "\\picscalex200\\picscaley200\\wmetafile8\n" + wmf.hex() + "} fim\\par}"),
        }
        for name, text in writes.items():
            path = work.file(name + ".rtf")
            with open(path, "w", encoding="ascii") as handle:
                handle.write(text)
            sources[name] = path
        markdown = work.file("pandoc.md")
        with open(markdown, "w", encoding="utf-8") as handle:
            handle.write(corpus.PANDOC_MARKDOWN)
        sources["pandoc"] = work.file("pandoc.rtf")
        subprocess.run(["pandoc", "-s", "-t", "rtf", markdown, "-o", sources["pandoc"]], check=True, cwd=work.path)
        return sources

    def test_ours_keeps_every_feature_libreoffice_keeps(self):
        names = list(CHECKS)
        theirs = dict(zip(names, corpus.soffice(self.work.path, "docx:MS Word 2007 XML", [self.sources[n] for n in names])))
        rows, missing = [], []
        for name in names:
            ours = self.work.file(name + ".ours.docx")
            data = lv.read(self.sources[name])
            self.assertEqual(lib.lv_text_to_docx(data, len(data), b"public.rtf", ours.encode()), 1, name)
            ours_package, their_package = f.Package(ours), f.Package(theirs[name])
            for feature, check, arguments in CHECKS[name]:
                kept, lo_kept = check(ours_package, *arguments), check(their_package, *arguments)
                rows.append((name, feature, lo_kept, kept))
                if not kept:
                    missing.append(f"{name}: {feature}" + (" (LibreOffice keeps it)" if lo_kept else ""))
        width = max(len(f"{n}: {feat}") for n, feat, _, _ in rows)
        print(f"\n{'document: feature'.ljust(width)}  LibreOffice  ours")
        for name, feature, lo_kept, kept in rows:
            print(f"{(name + ': ' + feature).ljust(width)}  {'kept' if lo_kept else 'LOST':<11}  {'kept' if kept else 'LOST'}")
        lo_total = sum(1 for row in rows if row[2])
        ours_total = sum(1 for row in rows if row[3])
        print(f"{'kept'.ljust(width)}  {lo_total}/{len(rows)}{'':<6} {ours_total}/{len(rows)}")
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
