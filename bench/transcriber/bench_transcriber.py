#!/usr/bin/env python3
"""Transcriber benchmarks. Run after scripts/setup.sh:

    python3 bench/transcriber/bench_transcriber.py [--build build] [--only NAME ...]

1. decoding: a 10-minute 44.1 kHz stereo MP3 and FLAC decoded to 16 kHz mono with
   read_audio_data, against `ffmpeg -ar 16000 -ac 1 -f f32le` on the same files (best of 3).
   Goal: ratio ours/ffmpeg <= 1.
2. overhead: LumivaneSpeech's whole-run wall time against the engine's own reported total on
   a 30 s input with the test model. Goal: overhead share under 2 %.
3. grammar: CPU time of a run with a grammar against the same run without one (10 s, -t 1),
   for an unambiguous grammar, ambiguous ones (optional blanks between words, a character
   from any of three classes) and their growth with the audio (1, 2 and 4 windows of text).
   Goal: every grammar finishes, at a cost per window that does not grow with the audio.
4. suppress-regex: CPU time with --suppress-regex against none (10 s, -t 1), for patterns up
   to the accepted 4,096 bytes and one that backtracking takes exponential time on.
   Goal: any accepted pattern costs less than 5 % over none.
5. memory: peak resident memory on 60 minutes of 44.1 kHz stereo MP3, mono and with -di,
   less that of a 3-second run (the model and the engine's fixed buffers), as a multiple of
   the decoded mono buffer (60 min x 16 kHz x 4 bytes). Goal: mono at most 1.5, -di at most
   3.5. The run decodes the first 30 s (-d 30000): the spectrogram, computed for the whole
   audio before decoding starts, is where memory peaks.
"""
import argparse
import json
import os
import re
import subprocess
import tempfile
import time


def best_of(n, fn):
    best = float("inf")
    for _ in range(n):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def sh(*args, **kw):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def bench_decoding(build, tmp):
    src = os.path.join(tmp, "long.wav")
    # Ten minutes of speech-like, non-repeating audio: pink noise shaped by a slow tremolo.
    sh("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "600", "pinknoise", "tremolo", "3", "60",
       "gain", "-12")
    print("decode 10 min 44.1 kHz stereo -> 16 kHz mono (best of 3)")
    for ext, args in [("mp3", ["-b:a", "192k"]), ("flac", [])]:
        path = os.path.join(tmp, f"long.{ext}")
        sh("ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", src, *args, path)
        out = subprocess.check_output([os.path.join(build, "bench", "transcriber", "bench_read_audio"), path, "3"],
                                      stderr=subprocess.DEVNULL).decode()
        ours = float(re.search(r"best_ms=(\S+)", out)[1]) / 1000
        theirs = best_of(3, lambda: sh("ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-ar", "16000",
                                       "-ac", "1", "-f", "f32le", "-y", os.devnull))
        print(f"  {ext:5s} read_audio_data {ours:7.3f} s   ffmpeg {theirs:7.3f} s   ratio {ours / theirs:5.2f}")


def child_usage(args, stdin=None):
    """(user + system CPU seconds, peak resident MiB, status) of one run of `args`."""
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        proc = subprocess.Popen(args, stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def least_cpu(args, runs=3):
    best = float("inf")
    for _ in range(runs):
        cpu, _, status = child_usage(args)
        if status != 0:
            raise RuntimeError(f"{args[0]} exited with {status}")
        best = min(best, cpu)
    return best


def test_model(build, tmp, name, script):
    path = os.path.join(tmp, name + ".bin")
    with open(path + ".json", "w") as f:
        json.dump(script, f)
    sh(os.path.join(build, "bin", "lumivane-make-test-model"), path + ".json", path)
    return path


def noise_wav(tmp, seconds):
    path = os.path.join(tmp, f"noise-{seconds}.wav")
    if not os.path.exists(path):
        sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path, "synth", str(seconds), "pinknoise", "gain", "-20")
    return path


def sample_model(build, tmp):
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-test-model", "sample.json")) as f:
        return test_model(build, tmp, "sample", json.load(f))


def bench_grammar(build, tmp):
    speech = os.path.join(build, "bin", "LumivaneSpeech")
    model = sample_model(build, tmp)
    wav = noise_wav(tmp, 10)
    grammars = [("unambiguous", 'root ::= (" " [a-zA-Z,.]+)*'),
                ("optional blanks", 'root ::= (" "? [a-zA-Z,.]+)*'),
                ("three classes", 'root ::= ([a-z_0-9\\[ ,.A-Z] | [a-z_0-9\\[ ,.A-Z] | [a-z_0-9 ,.A-Z])*')]
    print("grammar-constrained decoding, 10 s, -t 1, CPU time (best of 3)")
    none = least_cpu([speech, "-m", model, "-t", "1", "-np", wav])
    print(f"  no grammar        {none:7.2f} s")
    for name, grammar in grammars:
        cpu = least_cpu([speech, "-m", model, "-t", "1", "-np", "--grammar", grammar, "--grammar-rule", "root", wav])
        print(f"  {name:17s} {cpu:7.2f} s   ratio to none {cpu / none:5.2f}")
    # One segment of text in each 30 s window: the cost per window as the audio grows.
    print("  ambiguous grammar per window of text (CPU s per window, with / without the grammar)")
    for windows in [1, 2, 4]:
        script = {"segments": [{"t0": 3000 * w, "t1": 3000 * w + 260,
                                "tokens": [" And", " so,", " my", " fellow", " Americans,"]} for w in range(windows)]}
        model_w = test_model(build, tmp, f"windows{windows}", script)
        wav_w = noise_wav(tmp, 30 * windows)
        plain = least_cpu([speech, "-m", model_w, "-t", "1", "-np", wav_w], runs=1)
        cpu = least_cpu([speech, "-m", model_w, "-t", "1", "-np", "--grammar", grammars[1][1], "--grammar-rule",
                         "root", wav_w], runs=1)
        print(f"    {windows} window(s)   {cpu / windows:6.2f} / {plain / windows:6.2f}")


