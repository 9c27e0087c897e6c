#!/usr/bin/env python3
"""Benchmark of libLumivaneImage's recognisers against baselines measured in the same run.

Run:  cmake --build build-native --target bench-native-services
  or: python3 bench/native-services/bench_recognisers.py build-native/native-services/libLumivaneImage.so

1. lv_read_text on an A4 page rendered at 150 dpi: the first call (engine start-up included),
   then the median of 10 further calls on the same thread, against the `tesseract` command on
   the same image with the same models and settings, on one thread (and once more with its
   default OpenMP threads, for comparison). The library reads the page's slices on as many
   threads as the process has cores. The command's time on a blank page of the same size (its
   start-up) is printed too. Library calls and commands alternate, and CPU times are printed
   beside wall times, with the machine's load average, since the machine may be shared.
   Goals: warm call at most 0.6x the command's wall time on one thread (on two cores); first
   call at most the command's whole time on the page.
   The same pair (first call, median of 10 warm calls) on a one-line image, in a fresh process,
   shows the start-up cost that the engine pool saves when the recognition itself is short.
2. Reading order on every ground-truth page of the tests (native-services/platform/recognition/tests/reading_pages.py):
   per page, the share of lines exactly right, the character error rate of the page's text and
   whether the lines come in reading order, for lv_read_text beside the `tesseract` command
   (same models, automatic page segmentation) on the same pages. Goals: at least 98 % of lines
   exact, and never worse than the command on any page.
3. lv_read_qr on a 12-megapixel photo carrying one QR code: the median of 5 calls, against the
   same call on the photo scaled to 1 megapixel.
"""
import ctypes
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "native-services", "platform",
                                "recognition", "tests"))
import reading_pages  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ("A leitura automática de páginas impressas transforma documentos em texto pesquisável, "
         "preservando acentos, números como 2024 e pontuação; the quick brown fox jumps over "
         "the lazy dog; el niño come manzanas en la mañana.").split()


def run(*command, env=None):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def a4_page(path):
    """1240 x 1754 pixels (A4 at 150 dpi) of 12-point body text in lines of about 70 characters."""
    lines, line = [], ""
    for i in range(520):
        word = WORDS[i % len(WORDS)]
        if len(line) + len(word) > 70:
            lines.append(line)
            line = ""
        line = f"{line} {word}".strip()
    command = ["convert", "-size", "1240x1754", "xc:white", "-density", "150", "-units", "PixelsPerInch",
               "-font", FONT, "-pointsize", "12", "-fill", "black"]
    for index, text in enumerate(lines[:60]):
        command += ["-annotate", f"+110+{130 + index * 25}", text]
    run(*command, path)


def photo_with_code(path, source_photo, qr_path):
    run("qrencode", "-o", qr_path, "-s", "12", "-m", "4", "https://exemplo.com.br/pedido/12345")
    run("convert", source_photo, "-resize", "4000x3000!", "(", qr_path, "-rotate", "8", ")",
        "-geometry", "+2300+1400", "-composite", "-quality", "90", path)


class Timings:
    """Wall and CPU seconds (this process and its children) of repeated calls."""

    def __init__(self):
        self.walls, self.cpus = [], []

    @staticmethod
    def _cpu():
        own = resource.getrusage(resource.RUSAGE_SELF)
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime

    def measure(self, call):
        cpu, wall = self._cpu(), time.perf_counter()
        call()
        self.walls.append(time.perf_counter() - wall)
        self.cpus.append(self._cpu() - cpu)

    def wall(self):
        return statistics.median(self.walls)

    def cpu(self):
        return statistics.median(self.cpus)


