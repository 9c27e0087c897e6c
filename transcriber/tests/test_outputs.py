"""Live printer modes and the text/subtitle files, checked byte for byte and read back by ffmpeg."""
import os
import re
import resource
import signal
import socket
import subprocess
import time
import unittest

from lumivane_testing import scaled
from speechtest import SPEECH, TempDirTest, make_model, read_bytes, read_text, run, stereo_levels_wav
from test_transcribe import BASIC, FAST, LIVE, TEXTS
from replaced_files import check_replacing

TXT = "Hello, \"quoted\" world\ntab and back\\slash\ncafé it's done.\n"
VTT = ("WEBVTT\n\n"
       "00:00:00.000 --> 00:00:01.500\n Hello, \"quoted\" world\n\n"
       "00:00:01.500 --> 00:00:04.200\n\ttab and back\\slash\n\n"
       "00:00:04.200 --> 00:00:08.000\n café it's done.\n\n")
SRT = ("1\n00:00:00,000 --> 00:00:01,500\n Hello, \"quoted\" world\n\n"
       "2\n00:00:01,500 --> 00:00:04,200\n\ttab and back\\slash\n\n"
       "3\n00:00:04,200 --> 00:00:08,000\n café it's done.\n\n")
LRC = ("[by:whisper.cpp]\n"
       "[00:00.00] Hello, \"quoted\" world\n"
       "[00:01.50]\ttab and back\\slash\n"
       "[00:04.20] café it's done.\n")

TURNS = {"segments": [
    {"t0": 0, "t1": 200, "tokens": [" Are", " you", " there", "?"], "speaker_turn": True},
    {"t0": 200, "t1": 400, "tokens": [" Yes", ",", " here", "."]},
]}


def noise(path, seconds, rate=16000, channels=1):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", path,
                    "synth", str(seconds), "pinknoise", "gain", "-25"], check=True)
    return path


def ffmpeg_cues(path):
    """The cue start and end times (seconds) ffmpeg reads from a subtitle file, via SubRip."""
    proc = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "srt", "-"],
                          capture_output=True, check=True)
    times = re.findall(r"(\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d)", proc.stdout.decode())
    to_s = lambda h, m, s, ms: int(h) * 3600 + int(m) * 60 + int(s) + int(ms) / 1000
    return [(to_s(*t[:4]), to_s(*t[4:])) for t in times]


class ScriptRun(TempDirTest):
    """One run over 6.5 s of noise with a model of SCRIPT and the options OPTIONS, its files
    named after `base`; `result` is the run."""
    SCRIPT = None
    OPTIONS = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.model = make_model(cls.path("script.bin"), cls.SCRIPT)
        cls.wav = noise(cls.path("in.wav"), 6.5)
        cls.base = cls.path("out")
        cls.result = run(["-m", cls.model, *FAST, *cls.OPTIONS, "-of", cls.base, cls.wav])


