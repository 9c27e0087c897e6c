#!/usr/bin/env python3
"""Benchmark of lv_write_heic against libheif's own `heif-enc`, measured in the same run.

Run:  cmake --build build --target bench-heic
  or: python3 bench/native-services/bench_heic.py build/native-services/libLumivaneImage.so

Pictures, made from a sample photo with ImageMagick (12 MP) and ffmpeg (64 MP): a 12-megapixel
photo (4000 x 3000 JPEG), a 64-megapixel one (8000 x 8000 PNG) and the same in gray (8000 x 8000
gray PNG). Each is written as HEIC at quality 0.5 by lv_write_heic and by `heif-enc -q 50` from
the same file; both decode the file and encode with x265, so the command differs only by its
start-up and its own handling (colour conversion, threads). Calls and commands alternate;
medians of wall and CPU time are printed with the file sizes and each file's PSNR against the
picture. Goal: lv_write_heic within 10 % of heif-enc's wall time (ratio <= 1.10) on every picture.
"""
import ctypes
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 5
LARGE_ROUNDS = 3
QUALITY = 0.5


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def own_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def psnr(reference, heic, work):
    """PSNR of the HEIC file, decoded by heif-convert, against the picture (ffmpeg, in RGB: the
    pictures are larger than ImageMagick's policy lets it hold)."""
    png = os.path.join(work, "back.png")
    run("heif-convert", heic, png)
    result = subprocess.run(["ffmpeg", "-nostdin", "-i", reference, "-i", png, "-lavfi",
                             "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"],
                            capture_output=True, text=True)
    found = re.search(r"average:(\S+)", result.stderr)
    return found.group(1) if found else "n/a (ffmpeg: %s)" % result.stderr.strip().splitlines()[-1:]


def measure(lib, source, rounds, work):
    """Medians of wall and CPU seconds for both writers, and the files they wrote."""
    with open(source, "rb") as handle:
        data = handle.read()
    buffer = ctypes.create_string_buffer(data, len(data))
    ours, theirs = os.path.join(work, "ours.heic"), os.path.join(work, "theirs.heic")
    walls = {"lv_write_heic": [], "heif-enc": []}
    cpus = {"lv_write_heic": [], "heif-enc": []}
    for _ in range(rounds):
        start, cpu = time.perf_counter(), own_cpu()
        if lib.lv_write_heic(buffer, len(data), ours.encode(), QUALITY) != 1:
            sys.exit("lv_write_heic failed")
        walls["lv_write_heic"].append(time.perf_counter() - start)
        cpus["lv_write_heic"].append(own_cpu() - cpu)

        start, cpu = time.perf_counter(), children_cpu()
        run("heif-enc", "-q", str(round(QUALITY * 100)), source, "-o", theirs)
        walls["heif-enc"].append(time.perf_counter() - start)
        cpus["heif-enc"].append(children_cpu() - cpu)
    return ({name: statistics.median(values) for name, values in walls.items()},
            {name: statistics.median(values) for name, values in cpus.items()},
            {"lv_write_heic": ours, "heif-enc": theirs}, len(data))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    lib = ctypes.CDLL(sys.argv[1])
    lib.lv_heic_available.restype = ctypes.c_int32
    lib.lv_write_heic.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_double]
    lib.lv_write_heic.restype = ctypes.c_int32
    if not lib.lv_heic_available():
        sys.exit("no HEVC encoder in libheif")

    work = tempfile.mkdtemp(prefix="lumivane-bench-heic-")
    try:
        source = os.path.join(work, "source.png")
        subprocess.run(["apt-get", "download", "python3-skimage"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deb = next(name for name in os.listdir(work) if name.endswith(".deb"))
        run("dpkg", "-x", os.path.join(work, deb), os.path.join(work, "root"))
        shutil.copy(os.path.join(work, "root/usr/lib/python3/dist-packages/skimage/data/chelsea.png"), source)
        # The large pictures are scaled by ffmpeg: ImageMagick's policy refuses their pixel cache.
        pictures = [
            ("12 MP photo (JPEG)", "photo.jpg", ["convert", source, "-resize", "4000x3000!", "-quality", "92"],
             ROUNDS),
            ("64 MP photo (PNG)", "large.png",
             ["ffmpeg", "-nostdin", "-i", source, "-vf", "scale=8000:8000", "-pix_fmt", "rgb24"], LARGE_ROUNDS),
            ("64 MP gray photo (PNG)", "gray.png",
             ["ffmpeg", "-nostdin", "-i", source, "-vf", "scale=8000:8000", "-pix_fmt", "gray"], LARGE_ROUNDS),
        ]
        met = True
        for title, name, command, rounds in pictures:
            picture = os.path.join(work, name)
            run(*command, picture)
            walls, cpus, files, size = measure(lib, picture, rounds, work)
            print(f"{title}, {size / 1e6:.1f} MB, to HEIC at quality {QUALITY}, median of {rounds}")
            for writer, path in files.items():
                print(f"  {writer:14s} wall {walls[writer]:6.2f} s  cpu {cpus[writer]:6.2f} s  "
                      f"size {os.path.getsize(path) / 1e3:8.1f} kB  PSNR {psnr(picture, path, work)} dB")
            ratio = walls["lv_write_heic"] / walls["heif-enc"]
            cpu_ratio = cpus["lv_write_heic"] / cpus["heif-enc"]
            met = met and ratio <= 1.10
            print(f"  ratio lv_write_heic / heif-enc: wall {ratio:.3f}, cpu {cpu_ratio:.3f} "
                  f"(goal: wall <= 1.10) {'met' if ratio <= 1.10 else 'NOT met'}")
        print("goal met on every picture" if met else "goal NOT met on every picture")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