def median_seconds(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def load(path):
    library = ctypes.CDLL(path)
    for name in ("lv_read_text", "lv_read_qr"):
        getattr(library, name).argtypes = [ctypes.c_void_p, ctypes.c_int32]
        getattr(library, name).restype = ctypes.c_void_p
    library.lv_free_text.argtypes = [ctypes.c_void_p]

    def call(function, data):
        text = function(data, len(data))
        result = ctypes.string_at(text)
        library.lv_free_text(text)
        return result

    return library, call


def startup(library_path, image_path):
    """Child process: first and warm lv_read_text on a short image."""
    library, call = load(library_path)
    with open(image_path, "rb") as handle:
        data = handle.read()
    start = time.perf_counter()
    call(library.lv_read_text, data)
    first = time.perf_counter() - start
    warm = median_seconds(lambda: call(library.lv_read_text, data), 10)
    print(f"{first} {warm}")


def reading_order(library, call, work):
    import json
    folder = os.path.join(work, "pages")
    os.mkdir(folder)
    print("Reading order, ground-truth pages: lines exact, character error rate, in order")
    print(f"  {'page':18} {'lv_read_text':>26}   {'tesseract CLI':>26}")
    totals = {"lib": [0, 0], "cli": [0, 0]}
    worse = []
    pages = {**reading_pages.pages(folder), **reading_pages.evaluation_pages(folder)}
    for name, (path, expected) in pages.items():
        with open(path, "rb") as handle:
            result = json.loads(call(library.lv_read_text, handle.read()).decode("utf-8"))
        ours = reading_pages.measure(expected, [line["Texto"] for line in result.get("Linhas", [])])
        cli = reading_pages.measure(expected, reading_pages.tesseract_cli_lines(path))
        for key, (exact, _, _) in (("lib", ours), ("cli", cli)):
            totals[key][0] += exact
            totals[key][1] += len(expected)
        if ours[0] < cli[0] or ours[1] > cli[1] + 1e-9 or (cli[2] and not ours[2]):
            worse.append(name)
        cells = [f"{e:2}/{len(expected):2} {c * 100:5.1f}% {'yes' if o else 'NO':>3}" for e, c, o in (ours, cli)]
        print(f"  {name:18} {cells[0]:>26}   {cells[1]:>26}")
    share = {key: exact / total for key, (exact, total) in totals.items()}
    print(f"  lines exact: lv_read_text {share['lib'] * 100:.1f} %, tesseract CLI {share['cli'] * 100:.1f} %"
          "   (goal >= 98 %)")
    print(f"  pages where lv_read_text is worse than the CLI: {', '.join(worse) or 'none'}   (goal: none)")


def main():
    library_path = sys.argv[1] if len(sys.argv) > 1 else "build-native/native-services/libLumivaneImage.so"
    library, call = load(library_path)

    work = tempfile.mkdtemp(prefix="lumivane-bench-")
    try:
        page, blank = os.path.join(work, "page.png"), os.path.join(work, "blank.png")
        a4_page(page)
        run("convert", "-size", "1240x1754", "xc:white", blank)
        with open(page, "rb") as handle:
            page_bytes = handle.read()

        load_before = f"{os.getloadavg()[0]:.2f}"
        start = time.perf_counter()
        first_result = call(library.lv_read_text, page_bytes)
        first = time.perf_counter() - start
        lines = first_result.count(b'"Texto"')

        # The library runs each recognition on the calling thread alone; the command is timed
        # that way (the fair baseline) and once with its default OpenMP threads. The machine may
        # be shared, so library calls and commands alternate, and CPU times are shown beside
        # wall times.
        tesseract = ["tesseract", "-l", "por+eng+spa", "--oem", "1", "--psm", "3"]
        single = dict(os.environ, OMP_THREAD_LIMIT="1")
        out = os.path.join(work, "out")
        warm, cli_page, cli_blank = Timings(), Timings(), Timings()
        for round_ in range(10):
            warm.measure(lambda: call(library.lv_read_text, page_bytes))
            if round_ % 2 == 0:
                cli_page.measure(lambda: run(*tesseract, page, out, env=single))
                cli_blank.measure(lambda: run(*tesseract, blank, out, env=single))
        cli_threaded = Timings()
        cli_threaded.measure(lambda: run(*tesseract, page, out))
        print(f"load average at the start: {load_before}, at the end: {os.getloadavg()[0]:.2f}"
              f" ({len(os.sched_getaffinity(0))} cores)")
        print(f"lv_read_text, A4 page at 150 dpi ({lines} lines recognised)      wall        cpu")
        print(f"  first call                          {first * 1000:9.1f} ms")
        print(f"  warm call (median of 10)            {warm.wall() * 1000:9.1f} ms {warm.cpu() * 1000:9.1f} ms")
        print(f"  tesseract CLI, page, one thread     {cli_page.wall() * 1000:9.1f} ms {cli_page.cpu() * 1000:9.1f} ms")
        print(f"  tesseract CLI, blank (start-up)     {cli_blank.wall() * 1000:9.1f} ms {cli_blank.cpu() * 1000:9.1f} ms")
        print(f"  tesseract CLI, page, OpenMP threads {cli_threaded.wall() * 1000:9.1f} ms {cli_threaded.cpu() * 1000:9.1f} ms")
        print(f"  warm / CLI on the page, one thread   {warm.wall() / cli_page.wall():8.2f}    "
              f"{warm.cpu() / cli_page.cpu():8.2f}   (goal: wall <= 0.60)")
        print(f"  warm / CLI with OpenMP threads       {warm.wall() / cli_threaded.wall():8.2f}")
        print(f"  first / CLI on the page, one thread  {first / cli_page.wall():8.2f}   (goal <= 1.00)")
        print(f"  first / warm                         {first / warm.wall():8.2f}")

        line = os.path.join(work, "line.png")
        run("convert", "-size", "900x120", "xc:white", "-font", FONT, "-pointsize", "40", "-fill", "black",
            "-annotate", "+30+80", "Uma linha só, bem curta", line)
        child = subprocess.run([sys.executable, __file__, "--startup", library_path, line],
                               check=True, capture_output=True, text=True).stdout.split()
        line_first, line_warm = float(child[0]), float(child[1])
        print("lv_read_text, one line (900 x 120), fresh process")
        print(f"  first call              {line_first * 1000:9.1f} ms")
        print(f"  warm call (median of 10) {line_warm * 1000:8.1f} ms")
        print(f"  first / warm             {line_first / line_warm:8.2f}")

        reading_order(library, call, work)

        photo_source = os.environ.get("LUMIVANE_BENCH_PHOTO")
        if not photo_source:
            photo_source = os.path.join(work, "noise.png")
            run("convert", "-size", "800x600", "plasma:fractal", "-blur", "0x2", photo_source)
        photo, small = os.path.join(work, "photo.jpg"), os.path.join(work, "small.jpg")
        photo_with_code(photo, photo_source, os.path.join(work, "qr.png"))
        run("convert", photo, "-resize", "1155x866", small)
        with open(photo, "rb") as handle:
            photo_bytes = handle.read()
        with open(small, "rb") as handle:
            small_bytes = handle.read()
        codes = call(library.lv_read_qr, photo_bytes).decode("utf-8")
        qr = median_seconds(lambda: call(library.lv_read_qr, photo_bytes), 5)
        qr_small = median_seconds(lambda: call(library.lv_read_qr, small_bytes), 5)
        print("lv_read_qr, 4000 x 3000 JPEG photo with one code")
        print(f"  result                  {codes}")
        print(f"  median of 5             {qr * 1000:9.1f} ms")
        print(f"  same photo at 1 MP      {qr_small * 1000:9.1f} ms")
        print(f"  12 MP / 1 MP             {qr / qr_small:8.2f}   (pixel ratio 12)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--startup":
        startup(sys.argv[2], sys.argv[3])
    else:
        main()
