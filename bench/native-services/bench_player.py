#!/usr/bin/env python3
"""Benchmark of the media player against a bare GStreamer playbin, measured in the same run.

Run:  cmake --build build --target bench-player
  or: xvfb-run -a python3 bench/native-services/bench_player.py build/bench/native-services/bench_player_host

ffmpeg makes a 20 s 1080p30 H.264/AAC file (2 s between key frames). Then:
1. CPU time (user + system) of a host process playing it to the end through the library vs
   `gst-launch-1.0 playbin` doing the same work (every frame converted to RGBA, which the library
   does on a worker of its own, to an appsink that keeps the newest; audio through a volume
   element to the null audio sink; the appsink does not hold back the end of the stream, as
   gst-launch pulls no frames); runs alternate, best of 3 each; goal:
   ratio at most 1.10. Also the host with the view shown in a 960x540 window, for reference
   (the drawing is GTK's).
2. lv_player_state per call, paused and playing, vs the bare position and duration queries.
3. Median seek landing time over 50 random seeks (lv_player_seek to lv_player_seeking = 0) vs
   the bare flushing accurate seek to its ASYNC_DONE.
4. Median load-to-ready time over 21 loads (lv_player_load to lv_player_state = 1, polled by a
   host blocked in its main context between polls), in one player reused and in a new player
   each time, vs GstDiscoverer's discovery of the same file; goal: ratio at most 1.3. On a
   machine shared with other work, the figures follow the load: run it under `chrt -f 5` (as
   root) for the pipelines' own times.
"""
import os
import resource
import subprocess
import sys
import tempfile

# gst-launch joins its arguments into one description: the sink bins need their quotes.
PIPELINE_SINKS = [
    "flags=video+audio+text+deinterlace+soft-colorbalance",
    'video-sink="appsink caps=video/x-raw,format=RGBA max-buffers=1 drop=true enable-last-sample=false wait-on-eos=false"',
    'audio-sink="volume ! fakeaudiosink"',
]


def make_media(folder):
    path = os.path.join(folder, "1080p.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=20",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20",
                    "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", path], check=True)
    return path


def cpu_seconds(command):
    """User + system CPU time of one child process run to its end."""
    env = dict(os.environ, GST_REGISTRY_UPDATE="no")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        # A 20 s file: far longer means it is stuck.
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True,
                       timeout=120)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"{command[0]} did not finish playing")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    host = sys.argv[1]
    if not os.environ.get("DISPLAY"):
        sys.exit("needs a display: run under xvfb-run -a")
    with tempfile.TemporaryDirectory(prefix="lv-bench-player-") as folder:
        media = make_media(folder)
        uri = "file://" + media
        runs = {
            "gst-launch-1.0 playbin": ["gst-launch-1.0", "-q", "playbin", f"uri={uri}"] + PIPELINE_SINKS,
            "host, view not shown": [host, "play", media],
            "host, view in a window": [host, "play", media, "window"],
        }
        times = {name: [] for name in runs}
        for _ in range(3):
            for name, command in runs.items():
                times[name].append(cpu_seconds(command))
        best = {name: min(values) for name, values in times.items()}
        baseline = best["gst-launch-1.0 playbin"]
        for name, seconds in best.items():
            print(f"playing 20 s of 1080p30 H.264/AAC, {name}: {seconds:.2f} s CPU "
                  f"(ratio {seconds / baseline:.2f}; best of 3)")
        for mode in (["state", media], ["seek", media, "50"], ["ready", media, "21"]):
            result = subprocess.run([host] + mode, capture_output=True, text=True, check=True,
                                    env=dict(os.environ, GST_REGISTRY_UPDATE="no"))
            print(result.stdout, end="")


if __name__ == "__main__":
    main()
