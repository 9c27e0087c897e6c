"""The library prints nothing: damaged files make the decoders talk, and none of it may reach
the host's standard error. Each case runs in a fresh host process whose standard error is
captured whole."""
import os
import subprocess
import sys
import unittest
import zlib

import lvimage as lv

# Runs in a fresh host, so that the path named first decodes first: "recognisers" reads the
# damaged file as text, QR codes and regions; "rich text" converts an RTF whose only picture it is.
HOST = r"""
import ctypes, lvimage as lv, sys
data = lv.read(sys.argv[2])
if sys.argv[1] == "rich text":
    blip = b"\\jpegblip" if data[:2] == b"\xff\xd8" else b"\\pngblip"
    rtf = b"{\\rtf1\\ansi Antes {\\pict" + blip + b" " + data.hex().encode() + b"} depois}"
    lv.lib.lv_text_to_docx.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
    print(lv.lib.lv_text_to_docx(rtf, len(rtf), b"public.rtf", sys.argv[3].encode()))
else:
    print(lv.read_text_raw(data).decode("utf-8"))
    print(lv.read_qr_raw(data).decode("utf-8"))
    print(lv.detect_regions(data, 1, 4)[0], lv.detect_regions(data, 0, 4)[0])
"""


class QuietLibraryTest(lv.WorkdirTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        page = lv.text_image(cls.work.file("page.png"), ["Arquivo danificado"], width=600, height=180)
        png = lv.read(page)
        lv.run("convert", page, "-quality", "90", cls.work.file("page.jpg"))
        jpeg = lv.read(cls.work.file("page.jpg"))
        flipped = bytearray(png)
        flipped[40] ^= 0xff  # inside the first chunk after the header: a bad chunk type
        cls.cases = {
            # Readable: the profile is broken, the picture is not.
            "iCCP profile too short": (
                png[:33] + lv.png_chunk(b"iCCP", b"perfil\x00\x00" + zlib.compress(b"x" * 40)) + png[33:], True),
            "truncated PNG": (png[:len(png) * 2 // 3], False),
            "corrupt PNG chunk": (bytes(flipped), False),
            "truncated JPEG": (jpeg[:len(jpeg) * 2 // 3], False),
            "JPEG without its end": (jpeg[:-2], None),
            "truncated TIFF": (None, False),
        }
        lv.run("convert", page, "-compress", "none", cls.work.file("page.tif"))
        tiff = lv.read(cls.work.file("page.tif"))
        cls.cases["truncated TIFF"] = (tiff[:len(tiff) // 2], False)

    def test_damaged_files_leave_standard_error_empty(self):
        for name, (data, readable) in self.cases.items():
            with self.subTest(name):
                path = self.work.file("damaged")
                with open(path, "wb") as handle:
                    handle.write(data)
                host = subprocess.run([sys.executable, "-c", HOST, "recognisers", path], capture_output=True,
                                      cwd=os.path.dirname(os.path.abspath(__file__)))
                self.assertEqual(host.returncode, 0, host.stderr)
                self.assertEqual(host.stderr, b"")
                text, codes, regions = host.stdout.decode("utf-8").splitlines()
                rich = subprocess.run([sys.executable, "-c", HOST, "rich text", path, self.work.file("out.docx")],
                                      capture_output=True, cwd=os.path.dirname(os.path.abspath(__file__)))
                self.assertEqual(rich.returncode, 0, rich.stderr)
                self.assertEqual(rich.stderr, b"")
                if readable:
                    self.assertIn("Arquivo danificado", text)
                    self.assertEqual(codes, '{"Codigos":[]}')
                elif readable is False:
                    self.assertEqual(text, '{"Erro":"Não foi possível reconhecer o texto."}')
                    self.assertEqual(regions, "-1 -1")


if __name__ == "__main__":
    unittest.main()