class Files(TempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.model = make_model(cls.path("basic.bin"), BASIC)
        cls.wav = noise(cls.path("in.wav"), 8.5)

    def test_text_and_subtitle_files_are_exact(self):
        base = self.path("out")
        r = run(["-m", self.model, *FAST, "-otxt", "-ovtt", "-osrt", "-olrc", "-of", base, self.wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, LIVE)
        for ext, expected in [(".txt", TXT), (".vtt", VTT), (".srt", SRT), (".lrc", LRC)]:
            with self.subTest(ext=ext):
                self.assertEqual(read_text(base + ext), expected)
        writers = re.findall(r"^(output_\w+): saving output to '(.*)'$", r.err_text, re.M)
        self.assertEqual(writers, [("output_txt", base + ".txt"), ("output_vtt", base + ".vtt"),
                                   ("output_srt", base + ".srt"), ("output_lrc", base + ".lrc")])

    def test_ffmpeg_reads_our_subtitles(self):
        base = self.path("ff")
        run(["-m", self.model, *FAST, "-ovtt", "-osrt", "-olrc", "-of", base, self.wav])
        expected = [(0.0, 1.5), (1.5, 4.2), (4.2, 8.0)]
        self.assertEqual(ffmpeg_cues(base + ".srt"), expected)
        self.assertEqual(ffmpeg_cues(base + ".vtt"), expected)
        # LRC carries start times only; ffmpeg ends each line where the next begins.
        self.assertEqual([c[0] for c in ffmpeg_cues(base + ".lrc")], [0.0, 1.5, 4.2])

    def test_extension_is_appended_to_the_input_path_and_files_are_truncated(self):
        wav = noise(self.path("talk.wav"), 8.5)
        with open(wav + ".txt", "w") as f:
            f.write("old content that is much longer than the new transcript " * 10)
        r = run(["-m", self.model, *FAST, "-otxt", "-on", "10", "-osrt", wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(read_text(wav + ".txt"), TXT)
        self.assertTrue(read_text(wav + ".srt").startswith("11\n00:00:00,000"))
        self.assertIn("\n12\n", read_text(wav + ".srt"))

    def test_two_inputs_one_output_base(self):
        second = noise(self.path("second.wav"), 8.5)
        base = self.path("first")
        r = run(["-m", self.model, *FAST, "-otxt", "-of", base, self.wav, second])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(read_text(base + ".txt"), TXT)
        self.assertEqual(read_text(second + ".txt"), TXT)

    def test_standard_output_takes_one_format(self):
        r = run(["-m", self.model, *FAST, "-of", "-", "-otxt", "-osrt", "-pp", self.wav], cwd=self.tmp)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, TXT)
        self.assertIn("warning: Not appending multiple file formats to stdout\n", r.err_text)
        self.assertNotIn("progress =", r.err_text)
        self.assertNotIn("saving output", r.err_text)
        self.assertFalse(any(name.startswith("-") for name in os.listdir(self.tmp)))

    def test_standard_output_as_a_regular_file_keeps_every_byte_in_order(self):
        out = self.path("out.txt")
        with open(out, "wb") as f:
            proc = subprocess.run([SPEECH, "-m", self.model, *FAST, "-otxt", "-of", "-", "-of", self.path("Z"),
                                   self.wav, self.wav], stdout=f, stderr=subprocess.PIPE, timeout=scaled(300))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        text = read_text(out)
        self.assertTrue(text.startswith(TXT), text)  # input 1's transcript first, then input 2's live lines
        self.assertGreater(len(text), len(TXT))
        self.assertEqual(read_text(self.path("Z.txt")), TXT)

    def test_named_pipe_is_read_once_whole(self):
        fifo = self.path("pipe.wav")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", f'cat "{self.wav}" > "{fifo}"'])
        r = run(["-m", self.model, *FAST, "-otxt", "-of", self.path("piped"), fifo], timeout=120)
        self.assertEqual(writer.wait(timeout=scaled(60)), 0)  # the writer was never cut off
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(read_text(self.path("piped.txt")), TXT)

    def test_inputs_whose_stated_length_the_data_cannot_hold(self):
        from test_audio import damaged_lengths
        fixtures = damaged_lengths(self.tmp)
        for name, refused in [("flac", True), ("ogg", True), ("mp3", False)]:
            with self.subTest(name=name):
                path = fixtures[name]
                r = run(["-m", self.model, *FAST, "-otxt", path, self.wav], timeout=120)
                if refused:
                    self.assertEqual(r.rc, 11, r)
                    self.assertIn("error: the audio data cannot hold its stated length (", r.err_text)
                    self.assertIn(f"error: failed to read audio file '{path}'\n", r.err_text)
                else:
                    # 28 minutes stated, about a second there: the engine sees the second.
                    self.assertEqual(r.rc, 0, r)
                    self.assertRegex(r.err_text, rf"main: processing '{path}' \(1[56]\d\d\d samples")
                self.assertEqual(read_text(self.wav + ".txt"), TXT)
                os.unlink(self.wav + ".txt")

    def test_special_files_as_inputs(self):
        sock = self.path("audio.sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(sock)
        self.addCleanup(listener.close)
        for path, message in [("/dev/zero", "is a device, not an audio file"),
                              ("/dev/null", "is a device, not an audio file"),
                              (sock, "read_audio_data: failed to read audio data")]:
            with self.subTest(path=path):
                r = run(["-m", self.model, *FAST, "-np", path, self.wav], timeout=120)
                self.assertEqual(r.rc, 11, r)
                self.assertIn(message, r.err_text)
                self.assertIn(f"error: failed to read audio file '{path}'\n", r.err_text)
                self.assertEqual(r.out_text, LIVE)

    def test_special_files_as_outputs(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo + ".txt")
        os.symlink("/dev/full", self.path("full.txt"))
        os.mkdir(self.path("dir.txt"))
        for base, message in [(fifo, f"open: failed to open '{fifo}.txt' for writing\n"),  # no reader
                              (self.path("full"), f"error: failed to write '{self.path('full')}.txt'\n"),
                              (self.path("dir"), f"open: failed to open '{self.path('dir')}.txt' for writing\n")]:
            with self.subTest(base=base):
                r = run(["-m", self.model, *FAST, "-np", "-otxt", "-osrt", "-of", base, self.wav], timeout=120)
                self.assertEqual(r.rc, 11, r)
                self.assertEqual(r.err_text, message + "error: 1 input file(s) failed\n")
                self.assertEqual(read_text(base + ".srt"), SRT)
        # A pipe with a reader takes the transcript; standard output on a full device fails.
        reader = subprocess.Popen(["cat", fifo + ".txt"], stdout=subprocess.PIPE)
        time.sleep(0.3)
        r = run(["-m", self.model, *FAST, "-np", "-otxt", "-of", fifo, self.wav], timeout=120)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(reader.communicate(timeout=scaled(60))[0].decode(), TXT)
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([SPEECH, "-m", self.model, *FAST, "-np", "-otxt", "-of", "-", self.wav],
                                  stdout=full, stderr=subprocess.PIPE, timeout=scaled(120))
        self.assertEqual(proc.returncode, 11)
        self.assertEqual(proc.stderr.decode(), "error: failed to write '-'\nerror: 1 input file(s) failed\n")

    def test_replacing_a_transcript_keeps_mode_owner_group_and_links(self):
        base = self.path("replaced")
        check_replacing(self, base + ".txt",
                        lambda: run(["-m", self.model, *FAST, "-np", "-otxt", "-of", base, self.wav]).rc == 0,
                        lambda path: self.assertEqual(read_text(path), TXT))

    def test_a_transcript_cut_short_leaves_the_old_file_whole(self):
        # Files may not grow past 16 bytes: the new transcript breaks off while it is written.
        base = self.path("kept")
        with open(base + ".txt", "w") as f:
            f.write("the old transcript")
        limit = lambda: (signal.signal(signal.SIGXFSZ, signal.SIG_IGN),
                         resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16)))
        proc = subprocess.run([SPEECH, "-m", self.model, *FAST, "-np", "-otxt", "-of", base, self.wav],
                              capture_output=True, preexec_fn=limit, timeout=scaled(120))
        self.assertEqual(proc.returncode, 11)
        self.assertIn(f"error: failed to write '{base}.txt'\n", proc.stderr.decode())
        self.assertEqual(read_text(base + ".txt"), "the old transcript")
        self.assertEqual(sorted(n for n in os.listdir(self.tmp) if n.startswith((".", "kept"))), ["kept.txt"])

    def test_standard_output_without_a_format(self):
        r = run(["-m", self.model, *FAST, "-np", "-of", "-", self.wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out, b"")
        self.assertEqual(r.err_text, "warning: '--output-file -' used without any other '--output-*'")

    def test_output_directory_missing(self):
        base = self.path("no/such/dir/out")
        r = run(["-m", self.model, *FAST, "-otxt", "-osrt", "-of", base, self.wav, self.wav])
        self.assertEqual(r.rc, 11, r)
        self.assertEqual(r.err_text.count(f"open: failed to open '{base}.txt' for writing\n"), 1)
        self.assertEqual(r.err_text.count(f"open: failed to open '{base}.srt' for writing\n"), 1)
        self.assertTrue(r.err_text.endswith("error: 1 input file(s) failed\n"), r)
        self.assertTrue(os.path.exists(self.wav + ".txt"))  # the second input has its own base

    def test_zero_segments(self):
        ml = make_model(self.path("ml.bin"), dict(BASIC, multilingual=True))
        base = self.path("empty")
        r = run(["-m", ml, *FAST, "-dl", "-otxt", "-ovtt", "-osrt", "-olrc", "-of", base, self.wav])
        self.assertEqual(r.rc, 0, r)
        for ext, expected in [(".txt", ""), (".vtt", "WEBVTT\n\n"), (".srt", ""), (".lrc", "[by:whisper.cpp]\n")]:
            self.assertEqual(read_text(base + ext), expected)


# Segments that end inside a character (C3|A9 is "é", E2 82|AC is "€", F0 9F never ends) and
# a byte that is no UTF-8 at all (FF).
SPLIT = {"segments": [
    {"t0": 0, "t1": 150, "tokens": [" caf", {"hex": "c3"}]},
    {"t0": 150, "t1": 300, "tokens": [{"hex": "a9"}, " ok", {"hex": "e2"}, {"hex": "82"}]},
    {"t0": 300, "t1": 450, "tokens": [{"hex": "ac"}, " euro", {"hex": "ff"}, " bad"]},
    {"t0": 450, "t1": 600, "tokens": [" end", {"hex": "f0"}, {"hex": "9f"}]},
]}
SPLIT_TEXTS = [" caf", "é ok", "€ euro\ufffd bad", " end\ufffd"]


class SplitCharacters(ScriptRun):
    """Every output is UTF-8 when the engine ends a segment inside a character."""
    SCRIPT = SPLIT
    OPTIONS = ["-otxt", "-ovtt", "-osrt", "-olrc", "-ocsv", "-ojf", "-ls", "-owts"]

    def test_live_output(self):
        self.assertEqual(self.result.rc, 0, self.result)
        live = self.result.out.decode("utf-8")
        self.assertEqual(re.findall(r"^\[.*?\]  (.*)$", live, re.M), SPLIT_TEXTS[:3] + [" end"])
        self.assertTrue(live.endswith(" end\n\ufffd\n"), live)  # the last character never ended
        r = run(["-m", self.model, *FAST, "-pc", self.wav])
        colourless = re.sub("\033\\[[0-9;]*m", "", r.out.decode("utf-8"))
        self.assertEqual(re.findall(r"^\[.*?\]  (.*)$", colourless, re.M), SPLIT_TEXTS[:3] + [" end"])

    def test_text_csv_json_and_scores(self):
        import csv
        import json
        self.assertEqual(read_text(self.base + ".txt"), "".join(t.lstrip() + "\n" for t in SPLIT_TEXTS))
        with open(self.base + ".csv", encoding="utf-8", newline="") as f:
            self.assertEqual([row["text"] for row in csv.DictReader(f)], SPLIT_TEXTS)
        with open(self.base + ".json", encoding="utf-8") as f:
            segments = json.load(f)["transcription"]
        self.assertEqual([s["text"] for s in segments], SPLIT_TEXTS)
        # A character split between segments is written with the token that completes it.
        self.assertEqual([[t["text"] for t in s["tokens"] if not t["text"].startswith("[_")] for s in segments],
                         [[" caf", ""], ["é", " ok", ""], ["€", " euro", "\ufffd", " bad"], [" end", "\ufffd"]])
        scores = [line.split("\t")[0] for line in read_text(self.base + ".score.txt").splitlines()]
        self.assertEqual([t for t in scores if not t.startswith("[_")],
                         [" caf", "", "é", " ok", "", "", "€", " euro", "\ufffd", " bad", " end", "", "\ufffd"])
        self.assertIn("> é ok", read_text(self.base + ".wts"))  # the karaoke background, as UTF-8

    def test_subtitles_as_ffmpeg_reads_them(self):
        for ext in [".vtt", ".srt", ".lrc"]:
            with self.subTest(ext=ext):
                read_text(self.base + ext)
                proc = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", self.base + ext, "-f", "srt",
                                       "-"], capture_output=True, check=True)
                cues = proc.stdout.decode("utf-8").split("\n\n")
                self.assertEqual([c.split("\n", 2)[2].strip() for c in cues if c.strip()],
                                 [t.strip() for t in SPLIT_TEXTS])


# Texts that subtitle formats give meaning to: "-->" ends a WebVTT cue, "&" and "<" are its
# markup, a blank line (or one of blanks, for ffmpeg's SubRip reader) ends a cue, and an LRC
# lyric is one line.
MARKUP = {"segments": [
    {"t0": 0, "t1": 150, "tokens": [" café", " -->", " 1,2", " &", " <i>x", "</i>", " a > b"]},
    {"t0": 150, "t1": 300, "tokens": [" line one", "\n", "\n", "  ", "\r\n", "line two"]},
    {"t0": 300, "t1": 450, "tokens": [" tail"]},
]}


class SubtitleMarkup(ScriptRun):
    SCRIPT = MARKUP
    OPTIONS = ["-ovtt", "-osrt", "-olrc"]

    def test_webvtt_escapes_its_markup(self):
        self.assertEqual(self.result.rc, 0, self.result)
        self.assertEqual(read_text(self.base + ".vtt"),
                         "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\n"
                         " café --&gt; 1,2 &amp; &lt;i&gt;x&lt;/i&gt; a &gt; b\n\n"
                         "00:00:01.500 --> 00:00:03.000\n line one\nline two\n\n"
                         "00:00:03.000 --> 00:00:04.500\n tail\n\n")

    def test_readers_get_every_cue_whole(self):
        def cue_texts(ext):
            proc = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", self.base + ext, "-f", "ass", "-"],
                                  capture_output=True, check=True)
            return [line.split(",", 9)[9].strip() for line in proc.stdout.decode().splitlines()
                    if line.startswith("Dialogue:")]
        self.assertEqual(cue_texts(".vtt"), ["café --> 1,2 & <i>x</i> a > b", "line one\\Nline two", "tail"])
        # SubRip has no escapes: "<i>" is its own italic markup.
        self.assertEqual(cue_texts(".srt"), ["café --> 1,2 & {\\i1}x{\\i0} a > b", "line one\\Nline two", "tail"])
        self.assertEqual(cue_texts(".lrc"), ["café --> 1,2 & <i>x</i> a > b", "line one     line two", "tail"])


