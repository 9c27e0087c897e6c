"""lv_read_text gives the lines a reader sees, in reading order, on a ground-truth set of
pages: columns, a form, mixed sizes, a slanted scan, accents, a tight crop, and the layouts on
which the recogniser's own page analysis splits, glues or erases text; and it tells columns from
forms by their geometry over gutter widths, label lengths and font sizes."""
import os
import unittest

import lvimage as lv
import reading_pages


class ReadingOrderTest(lv.WorkdirTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pages = reading_pages.pages(cls.work.path)

    def test_every_page_reads_line_for_line(self):
        for name, (path, expected) in self.pages.items():
            with self.subTest(name):
                lines = lv.read_text(lv.read(path))["Linhas"]
                self.assertEqual([line["Texto"] for line in lines], expected)
                for line in lines:
                    area = line["Area"]
                    self.assertTrue(0 <= area["X"] and area["X"] + area["Largura"] <= 1 + 1e-9, area)
                    self.assertTrue(0 <= area["Y"] and area["Y"] + area["Altura"] <= 1 + 1e-9, area)

    def test_columns_keep_their_own_areas(self):
        # Lines of the left column end before the right column begins, and the right column's
        # lines start at its left edge (480 of 820 pixels).
        path, expected = self.pages["two_columns"]
        lines = lv.read_text(lv.read(path))["Linhas"]
        left, right = lines[:3], lines[3:]
        self.assertTrue(all(line["Area"]["X"] + line["Area"]["Largura"] < 470 / 820 for line in left))
        for line in right:
            self.assertAlmostEqual(line["Area"]["X"], 480 / 820, delta=0.01)

    def test_tight_crop_areas_reach_the_edges(self):
        # The page is cut to its ink: the first line starts at the top-left corner and the last
        # one ends at the bottom, although the recogniser saw the image with a white margin.
        path, _ = self.pages["tight_crop"]
        lines = lv.read_text(lv.read(path))["Linhas"]
        self.assertAlmostEqual(lines[0]["Area"]["X"], 0.0, delta=0.005)
        self.assertAlmostEqual(lines[0]["Area"]["Y"], 0.0, delta=0.01)
        self.assertAlmostEqual(lines[-1]["Area"]["Y"] + lines[-1]["Area"]["Altura"], 1.0, delta=0.01)

    def test_text_regions_are_the_reading_lines(self):
        path, expected = self.pages["three_columns"]
        data = lv.read(path)
        areas = [line["Area"] for line in lv.read_text(data)["Linhas"]]
        result, records, _ = lv.detect_regions(data, 0, 16)
        self.assertEqual(result, len(expected))
        for record, area in zip(records, areas):
            for got, want in zip((record.x, record.y, record.width, record.height),
                                 (area["X"], area["Y"], area["Largura"], area["Altura"])):
                self.assertAlmostEqual(got, want, delta=0.01)


class ColumnsAndFormsTest(lv.WorkdirTestCase):
    """Two columns of text a word or two apart are read one after the other; a form's labels and
    values, however far apart, are read row by row. Checked by the lines' count and areas, so
    that a misread letter does not hide or fake a layout fault."""

    def render(self, name, size, texts):
        return lv.read(reading_pages._render_150(self.work.file(name + ".png"), size, texts))

    def test_columns_at_every_gutter_and_size(self):
        # Gutters from one em (25 pixels at 12 points) to six.
        for points in (10, 12, 16):
            for ems in (1.0, 1.6, 2.4, 6.0):
                gutter = round(ems * reading_pages.at_150_dpi(points))
                with self.subTest(points=points, gutter=gutter):
                    left, right = reading_pages.wrap(5, 30, 7), reading_pages.wrap(5, 30, 40)
                    texts, size = reading_pages.two_columns(left, right, 60, 80, gutter, points,
                                                            reading_pages.LIBERATION_SERIF, width=1400)
                    lines = lv.read_text(self.render(f"columns-{points}-{gutter}", size, texts))["Linhas"]
                    self.assertEqual(len(lines), 10, [line["Texto"] for line in lines])
                    right_x = texts[len(left)][0] / size[0]
                    for line in lines[:5]:
                        self.assertLess(line["Area"]["X"] + line["Area"]["Largura"], right_x, line["Texto"])
                    for line in lines[5:]:
                        self.assertAlmostEqual(line["Area"]["X"], right_x, delta=3 / size[0])

    def test_forms_at_every_label_length_offset_and_size(self):
        labels = {"short": [f"Campo {n}:" for n in range(1, 9)],
                  "mixed": ["Nome:", "Data de nascimento:", "CPF:", "Endereço:", "Cidade:", "Telefone fixo:",
                            "E-mail:", "Profissão:"],
                  "long": [f"Campo de texto {n}:" for n in range(1, 9)]}
        for kind, names in labels.items():
            for offset in (250, 360, 500):  # at 12 points; scaled with the text
                for points in (10, 12, 16):
                    with self.subTest(labels=kind, offset=offset, points=points):
                        value_x = 60 + round(offset * points / 12)
                        texts, height = reading_pages.form(names, reading_pages.FORM_VALUES, 60, 80, value_x - 60,
                                                           points, reading_pages.LIBERATION_SANS)
                        data = self.render(f"form-{kind}-{offset}-{points}", (1400, height), texts)
                        lines = lv.read_text(data)["Linhas"]
                        self.assertEqual(len(lines), len(names), [line["Texto"] for line in lines])
                        for line, name in zip(lines, names):
                            self.assertTrue(line["Texto"].startswith(name), line["Texto"])
                            self.assertAlmostEqual(line["Area"]["X"], 60 / 1400, delta=3 / 1400)
                            self.assertGreater(line["Area"]["X"] + line["Area"]["Largura"], value_x / 1400)


if __name__ == "__main__":
    unittest.main()