def bench_suppress_regex(build, tmp):
    speech = os.path.join(build, "bin", "LumivaneSpeech")
    model = sample_model(build, tmp)
    wav = noise_wav(tmp, 10)
    patterns = [("zzz", "zzz"), ("100 nested groups", "(" * 100 + "zzz" + ")" * 100),
                ("400 nested groups", "(" * 400 + "zzz" + ")" * 400), ("4,001 bytes", "(a|b)" * 800 + "z"),
                ("(.|.)*z", "(.|.)*z"), ("back-reference", "(.)\\1zz")]
    # Rounds that run every command once, so that a load that comes and goes weighs on the
    # baseline as on the patterns; a few per cent is below what best of 3 alone can resolve.
    rounds = 7
    commands = [[speech, "-m", model, "-t", "1", "-np", wav]]
    commands += [[speech, "-m", model, "-t", "1", "-np", "--suppress-regex", pattern, wav] for _, pattern in patterns]
    best = [float("inf")] * len(commands)
    for _ in range(rounds):
        for i, command in enumerate(commands):
            best[i] = min(best[i], least_cpu(command, runs=1))
    print(f"--suppress-regex, 10 s, -t 1, CPU time (best of {rounds}, in interleaved rounds)")
    none = best[0]
    print(f"  no pattern        {none:7.3f} s")
    for (name, _), cpu in zip(patterns, best[1:]):
        print(f"  {name:17s} {cpu:7.3f} s   over none {(cpu - none) / none * 100:6.1f} %")


def bench_memory(build, tmp):
    speech = os.path.join(build, "bin", "LumivaneSpeech")
    model = sample_model(build, tmp)
    mp3 = os.path.join(tmp, "60min.mp3")
    sh("ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=d=3600:c=pink:r=44100:a=0.05",
       "-ac", "2", "-b:a", "96k", mp3)
    buffer_mib = 3600 * 16000 * 4 / 2 ** 20
    _, base, _ = child_usage([speech, "-m", model, "-np", noise_wav(tmp, 3)])
    print(f"peak memory, 60 min stereo MP3 (decoded mono buffer {buffer_mib:.0f} MiB, 3 s run {base:.0f} MiB)")
    for name, extra, goal in [("mono", [], 1.5), ("-di", ["-di"], 3.5)]:
        _, peak, status = child_usage([speech, "-m", model, "-np", "-d", "30000", *extra, mp3])
        if status != 0:
            raise RuntimeError(f"LumivaneSpeech exited with {status}")
        print(f"  {name:5s} peak {peak:7.0f} MiB   (peak - 3 s run) / buffer {(peak - base) / buffer_mib:5.2f}"
              f"   goal <= {goal}")


def bench_overhead(build, tmp):
    tool = os.path.join(build, "bin", "lumivane-make-test-model")
    speech = os.path.join(build, "bin", "LumivaneSpeech")
    script = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-test-model", "sample.json")
    model = os.path.join(tmp, "model.bin")
    sh(tool, script, model)
    wav = os.path.join(tmp, "30s.wav")
    sh("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wav, "synth", "30", "pinknoise", "gain", "-20")
    print("LumivaneSpeech on 30 s with the test model (best of 3)")
    rows = []
    for _ in range(3):
        start = time.perf_counter()
        proc = subprocess.run([speech, "-m", model, wav], capture_output=True)
        wall = time.perf_counter() - start
        total = float(re.search(r"total time =\s*([\d.]+) ms", proc.stderr.decode())[1]) / 1000
        rows.append((wall, total))
    wall, total = min(rows)
    print(f"  wall {wall:.3f} s   engine total {total:.3f} s   overhead share {(wall - total) / wall * 100:5.2f} %")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parts = {"decoding": bench_decoding, "overhead": bench_overhead, "grammar": bench_grammar,
             "suppress-regex": bench_suppress_regex, "memory": bench_memory}
    ap.add_argument("--only", nargs="+", choices=sorted(parts), default=list(parts))
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    with tempfile.TemporaryDirectory() as tmp:
        for name in a.only:
            parts[name](build, tmp)


if __name__ == "__main__":
    main()
