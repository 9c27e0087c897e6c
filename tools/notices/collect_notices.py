#!/usr/bin/env python3
"""Writes the notices of the code that LumivaneSpeech builds in, with each licence as the
built sources state it, so that the notices follow the pinned engine:

    collect_notices.py ENGINE_DIR OUTPUT

ENGINE_DIR is the extracted engine (the engine, the tensor library and the two audio
decoders). A licence comment that is no longer where it was expected stops the build: the
notices are then to be checked against the new sources."""
import pathlib
import re
import sys
import textwrap

# The engine's and the tensor library's sources carry no licence text of their own; both are
# under the MIT licence of their authors.
ENGINE_LICENCE = """MIT License

Copyright (c) 2023-2024 The ggml authors

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE."""


class MissingNotice(Exception):
    pass


def block_comment(path, marker):
    """The /* ... */ comment of `path` that holds `marker`, without its delimiters."""
    text = path.read_text(encoding="utf-8", errors="replace")
    for body in re.findall(r"/\*(.*?)\*/", text, re.S):
        if marker in body:
            return body.strip("\n")
    raise MissingNotice(f"{path}: no comment holds {marker!r}")


def leading_line_comment(path, marker):
    """The // comment lines that open `path`, up to its first line of code or blank line."""
    lines = []
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if not line.startswith("//"):
            break
        lines.append(line[2:].removeprefix(" "))
    body = "\n".join(lines).strip("\n")
    if marker not in body:
        raise MissingNotice(f"{path}: its opening comment lacks {marker!r}")
    return body


def line_comment(path, marker):
    """The one // comment line of `path` that holds `marker`."""
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if marker in line and line.lstrip().startswith("//"):
            return line.lstrip()[2:].strip()
    raise MissingNotice(f"{path}: no comment line holds {marker!r}")


def notices(engine):
    ggml_cpu = engine / "ggml/src/ggml-cpu"
    return [
        ("whisper.cpp and ggml",
         "the speech engine and its tensor library that LumivaneSpeech runs (libwhisper, "
         "libggml, libggml-base and the CPU back ends libggml-cpu-*)",
         ENGINE_LICENCE),
        ("llamafile sgemm",
         "matrix multiplication kernels inside the tensor library's CPU back ends",
         leading_line_comment(ggml_cpu / "llamafile/sgemm.cpp", "Permission is hereby granted")),
        ("YaRN rotary embedding",
         "a function of the tensor library's CPU back ends",
         line_comment(ggml_cpu / "ops.cpp", "MIT licensed. Copyright")),
        ("miniaudio",
         "audio decoding (WAV, FLAC, MP3) and resampling inside LumivaneSpeech",
         block_comment(engine / "examples/miniaudio.h", "This software is available as a choice")),
        ("stb_vorbis",
         "Ogg Vorbis decoding inside LumivaneSpeech",
         block_comment(engine / "examples/stb_vorbis.c", "This software is available under 2 licenses")),
    ]


def main(engine_dir, output):
    rule = "=" * 78
    parts = ["Lumivane builds in code of the projects below. Each licence is given as that\n"
             "project's sources state it.\n"]
    for title, where, licence in notices(pathlib.Path(engine_dir)):
        used_as = textwrap.fill(f"Used as: {where}.", width=78)
        parts.append(f"{rule}\n{title}\n{rule}\n{used_as}\n\n{licence.strip()}\n")
    pathlib.Path(output).write_text("\n".join(parts), encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        main(sys.argv[1], sys.argv[2])
    except MissingNotice as missing:
        sys.exit(f"collect_notices: {missing}")
