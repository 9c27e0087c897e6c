"""Every picture format the library reads, through the services that decode (text recognition,
HEIC, pictures in rich text), and the one pixel budget that bounds all of them. Fixtures are
written by ImageMagick, or byte by byte here where a tool cannot make the case (BMP header
kinds, headers that claim huge pictures). Decoded pixels are seen losslessly through an RTFD
attachment, which the library turns into a PNG data URI."""
import base64
import ctypes
import json
import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

import lvimage as lv

lib = lv.lib
lib.lv_write_heic.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_double]
lib.lv_write_heic.restype = ctypes.c_int32
lib.lv_text_to_docx.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
lib.lv_text_to_docx.restype = ctypes.c_int32
lib.lv_rtfd_to_html.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.lv_rtfd_to_html.restype = ctypes.c_int32

TOO_LARGE = "A imagem é grande demais para ser aberta: tem mais de 134 milhões de pixels."
BLUE = (0x20, 0x50, 0xc0)


def write_heic(data, path):
    return lib.lv_write_heic(data, len(data), path.encode(), 0.9)


def heic_alpha(path):
    text = subprocess.run(["heif-info", path], check=True, capture_output=True, text=True).stdout
    return re.search(r"^\s+alpha channel: (\w+)", text, re.M).group(1) == "yes"


