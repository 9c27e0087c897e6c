#!/usr/bin/env bash
# Media for the player tests, made with ffmpeg: one short clip per container and codec, a
# colour-bar clip for the view, and files that cannot play.
set -euo pipefail
out=$1
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone=(-f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2")
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=3" -f lavfi -i "sine=frequency=440:duration=3" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$out/clip.mp4"
ff "${tone[@]}" -c:a libmp3lame -b:a 128k "$out/clip.mp3"
# ffmpeg's sine peaks at 1/8: four times that is a peak of 0.5.
ff "${tone[@]}" -af volume=4 -c:a pcm_s16le "$out/clip.wav"
ff "${tone[@]}" -c:a libvorbis "$out/clip.ogg"
ff "${tone[@]}" -c:a flac "$out/clip.flac"
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=2" -f lavfi -i "sine=frequency=440:duration=2" \
   -c:v libvpx-vp9 -deadline realtime -b:v 500k -c:a libopus -shortest "$out/clip.webm"
# 4:3 colour bars, coded nearly losslessly so the bar colours survive.
ff -f lavfi -i "smptebars=size=320x240:rate=25:duration=2" -c:v libx264 -crf 4 -pix_fmt yuv420p "$out/bars.mp4"
# Phone videos held upright or upside down: landscape frames (a quadrant of a colour in each
# corner) that a display matrix turns by 90, 180 or 270 degrees, as exiftool writes it. ffmpeg,
# which honours the matrix, draws each upright first frame for the test to compare with.
ff -f lavfi -i "color=red:size=160x90,format=yuv420p[a];color=green:size=160x90[b];color=blue:size=160x90[c];color=white:size=160x90[d];[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0,trim=duration=1" \
   -c:v libx264 -crf 4 -pix_fmt yuv420p "$out/quadrants.mp4"
for degrees in 90 180 270; do
  cp "$out/quadrants.mp4" "$out/rotated-$degrees.mp4"
  exiftool -q -overwrite_original -rotation=$degrees "$out/rotated-$degrees.mp4"
  ff -i "$out/rotated-$degrees.mp4" -frames:v 1 "$out/rotated-$degrees-upright.png"
done
# The first part of an MP4 whose index sits at the end: no index, no stream.
size=$(stat -c %s "$out/clip.mp4")
head -c $((size / 3)) "$out/clip.mp4" > "$out/truncated.mp4"
printf 'Isto não é um arquivo de mídia.\n' > "$out/text.txt"
