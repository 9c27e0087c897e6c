#!/usr/bin/env python3
"""The portable build's transcription time beside a build tuned for this machine.

    python3 bench/transcriber/bench_portable.py [--build build] [--native-build build-native] [--runs 5]

The portable build (the default) loads the tensor library's CPU back end at run time, the
best of its variants this CPU runs; the native build (-DLUMIVANE_NATIVE_CPU=ON) compiles one
back end for this CPU into the program. Both transcribe the same 2 minutes of audio with the
same test model ("wide" dims) on one thread, alternately, in this run; the table shows each
build's best CPU time and wall time, and the ratios portable / native. Goal: within 5 %.

The native build folder is configured and built on first use (the engine and LumivaneSpeech
only, through ccache when there is one).
"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import tempfile
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def sh(*args, **kw):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, **kw)


def build_native(folder):
    launcher = []
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
    off = [f"-DLUMIVANE_BUILD_{part}=OFF" for part in ("NATIVE_SERVICES", "PAGES_HOST", "UPDATER", "TOOLS", "BENCH")]
    sh("cmake", "-S", REPO, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DLUMIVANE_NATIVE_CPU=ON", *off, *launcher)
    sh("cmake", "--build", folder, "--target", "LumivaneSpeech", "-j", str(os.cpu_count()))


def transcribe(speech, model, wav, out_base):
    """One run on one thread: its wall time, its CPU time (which other load on the machine
    disturbs far less), the CPU features of the back end it ran, and its transcript."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run([speech, "-m", model, "-t", "1", "-otxt", "-of", out_base, wav],
                          capture_output=True, text=True, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    features = re.search(r"system_info: .*?\| (.*)", proc.stderr)[1].strip()
    with open(out_base + ".txt") as f:
        return wall, cpu, features, f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--native-build", default=os.path.join(REPO, "build-native"))
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    portable, native = os.path.abspath(a.build), os.path.abspath(a.native_build)
    build_native(native)

    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(REPO, "tools", "make-test-model", "sample.json")) as f:
            script = json.load(f)
        script["dims"] = "wide"
        with open(os.path.join(tmp, "script.json"), "w") as f:
            json.dump(script, f)
        model = os.path.join(tmp, "model.bin")
        sh(os.path.join(portable, "bin", "lumivane-make-test-model"), os.path.join(tmp, "script.json"), model)
        wav = os.path.join(tmp, "speech.wav")
        sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav, "synth", "120", "pinknoise", "gain", "-20")

        builds = {"portable": portable, "native": native}
        results = {name: [] for name in builds}
        for run in range(a.runs):
            for name, folder in builds.items():
                results[name].append(transcribe(os.path.join(folder, "bin", "LumivaneSpeech"), model, wav,
                                                os.path.join(tmp, f"{name}-{run}")))

    print(f"LumivaneSpeech -t 1, 120 s of audio, wide test model, best of {a.runs} (alternating)")
    best = {}
    for name, rows in results.items():
        wall = min(r[0] for r in rows)
        cpu = min(r[1] for r in rows)
        best[name] = (wall, cpu)
        print(f"  {name:8s} wall {wall:7.3f} s   CPU time {cpu:7.3f} s   {rows[0][2][:80]}")
    print(f"  ratio portable / native: CPU time {best['portable'][1] / best['native'][1]:.3f}"
          f"   wall {best['portable'][0] / best['native'][0]:.3f}")
    same = len({r[3] for rows in results.values() for r in rows}) == 1
    print(f"  transcripts identical across builds and runs: {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