def rtfd_of_picture(folder, name, data):
    """An RTFD folder whose text holds `data` as the attachment `name`."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "TXT.rtf"), "wb") as handle:
        handle.write(b"{\\rtf1\\ansi {{\\NeXTGraphic " + name.encode() + b" \\width100 \\height100\n}\xac}}")
    with open(os.path.join(folder, name), "wb") as handle:
        handle.write(data)
    return folder


def decoded_as_png(work, data, name):
    """The PNG the library makes of a picture (the decoder's pixels as stored), or None."""
    folder = rtfd_of_picture(work.file(name + ".rtfd"), name, data)
    out = work.file(name + ".html")
    if lib.lv_rtfd_to_html(folder.encode(), out.encode()) != 1:
        return None
    page = lv.read(out).decode("utf-8")
    return base64.b64decode(re.search(r'src="data:image/png;base64,([^"]+)"', page).group(1))


def bmp(width, height, pixels, bits=24, header=40, compression=0, masks=(), top_down=False, palette=()):
    """A BMP file of `pixels` (rows top first, each pixel an RGBA tuple or a palette index)."""
    def pack(pixel):
        if bits <= 8:
            return pixel
        r, g, b, a = pixel
        if bits == 24:
            return bytes((b, g, r))
        if bits == 16:  # 5-6-5 when given masks, else 5-5-5
            value = ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3) if masks else ((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
            return struct.pack("<H", value)
        return struct.pack("<I", a << 24 | r << 16 | g << 8 | b)

    rows = []
    for row in (pixels if top_down else reversed(pixels)):
        if bits <= 8:
            bits_row = "".join(format(index, f"0{bits}b") for index in row)
            bits_row += "0" * (-len(bits_row) % 8)
            line = int(bits_row, 2).to_bytes(len(bits_row) // 8, "big") if bits_row else b""
        else:
            line = b"".join(pack(p) for p in row)
        rows.append(line + b"\0" * (-len(line) % 4))
    image = b"".join(rows)
    colours = b"".join(bytes((b, g, r)) + (b"" if header == 12 else b"\0") for r, g, b in palette)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression,
                           len(image), 2835, 2835, len(palette), 0)
        mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
        if header == 40:
            info += mask_bytes
        else:
            info += mask_bytes.ljust(header - 40, b"\0")
    offset = 14 + len(info) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + info + colours + image


def png_of_zeros(width, height):
    """A valid gray PNG of `width` x `height` black pixels: a few hundred kilobytes at most."""
    packer = zlib.compressobj(9)
    row = b"\0" * (width + 1)
    parts = [packer.compress(row) for _ in range(height)]
    data = b"".join(parts) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + lv.png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            lv.png_chunk(b"IDAT", data) + lv.png_chunk(b"IEND", b""))


class FormatsTest(lv.WorkdirTestCase):
    """Formats the platform's decoder reads and ours once refused: each through recognition,
    HEIC and the rich-text pictures."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A clear background, a blue square and black text.
        cls.source = cls.work.file("source.png")
        lv.run("convert", "-size", "520x120", "xc:none", "-fill", "#2050c0", "-draw", "rectangle 8,8 60,110",
               "-font", lv.FONT, "-pointsize", "44", "-fill", "black", "-annotate", "+90+78", "Formato lido",
               cls.source)
        second = cls.work.file("second.png")
        lv.run("convert", "-size", "520x120", "xc:white", "-font", lv.FONT, "-pointsize", "44", "-annotate",
               "+90+78", "Outro quadro", second)
        flat = cls.work.file("flat.png")
        lv.run("convert", cls.source, "-background", "white", "-flatten", flat)
        made = {
            "GIF with a transparent colour": ("page.gif", [cls.source], True),
            "animated WebP, first frame": ("page.webp", ["-delay", "50", cls.source, second, "-loop", "0"], True),
            "32-bit BMP with alpha (V5 header, bit fields)": ("page.bmp", [cls.source], True),
            "16-bit JPEG 2000": ("page.jp2", [flat, "-depth", "16"], False),
        }
        cls.cases = {}
        for name, (file_name, arguments, alpha) in made.items():
            path = cls.work.file(file_name)
            lv.run("convert", *arguments, path)
            cls.cases[name] = (file_name, lv.read(path), alpha)

    def test_the_fixtures_are_what_they_claim(self):
        bmp_data = self.cases["32-bit BMP with alpha (V5 header, bit fields)"][1]
        self.assertEqual(struct.unpack("<IiiHHI", bmp_data[14:34])[0::4], (124, 32))
        self.assertEqual(struct.unpack("<I", bmp_data[30:34])[0], 3)
        jp2 = self.cases["16-bit JPEG 2000"][1]
        siz = jp2.index(b"\xff\x51")
        self.assertEqual(jp2[siz + 40] + 1, 16)  # bits of the first component
        frames = subprocess.run(["identify", self.work.file("page.webp")], capture_output=True, text=True).stdout
        self.assertEqual(frames.count("\n"), 2)

    def test_each_is_read_for_text_heic_and_rich_text(self):
        for name, (file_name, data, alpha) in self.cases.items():
            with self.subTest(name):
                lines = [line["Texto"] for line in lv.read_text(data)["Linhas"]]
                self.assertTrue(any("Formato" in line for line in lines), lines)
                self.assertFalse(any("Outro" in line for line in lines), lines)

                heic = self.work.file(file_name + ".heic")
                self.assertEqual(write_heic(data, heic), 1)
                self.assertEqual(heic_alpha(heic), alpha)

                png = decoded_as_png(self.work, data, file_name)
                width, height, pixels = lv.rgba(png, "png")
                self.assertEqual((width, height), (520, 120))
                corner, square = pixels[0:4], pixels[4 * (60 * width + 30):][:4]
                self.assertEqual(corner[3], 0 if alpha else 255)
                self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(square, BLUE + (255,))), tuple(square))


class BmpKindsTest(unittest.TestCase):
    """Every BMP header kind and bit depth, read pixel for pixel (odd widths, so rows are padded)."""

    COLOURS = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255), (0, 0, 0, 255)]

    def setUp(self):
        self.work = lv.Workdir()

    def tearDown(self):
        self.work.remove()

    def decoded(self, data, name):
        png = decoded_as_png(self.work, data, name + ".bmp")
        self.assertIsNotNone(png, name)
        width, height, pixels = lv.rgba(png, "png")
        return [[tuple(pixels[4 * (y * width + x):][:4]) for x in range(width)] for y in range(height)]

    def test_kinds(self):
        w, h = 7, 3
        rgb = [[self.COLOURS[(x + y) % 5] for x in range(w)] for y in range(h)]
        indices = [[(x + y) % 2 for x in range(w)] for y in range(h)]
        two = [(255, 255, 255), (0, 0, 0)]
        as_colours = [[two[i] + (255,) for i in row] for row in indices]
        translucent = [[(200, 100, 50, (x * 40) % 256) for x in range(w)] for y in range(h)]
        zero_alpha = [[p[:3] + (0,) for p in row] for row in rgb]
        with_565 = [[((r >> 3) * 255 // 31, (g >> 2) * 255 // 63, (b >> 3) * 255 // 31, 255) for r, g, b, _ in row]
                    for row in rgb]
        cases = {
            "24-bit, info header": (bmp(w, h, rgb), rgb),
            "24-bit, top-down": (bmp(w, h, rgb, top_down=True), rgb),
            "24-bit, OS/2 core header": (bmp(w, h, rgb, header=12), rgb),
            "1-bit palette": (bmp(w, h, indices, bits=1, palette=two), as_colours),
            "4-bit palette": (bmp(w, h, indices, bits=4, palette=two), as_colours),
            "8-bit palette, core header": (bmp(w, h, indices, bits=8, header=12, palette=two), as_colours),
            "16-bit 5-6-5 bit fields": (bmp(w, h, rgb, bits=16, compression=3, masks=(0xf800, 0x07e0, 0x001f)),
                                        with_565),
            "32-bit alpha bit fields, V4 header": (
                bmp(w, h, translucent, bits=32, header=108, compression=3,
                    masks=(0xff0000, 0xff00, 0xff, 0xff000000)), translucent),
            "32-bit ALPHABITFIELDS, info header": (
                bmp(w, h, translucent, bits=32, compression=6, masks=(0xff0000, 0xff00, 0xff, 0xff000000)),
                translucent),
            "32-bit plain with a used fourth byte": (bmp(w, h, translucent, bits=32), translucent),
            "32-bit plain, fourth byte all zero": (bmp(w, h, zero_alpha, bits=32), rgb),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.decoded(data, re.sub(r"\W", "", name)), expected)

    def test_damaged_files_are_refused(self):
        good = bmp(7, 3, [[(1, 2, 3, 255)] * 7] * 3)
        cases = {
            "rows cut short": good[:-5],
            "zero width": good[:18] + struct.pack("<i", 0) + good[22:],
            "mask wider than 16 bits": bmp(7, 3, [[(1, 2, 3, 255)] * 7] * 3, bits=16, compression=3,
                                           masks=(0x1f0000, 0x07e0, 0x001f)),
            "embedded PNG": good[:30] + struct.pack("<I", 5) + good[34:],
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertIsNone(decoded_as_png(self.work, data, re.sub(r"\W", "", name) + ".bmp"))
                self.assertEqual(lv.detect_regions(data, 0, 4)[0], -1)


# Runs in a fresh host: every decoding service on a small picture first (so that engines are
# up and the high-water mark of memory is set), then on the bomb; prints what each returned and
# how far resident memory rose over the small picture's mark.
BOMB_HOST = r"""
import ctypes, json, os, resource, sys
import lvimage as lv
import test_decoding as t

def through_every_path(data, name, work):
    heic = os.path.join(work, name + ".heic")
    rtf = b"{\\rtf1\\ansi {\\pict\\pngblip " + data.hex().encode() + b"}}" if data[:4] == b"\x89PNG" else None
    return {
        "text": lv.read_text(data),
        "qr": lv.read_qr(data),
        "faces": lv.detect_regions(data, 1, 4)[0],
        "lines": lv.detect_regions(data, 0, 4)[0],
        "heic": t.write_heic(data, heic), "heic file": os.path.exists(heic),
        "rtfd": t.decoded_as_png(lv.Workdir(), data, name) is not None,
        "rtf": t.lib.lv_text_to_docx(rtf, len(rtf), b"public.rtf", os.path.join(work, name + ".docx").encode())
               if rtf else None,
    }

small = lv.read(sys.argv[3])
through_every_path(small, "small.png", sys.argv[4])
mark = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
result = through_every_path(lv.read(sys.argv[2]), "bomb" + os.path.splitext(sys.argv[2])[1], sys.argv[4])
result["rise"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - mark
print(json.dumps(result))
"""


class PixelBudgetTest(unittest.TestCase):
    """Headers that claim far more pixels than the budget: every path refuses them from the
    header, before any pixel memory exists, and says why where it can."""

    @classmethod
    def setUpClass(cls):
        cls.work = lv.Workdir()
        small = cls.work.file("small.png")
        lv.text_image(small, ["Pequena"], width=400, height=160)
        cls.small = small

        def made(name, *arguments):
            path = cls.work.file(name)
            lv.run("convert", *arguments, path)
            return bytearray(lv.read(path))

        jpeg = made("s.jpg", small)
        sof = jpeg.index(b"\xff\xc0")
        jpeg[sof + 5:sof + 9] = struct.pack(">HH", 60000, 60000)

        gif = made("s.gif", small)
        gif[6:10] = struct.pack("<HH", 60000, 60000)
        descriptor = gif.index(b"\x2c\x00\x00\x00\x00")
        gif[descriptor + 5:descriptor + 9] = struct.pack("<HH", 60000, 60000)

        webp = made("s.webp", "-delay", "10", small, "(", small, "-negate", ")", "-loop", "0")
        assert webp[12:16] == b"VP8X"
        webp[24:30] = (20000 - 1).to_bytes(3, "little") + (20000 - 1).to_bytes(3, "little")

        j2k = made("s.j2k", small)
        siz = j2k.index(b"\xff\x51")
        j2k[siz + 6:siz + 14] = struct.pack(">II", 20000, 20000)
        j2k[siz + 22:siz + 30] = struct.pack(">II", 20000, 20000)

        heic = cls.work.file("s.heic")
        assert write_heic(lv.read(small), heic) == 1
        heic_data = bytearray(lv.read(heic))
        ispe = heic_data.index(b"ispe")
        heic_data[ispe + 8:ispe + 16] = struct.pack(">II", 20000, 20000)

        tiff_entries = [(256, 4, 1, 100000), (257, 4, 1, 100000), (258, 3, 1, 8), (259, 3, 1, 1),
                        (262, 3, 1, 1), (273, 4, 1, 8), (278, 4, 1, 100000), (279, 4, 1, 10)]
        tiff = (b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(tiff_entries)) +
                b"".join(struct.pack("<HHII", *entry) for entry in tiff_entries) + struct.pack("<I", 0))

        cls.bombs = {
            "PNG 30000 x 30000 (a real one)": ("bomb.png", png_of_zeros(30000, 30000)),
            "PNG 16384 x 16384 (a real one)": ("bomb16k.png", png_of_zeros(16384, 16384)),
            "JPEG 60000 x 60000": ("bomb.jpg", bytes(jpeg)),
            "GIF 60000 x 60000": ("bomb.gif", bytes(gif)),
            "animated WebP canvas 20000 x 20000": ("bomb.webp", bytes(webp)),
            "JPEG 2000 20000 x 20000": ("bomb.j2k", bytes(j2k)),
            "HEIC 20000 x 20000": ("bomb.heic", bytes(heic_data)),
            "BMP 100000 x 100000": ("bomb.bmp", bmp(100000, 100000, [])[:54] + b"\0" * 64),
            "TIFF 100000 x 100000": ("bomb.tif", tiff),
            "PNM 100000 x 100000": ("bomb.pgm", b"P5\n100000 100000\n255\n" + b"\0" * 64),
        }

    @classmethod
    def tearDownClass(cls):
        cls.work.remove()

    def test_every_path_refuses_them_before_allocating(self):
        self.assertLess(len(self.bombs["PNG 30000 x 30000 (a real one)"][1]), 1 << 20)
        for name, (file_name, data) in self.bombs.items():
            with self.subTest(name):
                path = self.work.file(file_name)
                with open(path, "wb") as handle:
                    handle.write(data)
                host = subprocess.run([sys.executable, "-c", BOMB_HOST, "", path, self.small, self.work.path], capture_output=True, text=True, timeout=300,
                                      cwd=os.path.dirname(os.path.abspath(__file__)))
                self.assertEqual(host.returncode, 0, host.stderr)
                self.assertEqual(host.stderr, "")
                result = json.loads(host.stdout)
                self.assertEqual(result["text"], {"Erro": TOO_LARGE})
                self.assertIn("Erro", result["qr"])
                self.assertEqual((result["faces"], result["lines"]), (-1, -1))
                self.assertEqual((result["heic"], result["heic file"]), (0, False))
                self.assertFalse(result["rtfd"])
                # Resident memory rose by less than the 30000 x 30000 picture's first row band.
                self.assertLess(result["rise"], 64 * 1024, result)


if __name__ == "__main__":
    unittest.main()