class LivePrinter(TempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.model = make_model(cls.path("basic.bin"), BASIC)
        cls.nt_model = make_model(cls.path("nt.bin"), dict(BASIC, no_timestamps=True))
        cls.wav = noise(cls.path("in.wav"), 8.5)
        cls.stereo = cls.path("stereo.wav")
        stereo_levels_wav(cls.stereo, 0.3, 0.1, seconds=8.5)

    def test_no_timestamps_runs_segments_together(self):
        r = run(["-m", self.nt_model, *FAST, "-nt", self.wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, "\n" + "".join(TEXTS))
        self.assertIn("timestamps = 0 ...", r.err_text)

    def test_no_timestamps_with_diarize_on_one_channel(self):
        # Without timestamps the engine makes one segment of the window; with -di it still
        # ends with a line feed and is labelled from two identical channels.
        r = run(["-m", self.nt_model, *FAST, "-nt", "-di", self.wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, "\n(speaker ?)" + "".join(TEXTS) + "\n")

    def test_louder_left_channel_is_speaker_0_everywhere(self):
        base = self.path("stereo")
        r = run(["-m", self.model, *FAST, "-di", "-otxt", "-ovtt", "-osrt", "-olrc", "-of", base, self.stereo])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, LIVE.replace("]  ", "]  (speaker 0)"))
        self.assertEqual(read_text(base + ".txt"), "".join(f"(speaker 0){t}\n" for t in TEXTS))
        self.assertEqual(read_text(base + ".vtt"), VTT.replace("\n ", "\n<v Speaker0> ").replace(
            "\n\ttab", "\n<v Speaker0>\ttab"))
        self.assertEqual(read_text(base + ".srt"), SRT.replace("0\n ", "0\n(speaker 0) ").replace(
            "0\n\t", "0\n(speaker 0)\t"))
        self.assertEqual(read_text(base + ".lrc"), LRC.replace("] ", "](speaker 0) ").replace("]\t", "](speaker 0)\t"))

    def test_confidence_colours_and_styles(self):
        reset = "\033[0m"
        green = "\033[38;5;71m"  # p = 1.0
        r = run(["-m", self.model, *FAST, "-pc", self.wav])
        self.assertIn("main: color scheme: red (low confidence), yellow (medium), green (high confidence)\n", r.err_text)
        first = r.out_text.splitlines()[1]
        self.assertEqual(first, "[00:00:00.000 --> 00:00:01.500]  " +
                         "".join(green + t + reset for t in [" Hello", ",", " \"quoted\"", " world"]))
        r = run(["-m", self.model, *FAST, "--print-confidence", "-di", self.stereo])
        self.assertIn("main: confidence: highlighted (low confidence), underlined (medium), dim (high confidence)\n",
                      r.err_text)
        first = r.out_text.splitlines()[1]
        self.assertEqual(first, "[00:00:00.000 --> 00:00:01.500]  " +
                         "".join("(speaker 0)\033[2m" + t + reset for t in [" Hello", ",", " \"quoted\"", " world"]))

    def test_special_tokens(self):
        r = run(["-m", self.model, *FAST, "-pc", "-ps", self.wav])
        self.assertIn("[_BEG_]", r.out_text)
        # In segment-text mode the engine's own text, which then holds the special tokens, is printed.
        r = run(["-m", self.model, *FAST, "-ps", self.wav])
        self.assertIn("]  [_BEG_] Hello, \"quoted\" world[_TT_75]\n", r.out_text)

    def test_speaker_turns(self):
        model = make_model(self.path("tdrz.bin"), TURNS)
        wav = noise(self.path("turns.wav"), 4.5)
        r = run(["-m", model, *FAST, "-tdrz", wav])
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.out_text, "\n[00:00:00.000 --> 00:00:02.000]   Are you there? [SPEAKER_TURN]\n"
                                     "[00:00:02.000 --> 00:00:04.000]   Yes, here.\n")
        self.assertIn("tdrz = 1, timestamps = 1", r.err_text)
        r = run(["-m", model, *FAST, wav])
        self.assertNotIn("SPEAKER_TURN", r.out_text)

    def test_progress_lines(self):
        r = run(["-m", self.model, *FAST, "-pp", self.wav])
        lines = re.findall(r"^whisper_print_progress_callback: progress = (...)%$", r.err_text, re.M)
        self.assertTrue(lines, r)
        values = [int(v) for v in lines]
        self.assertEqual(values, sorted(values))
        self.assertEqual(r.out_text, LIVE)


if __name__ == "__main__":
    unittest.main()
