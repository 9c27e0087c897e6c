"""Audio input: every container, resampling, the stereo split, standard input and bad data."""
import re
import subprocess
import unittest

import lumivane_testing as testing
from speechtest import AUDIO_PROBE, TempDirTest, convert, read_bytes, sine_wav, speech_wav, stereo_levels_wav


def probe(path, stereo=False, stdin=None, env=None):
    args = [AUDIO_PROBE] + (["--stereo"] if stereo else []) + [path]
    proc = testing.run(args, input=stdin if stdin is not None else b"", capture_output=True,
                       env=testing.environment(**{"WHISPER_COMMON_MINIAUDIO_SKIP": None, **(env or {})}))
    out = proc.stdout.decode()
    m = re.match(r"ok samples=(\d+) channels=(\d+) mono_mean=(\S+) left_mean=(\S+) right_mean=(\S+) "
                 r"rms_seconds=(\S*)", out)
    result = None
    if m:
        result = {"samples": int(m[1]), "channels": int(m[2]), "mono": float(m[3]),
                  "left": float(m[4]), "right": float(m[5]), "rms": [float(x) for x in m[6].split(",") if x]}
    return result, proc.stderr.decode()


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def damaged_lengths(folder):
    """Short files whose headers state far more audio than their bytes hold: a FLAC claiming
    2^36 - 1 samples, an Ogg whose last granule position is 2^40, and a 5 KB MP3 whose Info
    header claims 28 minutes."""
    import os
    src = sine_wav(os.path.join(folder, "damaged-src.wav"), seconds=0.5)
    flac = bytearray(read_bytes(convert(src, os.path.join(folder, "damaged-src.flac"))))
    flac[21] |= 0x0F  # STREAMINFO total samples
    flac[22:26] = b"\xff" * 4
    ogg = bytearray(read_bytes(convert(src, os.path.join(folder, "damaged-src.ogg"))))
    last = ogg.rfind(b"OggS")
    ogg[last + 6:last + 14] = (1 << 40).to_bytes(8, "little")  # last granule position
    ogg[last + 22:last + 26] = b"\0" * 4
    ogg[last + 22:last + 26] = ogg_crc(bytes(ogg[last:])).to_bytes(4, "little")
    tone = sine_wav(os.path.join(folder, "damaged-src1.wav"), seconds=1.0, rate=44100)
    mp3 = bytearray(read_bytes(convert(tone, os.path.join(folder, "damaged-src.mp3"), "-b:a", "32k")))
    info = mp3.find(b"Info")
    assert info > 0 and mp3[info + 7] & 1, "no frame count in the Info header"
    mp3[info + 8:info + 12] = (28 * 60 * 44100 // 1152).to_bytes(4, "big")
    mp3 += bytes(range(256)) * 3  # trailing junk
    paths = {}
    for ext, data in [("flac", flac), ("ogg", ogg), ("mp3", mp3)]:
        paths[ext] = os.path.join(folder, f"damaged.{ext}")
        with open(paths[ext], "wb") as f:
            f.write(bytes(data))
    return paths


class Containers(TempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.speech = speech_wav(cls.path("speech.wav"))
        cls.speech_seconds = int(subprocess.check_output(["soxi", "-s", cls.speech])) / 16000

    def test_wav_at_16k_is_sample_exact(self):
        wav = sine_wav(self.path("a16.wav"), seconds=2.0)
        r, _ = probe(wav)
        self.assertEqual(r["samples"], 32000)
        self.assertEqual(r["channels"], 0)

    def test_wav_at_44k_is_resampled(self):
        for seconds, expected in [(1.5, 24000), (2.0, 32000)]:
            wav = sine_wav(self.path(f"a44-{seconds}.wav"), seconds=seconds, rate=44100)
            r, _ = probe(wav)
            self.assertEqual(r["samples"], expected)
        wav = sine_wav(self.path("odd.wav"), seconds=1.234, rate=44100)
        frames = int(subprocess.check_output(["soxi", "-s", wav]))
        r, _ = probe(wav)
        self.assertIn(r["samples"], {frames * 16000 // 44100, -(-frames * 16000 // 44100)})

    def test_compressed_formats(self):
        for ext, args in [("mp3", ["-ar", "44100", "-ac", "2", "-b:a", "128k"]),
                          ("flac", ["-ar", "44100", "-ac", "2"]),
                          ("ogg", ["-ar", "44100", "-ac", "2", "-c:a", "libvorbis"]),
                          ("wav", ["-ar", "22050", "-ac", "2", "-c:a", "pcm_f32le"])]:
            with self.subTest(ext=ext):
                path = convert(self.speech, self.path(f"speech-converted.{ext}"), *args)
                r, err = probe(path)
                self.assertIsNotNone(r, err)
                # MP3 and Vorbis add encoder delay and padding: allow 60 ms.
                self.assertAlmostEqual(r["samples"] / 16000, self.speech_seconds, delta=0.06)
                self.assertIn("read_audio_data: trying to decode with miniaudio", err)

    def test_standard_input(self):
        data = read_bytes(convert(self.speech, self.path("stdin.flac")))
        r, err = probe("-", stdin=data)
        self.assertAlmostEqual(r["samples"] / 16000, self.speech_seconds, delta=0.01)
        self.assertIn(f"read_audio_data: read {len(data)} bytes from stdin\n", err)
        self.assertNotIn("reading audio data", err)

    def test_empty_standard_input(self):
        r, err = probe("-", stdin=b"")
        self.assertIsNone(r)
        self.assertRegex(err, r"^read_audio_data: failed to open audio data from stdin \(.+\)\n$")


class ChainedOgg(TempDirTest):
    """Ogg files holding complete streams one after another (`cat a.ogg b.ogg`)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A tone at 44.1 kHz stereo, silence at 22.05 kHz mono, a tone at 48 kHz mono: 2 s each.
        cls.links = []
        for name, rate, channels, synth in [("tone", 44100, 2, ["sine", "440"]), ("quiet", 22050, 1, ["sine", "440"]),
                                             ("tone48", 48000, 1, ["sine", "660"])]:
            wav = cls.path(f"{name}.wav")
            gain = ["gain", "-60"] if name == "quiet" else ["gain", "-6"]
            subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav, "synth", "2", *synth,
                            *gain], check=True)
            cls.links.append(read_bytes(convert(wav, cls.path(f"{name}.ogg"), "-c:a", "libvorbis")))
        cls.chained = cls.write("chained.ogg", b"".join(cls.links))

    def test_every_link_is_decoded_in_order(self):
        for stereo in [False, True]:
            for source, stdin in [(self.chained, None), ("-", read_bytes(self.chained))]:
                with self.subTest(stereo=stereo, source=source):
                    r, err = probe(source, stereo=stereo, stdin=stdin)
                    self.assertIsNotNone(r, err)
                    self.assertAlmostEqual(r["samples"] / 16000, 6.0, delta=0.06)  # as ffmpeg decodes it
                    self.assertIn("read_audio_data: chained Ogg stream of 3 links\n", err)
                    loud, quiet, loud2 = r["rms"][0:2], r["rms"][2:4], r["rms"][4:6]
                    self.assertTrue(all(v > 0.2 for v in loud + loud2), r["rms"])
                    self.assertTrue(all(v < 0.01 for v in quiet), r["rms"])
                    if stereo:
                        self.assertEqual(r["channels"], 2)

    def test_single_and_multiplexed_streams_are_one_link(self):
        r, err = probe(self.path("tone.ogg"))
        self.assertAlmostEqual(r["samples"] / 16000, 2.0, delta=0.06)
        self.assertNotIn("chained", err)
        # Two streams side by side (their first pages together) make one link, not a chain.
        both = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", self.path("tone.ogg"), "-i",
                               self.path("quiet.ogg"), "-map", "0", "-map", "1", "-c", "copy", "-f", "ogg", "-"],
                              capture_output=True, check=True).stdout
        r, err = probe(self.write("multiplexed.ogg", both))
        self.assertNotIn("chained", err)

    def test_a_link_that_does_not_decode_fails_the_input(self):
        damaged = bytearray(self.links[1])
        setup = damaged.index(b"\x05vorbis")
        damaged[setup:setup + 7] = b"\x05xxxxxx"
        r, err = probe(self.write("bad-link.ogg", self.links[0] + bytes(damaged)))
        self.assertIsNone(r, err)
        self.assertIn("error: link 2 of the chained Ogg stream (at byte ", err)
        # Bytes after the last link that are no Ogg page stay with that link.
        r, err = probe(self.write("junk-after.ogg", self.links[0] + self.links[2] + b"junk" * 100))
        self.assertAlmostEqual(r["samples"] / 16000, 4.0, delta=0.06)


class StereoSplit(TempDirTest):
    def test_channels_are_summed_and_split(self):
        wav = stereo_levels_wav(self.path("levels.wav"), 0.5, 0.25)
        r, _ = probe(wav, stereo=True)
        self.assertEqual(r["channels"], 2)
        self.assertEqual(r["samples"], 16000)
        self.assertAlmostEqual(r["mono"], 0.75, places=5)
        self.assertAlmostEqual(r["left"], 0.5, places=5)
        self.assertAlmostEqual(r["right"], 0.25, places=5)

    def test_two_channels_in_mono_mode_are_mixed(self):
        wav = stereo_levels_wav(self.path("levels2.wav"), 0.5, 0.25)
        r, _ = probe(wav)
        self.assertEqual(r["channels"], 0)
        self.assertEqual(r["samples"], 16000)
        self.assertAlmostEqual(r["mono"], 0.375, places=5)

    def test_one_channel_in_stereo_mode_fills_both(self):
        wav = stereo_levels_wav(self.path("levels3.wav"), 0.5, 0.5)
        mono = self.path("mono.wav")
        subprocess.run(["sox", wav, "-c", "1", mono, "remix", "1"], check=True)
        r, _ = probe(mono, stereo=True)
        self.assertEqual(r["channels"], 2)
        self.assertAlmostEqual(r["left"], r["right"], places=6)
        self.assertAlmostEqual(r["mono"], r["left"] + r["right"], places=5)


class BadInput(TempDirTest):
    def test_skip_variable(self):
        wav = sine_wav(self.path("t.wav"), seconds=0.5)
        for value, skipped in [("0", False), ("", False), ("1", True), ("00", True), ("no", True),
                               (" ", True), ("false", True)]:
            with self.subTest(value=value):
                r, err = probe(wav, env={"WHISPER_COMMON_MINIAUDIO_SKIP": value})
                if skipped:
                    self.assertIsNone(r)
                    self.assertEqual(err, f"read_audio_data: reading audio data from '{wav}' ...\n"
                                          "read_audio_data: skipping miniaudio\n"
                                          "read_audio_data: failed to read audio data\n")
                else:
                    self.assertEqual(r["samples"], 8000)
        r, _ = probe("-", stdin=read_bytes(wav), env={"WHISPER_COMMON_MINIAUDIO_SKIP": "1"})
        self.assertEqual(r["samples"], 8000)

    def test_garbage_and_empty_files_fail_cleanly(self):
        for name, data in [("noise.wav", bytes(range(256)) * 40), ("empty.mp3", b""),
                           ("text.flac", b"fLaC but not really"), ("riff.wav", b"RIFF\x10\x00\x00\x00WAVE")]:
            with self.subTest(name=name):
                r, err = probe(self.write(name, data))
                self.assertIsNone(r)
                self.assertTrue(err.endswith("read_audio_data: failed to read audio data\n"), err)

    def test_truncated_wav_keeps_what_is_there(self):
        wav = sine_wav(self.path("full.wav"), seconds=1.0)
        data = read_bytes(wav)
        cut = self.write("cut.wav", data[: 44 + 8000])  # header + 4000 of 16000 frames
        r, err = probe(cut)
        self.assertIsNotNone(r, err)
        self.assertEqual(r["samples"], 4000)

    def test_stated_lengths_the_data_cannot_hold(self):
        fixtures = damaged_lengths(self.tmp)
        for name in ["flac", "ogg"]:
            with self.subTest(name=name):
                r, err = probe(fixtures[name])
                self.assertIsNone(r, err)
                self.assertIn("error: the audio data cannot hold its stated length (", err)
        # The MP3 is decoded as far as its frames really go: about a second, not 28 minutes.
        r, err = probe(fixtures["mp3"])
        self.assertIsNotNone(r, err)
        self.assertAlmostEqual(r["samples"] / 16000, 1.0, delta=0.1)

    def test_damaged_vorbis_headers_fail_cleanly(self):
        # Lengths in the comment header and random damage to the set-up header: each file
        # decodes or fails, without a crash, a huge allocation or a leak (sanitizer builds).
        import random
        ogg = read_bytes(convert(sine_wav(self.path("v.wav"), seconds=0.3), self.path("v.ogg"), "-c:a", "libvorbis"))
        start = ogg.index(b"OggS", 4)  # the page holding the comment and set-up headers
        size = 27 + ogg[start + 26] + sum(ogg[start + 27:start + 27 + ogg[start + 26]])
        body = start + 27 + ogg[start + 26]
        assert ogg[body:body + 7] == b"\x03vorbis"

        def with_page(edit):
            page = bytearray(ogg[start:start + size])
            edit(page, body - start)
            page[22:26] = b"\0" * 4
            page[22:26] = ogg_crc(bytes(page)).to_bytes(4, "little")
            return ogg[:start] + bytes(page) + ogg[start + size:]

        def set_bytes(at, value):
            return lambda page, b: page.__setitem__(slice(b + at, b + at + len(value)), value)

        setup = ogg.index(b"\x05vorbis", body) - start
        assert setup + 17 < size and ogg[start + setup + 8:start + setup + 11] == b"BCV"  # first codebook
        cases = [with_page(set_bytes(7, b"\xf0\xff\xff\xff")),   # vendor length, negative as int
                 with_page(set_bytes(7, b"\xff\xff\xff\x7f")),   # vendor length past the stream
                 # first codebook: sparse (flag bits: not ordered, sparse), no entries
                 with_page(lambda page, b: page.__setitem__(slice(setup + 13, setup + 17), b"\0\0\0\x02"))]
        rng = random.Random(1)
        for _ in range(200):
            edits = [(rng.randrange(body - start, size), rng.randrange(256)) for _ in range(rng.randint(1, 4))]
            cases.append(with_page(lambda page, b, e=edits: [page.__setitem__(k, v) for k, v in e]))
        for i, data in enumerate(cases):
            with self.subTest(case=i):
                r, err = probe(self.write("damaged-header.ogg", data))
                self.assertNotIn("Sanitizer", err)
                self.assertNotIn("runtime error", err)
                if r is None:
                    self.assertTrue(err.endswith("read_audio_data: failed to read audio data\n"), err)
        r, err = probe(self.write("vendor.ogg", cases[0]))
        self.assertIsNone(r)

    def test_truncated_compressed_files_do_not_crash(self):
        src = sine_wav(self.path("tone.wav"), seconds=2.0)
        for ext in ["mp3", "flac", "ogg"]:
            with self.subTest(ext=ext):
                data = read_bytes(convert(src, self.path(f"tone.{ext}")))
                cut = self.write(f"cut.{ext}", data[: len(data) // 2])
                r, err = probe(cut)
                if r is not None:
                    self.assertLessEqual(r["samples"], 32000 + 2000)
                else:
                    self.assertIn("failed", err)


if __name__ == "__main__":
    unittest.main()
