"""lv_text_to_docx on a 5 MB RTF document against LibreOffice's own conversion of the same file
(`soffice --headless --convert-to docx`) and pandoc's (`pandoc -f rtf -t docx`), with the peak
memory of each. The document is what word processors write: formatted paragraphs with links,
and every few paragraphs a table, a list with its list table, a footnote and a picture.

    bench_rich_text.py LIBRARY [MEGABYTES]
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Runs a command (or our call) in a process of its own and prints its time and the peak
# resident memory of the process and its children, in KiB.
MEASURE = r"""
import ctypes, resource, subprocess, sys, time
if sys.argv[1] == "ours":
    lib = ctypes.CDLL(sys.argv[2])
    lib.lv_text_to_docx.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
    data = open(sys.argv[3], "rb").read() if sys.argv[3] != "-" else b""
    start = time.perf_counter()
    ok = lib.lv_text_to_docx(data, len(data), b"public.rtf", sys.argv[4].encode()) if data else 1
    elapsed = time.perf_counter() - start
    if ok != 1:
        sys.exit("lv_text_to_docx failed")
    print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
else:
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""

HEAD = (r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Helvetica;}{\f1\fnil\fcharset0 Menlo;}"
        r"{\f2\froman\fcharset2 Symbol;}}" "\n"
        r"{\colortbl;\red255\green255\blue255;\red200\green0\blue0;\red0\green0\blue0;}" "\n"
        r"{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23\levelstartat1{\leveltext\'01\u-3913 ?;}"
        r"\f2\fi-360\li720}{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'01.;}\fi-360\li1440}\listid1}}"
        r"{\*\listoverridetable{\listoverride\listid1\listoverridecount0\ls1}}" "\n")

PARAGRAPH = (r"\pard\f0\fs24 \cf0 Par\'e1grafo {n} com \b negrito\b0 , \i it\'e1lico\i0 , \ul sublinhado\ulnone , "
             r"\cf2 cor\cf0 , \f1\fs20 c\'f3digo\f0\fs24  e {{\field{{\*\fldinst{{HYPERLINK \"https://example.com/{n}\"}}}}"
             r"{{\fldrslt liga\'e7\'e3o}}}} at\'e9 o fim da linha de texto corrido \u8364 ?.\par" "\n")

TABLE = (r"\trowd\trgaph108\trleft-108\clbrdrt\brdrs\brdrw10\clbrdrb\brdrs\brdrw10\cellx3000"
         r"\clbrdrt\brdrs\brdrw10\clbrdrb\brdrs\brdrw10\cellx6000\pard\intbl c\'e9lula {n}a\cell c\'e9lula {n}b\cell\row" "\n")

LIST = (r"{{\listtext\f2 \'b7\tab}}\pard\ls1\ilvl0\fi-360\li720 item {n}\par" "\n"
        r"{{\listtext 1.\tab}}\pard\ls1\ilvl1\fi-360\li1440 subitem {n}\par" "\n")

NOTE = r"\pard Nota{{\super\chftn}}{{\footnote\pard\plain{{\super\chftn}} Nota de rodap\'e9 {n}.}} no texto.\par" "\n"


def make_rtf(path, megabytes, picture_hex):
    picture = (r"\pard Figura {{\*\shppict{{\pict{{\*\picprop{{\sp{{\sn wzName}}{{\sv x}}}}}}\picwgoal1200\pichgoal900"
               r"\pngblip " + picture_hex + r"}}}}{{\nonshppict{{\pict\wmetafile8 0100}}}}.\par" "\n")
    with open(path, "w", encoding="ascii") as handle:
        handle.write(HEAD)
        size, n = len(HEAD), 0
        while size < megabytes * 1_000_000:
            parts = [PARAGRAPH]
            if n % 20 == 0:
                parts += [TABLE, LIST, NOTE]
            if n % 500 == 0:
                parts.append(picture)
            text = "".join(part.format(n=n) for part in parts)
            handle.write(text)
            size += len(text)
            n += 1
        handle.write("}")
    return n


def measure(*command):
    out = subprocess.run([sys.executable, "-c", MEASURE, *command], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), int(out[1])


def main():
    library = os.path.abspath(sys.argv[1])
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="bench-rich-text-")
    try:
        png = os.path.join(work, "pic.png")
        subprocess.run(["convert", "-size", "120x90", "gradient:red-blue", png], check=True)
        with open(png, "rb") as handle:
            picture_hex = handle.read().hex()
        rtf = os.path.join(work, "big.rtf")
        paragraphs = make_rtf(rtf, megabytes, picture_hex)
        print(f"input: {os.path.getsize(rtf) / 1e6:.1f} MB RTF, {paragraphs} paragraphs "
              f"(a table, a list and a footnote every 20, a picture every 500)")
        ours_docx = os.path.join(work, "ours.docx")
        runs = [measure("ours", library, rtf, ours_docx) for _ in range(3)]
        best = min(run[0] for run in runs)
        peak = max(run[1] for run in runs)
        loaded = measure("ours", library, "-", os.path.join(work, "none.docx"))[1]
        print(f"lv_text_to_docx: {best:.3f} s (best of 3), output {os.path.getsize(ours_docx) / 1e6:.2f} MB, "
              f"peak {peak / 1024:.0f} MB ({(peak - loaded) / 1024:.0f} MB above the loaded library)")

        baselines = []
        if shutil.which("soffice"):
            profile = os.path.join(work, "profile")
            baselines.append(("soffice --convert-to docx", measure(
                "soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "docx",
                "--outdir", os.path.join(work, "lo"), rtf)))
        if shutil.which("pandoc"):
            baselines.append(("pandoc -f rtf -t docx", measure(
                "pandoc", "-f", "rtf", "-t", "docx", "-o", os.path.join(work, "pandoc.docx"), rtf)))
        if not baselines:
            print("neither soffice nor pandoc installed: no baseline")
        for name, (elapsed, rss) in baselines:
            print(f"{name}: {elapsed:.3f} s, peak {rss / 1024:.0f} MB -> ours is {elapsed / best:.1f}x faster "
                  f"(goal >= 20x), peak memory {peak / rss:.2f}x theirs (goal < 1)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
