"""vthost preview's API without a browser: every answer byte for byte what
the verb writes when run by hand, the token asked of every request, bad
values refused in render's words, and plug-ins that crash, fail or hang
during a render answered with an error while the server serves on.

Run by CTest: python3 api_test.py ApiTest.test_NAME, with VTHOST (the
executable; the plug-in and the fixtures sit beside it) in the environment."""
import json
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import PreviewServer  # noqa: E402

VTHOST = os.environ["VTHOST"]
BUILD = os.path.dirname(VTHOST)
PLUGIN = os.path.join(BUILD, "Tonvane.so")


def fixture(name):
    return os.path.join(BUILD, "broken_%s.so" % name)


def vthost(*args, cwd=None):
    """(exit status, stderr) of vthost run by hand."""
    run = subprocess.run([VTHOST, *args], capture_output=True, text=True, cwd=cwd)
    return run.returncode, run.stderr


def same_wav(a, b):
    """Equal bytes, but for the time a float WAV's PEAK chunk says it was written."""
    peak = a.find(b"PEAK", 12, 200)
    if peak < 0:
        return a == b
    return a[:peak + 12] + a[peak + 16:] == b[:peak + 12] + b[peak + 16:]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def float_wav(data):
    """(channels, rate, samples) of a 32-bit float WAV's bytes."""
    fmt, samples = None, None
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif chunk == b"data":
            samples = struct.unpack("<%df" % (size // 4), data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    assert fmt is not None and samples is not None and fmt[0] in (3, 0xfffe) and fmt[5] == 32, fmt
    return fmt[1], fmt[2], samples


class ApiTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="vthost-preview-test-")
        self.dir = self.folder.name
        # The server's temporary files go here, so the test sees what is left.
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        status, err = vthost("demo", "--out", os.path.join(self.dir, "vthost-demo"))
        self.assertEqual(status, 0, err)
        self.input = os.path.join(self.dir, "vthost-demo", "demo-input.wav")
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            if server.process.poll() is None:
                server.stop()
        self.folder.cleanup()

    def serve(self, *args):
        os.environ["TMPDIR"] = self.tmp
        server = PreviewServer(VTHOST, *args, cwd=self.dir)
        self.servers.append(server)
        return server

    def by_hand(self, verb, output_name, *options, plugin=PLUGIN):
        out = os.path.join(self.dir, output_name)
        if verb == "render":
            status, err = vthost("render", plugin, self.input, out, *options)
        else:
            status, err = vthost(verb, plugin, out, *options)
        self.assertEqual(status, 0, err)
        return read(out)

    def test_token_asked_of_every_request(self):
        server = self.serve()
        # The token with its first digit changed.
        wrong = ("1" if server.token[0] == "0" else "0") + server.token[1:]
        for path in ("/", "/preview.js", "/api/params", "/api/panel.svg", "/api/no-such"):
            self.assertEqual(server.request(path, token=False)[0], 403, path)
            self.assertEqual(server.request(path + "?token=" + wrong, token=False)[0], 403, path)
            self.assertEqual(server.request(path, token=False, headers={"X-Preview-Token": wrong})[0], 403, path)
        self.assertEqual(server.request("/api/render", body={}, token=False)[0], 403)
        status, page = server.request("/?token=" + server.token, token=False)
        self.assertEqual(status, 200)
        self.assertIn(b'preview.js?token=' + server.token.encode(), page)
        self.assertEqual(len(server.token), 64)
        self.assertNotEqual(server.token, self.serve().token)

    def test_params_are_the_declared_ones(self):
        server = self.serve()
        status, body = server.request("/api/params")
        self.assertEqual(status, 200)
        params = {p["name"]: p for p in json.loads(body)["params"]}
        # The oracle: the --set names and defaults of vthost info's table.
        info = subprocess.run([VTHOST, "info", PLUGIN], capture_output=True, text=True, check=True).stdout
        declared = {}
        for line in info.splitlines():
            words = line.split()
            names = [w for w in words if w.startswith("band") and "." in w]
            if not names:
                continue
            # After the type: the valid and slider ranges ("1 .. 21609" each, "-" for a box), value, default.
            kind = words.index("box") if "box" in words else words.index("slider")
            declared[names[0]] = words[kind + 4] if "box" in words else float(words[kind + 8])
        self.assertEqual(sorted(params), sorted(declared))
        for name, default in declared.items():
            self.assertEqual(params[name]["default"], default, name)
        self.assertEqual(params["band2.enabled"]["kind"], "switch")
        self.assertEqual(params["band2.enabled"]["text"], "Band 2 Enabled")
        self.assertEqual((params["band1.bandwidth"]["min"], params["band1.bandwidth"]["max"]), (0.1, 99))
        self.assertFalse(params["band1.enabled"]["can_vary"])
        self.assertTrue(params["band1.frequency"]["can_vary"])

    def test_render_is_the_command_byte_for_byte(self):
        server = self.serve()
        cases = [
            ({}, []),
            ({"set": {"band2.enabled": "on", "band2.boost": "-60"}}, ["--set", "band2.enabled=on", "--set", "band2.boost=-60"]),
            ({"set": {"band1.boost": "6dB"}, "key": {"band1.frequency": "0:300,4:6000"}, "quality": 0,
              "format": "f32", "span": 0.25, "chunk": 1000},
             ["--set", "band1.boost=6dB", "--key", "band1.frequency=0:300,4:6000", "--quality", "0",
              "--format", "f32", "--span", "0.25", "--chunk", "1000"]),
        ]
        for index, (body, options) in enumerate(cases):
            status, wav = server.request("/api/render", body=body)
            self.assertEqual(status, 200, wav[:300])
            self.assertTrue(same_wav(wav, self.by_hand("render", "case%d.wav" % index, *options)), body)
            # The command line the page shows, run in a shell, writes the same bytes.
            status, answer = server.request("/api/command", body=body)
            words = shlex.split(json.loads(answer)["command"])
            self.assertEqual(words[:5], ["vthost", "render", PLUGIN, "vthost-demo/demo-input.wav", "preview-output.wav"])
            subprocess.run([VTHOST, *words[1:]], cwd=self.dir, check=True, capture_output=True)
            self.assertTrue(same_wav(read(os.path.join(self.dir, "preview-output.wav")), wav), body)

    def test_panel_and_response_are_graph_and_analyze(self):
        server = self.serve()
        query = "set=band2.enabled%3Don&set=band2.boost%3D-30&key=band1.frequency%3D0%3A300%2C4%3A6000&at=2"
        options = ["--set", "band2.enabled=on", "--set", "band2.boost=-30", "--key", "band1.frequency=0:300,4:6000",
                   "--at", "2"]
        status, svg = server.request("/api/panel.svg?" + query)
        self.assertEqual(status, 200)
        self.assertEqual(svg, self.by_hand("graph", "panel.svg", *options))
        status, default_svg = server.request("/api/panel.svg")
        self.assertNotEqual(default_svg, svg)
        status, response = server.request("/api/response.json?" + query + "&points=64")
        self.assertEqual(status, 200)
        self.assertEqual(response, self.by_hand("analyze", "response.json", *options, "--points", "64"))
        status, plot = server.request("/api/response.svg?" + query + "&group-delay&overlay-panel")
        self.assertEqual(plot, self.by_hand("analyze", "response.svg", *options, "--group-delay", "--overlay-panel"))

    def test_bad_values_answered_400_in_the_verbs_words(self):
        server = self.serve()
        for body, options in [
            ({"set": {"band2.boost": "loud"}}, ["--set", "band2.boost=loud"]),
            ({"set": {"band1.frequency": "90000"}}, ["--set", "band1.frequency=90000"]),
            ({"set": {"band9.boost": "1"}}, ["--set", "band9.boost=1"]),
            ({"key": {"band1.enabled": "0:on,1:off"}}, ["--key", "band1.enabled=0:on,1:off"]),
            ({"quality": 7}, ["--quality", "7"]),
            ({"format": "s24"}, ["--format", "s24"]),
        ]:
            status, answer = server.request("/api/render", body=body)
            self.assertEqual(status, 400, body)
            # The error of the command line the page shows, run by hand.
            by_hand, err = vthost("render", PLUGIN, "vthost-demo/demo-input.wav", "preview-output.wav", *options,
                                  cwd=self.dir)
            self.assertEqual(by_hand, 2, body)
            self.assertEqual(json.loads(answer)["error"], err.strip().split("\n")[-1], body)
        for body in (b"{not json", b"[1]", json.dumps({"set": {"band1.boost": [1]}}).encode(),
                     json.dumps({"volume": 3}).encode(), json.dumps({"input": "upload-99"}).encode()):
            status, answer = server.request("/api/render", body=body)
            self.assertEqual(status, 400, body)
            self.assertRegex(json.loads(answer)["error"], "^vthost preview: error: ")
        status, answer = server.request("/api/panel.svg?set=band2.boost%3Dloud")
        self.assertEqual(status, 400)
        self.assertRegex(json.loads(answer)["error"], '^vthost graph: error: --set band2.boost=loud: "loud" is not')
        self.assertEqual(server.request("/api/panel.svg?volume=3")[0], 400)
        self.assertEqual(server.request("/api/render", body=b" " * 70000)[0], 413)
        # A request holds at most 64 KiB: the limit itself is taken.
        for size, status in ((65536, 200), (65537, 413)):
            body = json.dumps({"chunk": 512}).encode().ljust(size)
            self.assertEqual(server.request("/api/command", body=body)[0], status, size)

    def test_failing_plugins_answered_while_serving_on(self):
        # Each fixture fails only once the sound flows, so the page's controls still come up.
        for name, body, status, error in [
            ("crashes_in_render", {}, 502, "^vthost render: error: the plug-in crashed in AudioRender: "),
            ("throws", {}, 502, "^vthost render: error: AudioSetdown returned "),
            ("render_fails", {}, 502, "^vthost render: error: AudioRender of 0..65536 returned 514 .*; preview-output.wav not written$"),
            ("writes_past_output", {}, 502, "^vthost render: error: the plug-in broke [0-9]+ host rule"),
            ("halts_second_render", {"chunk": 512}, 504, "^vthost render: error: the plug-in gave no answer in 3 s$"),
        ]:
            server = self.serve(fixture(name), "--timeout", "3")
            answered, answer = server.request("/api/render", body=body)
            self.assertEqual(answered, status, name + ": " + answer.decode(errors="replace")[:400])
            self.assertRegex(json.loads(answer)["error"], error, name)
            # The server serves on: the parameters, a panel, and another render.
            self.assertEqual(server.request("/api/params")[0], 200, name)
            self.assertEqual(server.request("/api/panel.svg")[0], 200, name)
            self.assertEqual(server.request("/api/render", body=body)[0], status, name)
            self.assertEqual(server.stop(), 0, name)
            self.assertEqual(os.listdir(self.tmp), [], name)

    def test_upload_rendered_as_the_file_and_bounded(self):
        server = self.serve("--max-upload", "1")
        short = os.path.join(self.dir, "short.wav")
        subprocess.run([VTHOST, "render", PLUGIN, self.input, short, "--quality", "-1"], check=True, capture_output=True)
        with open(short, "rb") as f:
            head = f.read(600000)
        # A WAV cut short is still read by render, with a warning; the header's claim is kept.
        status, answer = server.request("/api/input?name=mine.wav", body=head)
        self.assertEqual(status, 200, answer)
        upload = json.loads(answer)
        self.assertEqual(upload["name"], "mine.wav")
        status, stored = server.request("/api/input?input=" + upload["input"])
        self.assertEqual(stored, head)
        with open(os.path.join(self.dir, "mine.wav"), "wb") as f:
            f.write(head)
        status, wav = server.request("/api/render", body={"input": upload["input"], "set": {"band1.boost": "-40"}})
        self.assertEqual(status, 200, wav[:300])
        subprocess.run([VTHOST, "render", PLUGIN, "mine.wav", "by-hand.wav", "--set", "band1.boost=-40"],
                       cwd=self.dir, check=True, capture_output=True)
        self.assertEqual(wav, read(os.path.join(self.dir, "by-hand.wav")))
        self.assertEqual(server.request("/api/input?name=big.wav", body=b"\0" * (1024 * 1024 + 1))[0], 413)
        # What is no sound is refused by its content, whatever its name, in words that say so.
        for name, body in (("notes.txt", b"hello"), ("fake.wav", b"RIFF" + b"\0" * 60), ("empty.flac", b"")):
            status, answer = server.request("/api/input?name=" + name, body=body)
            self.assertEqual(status, 422, name)
            self.assertRegex(json.loads(answer)["error"], "^vthost preview: error: %s: .* \\(an upload is a sound "
                             "file libsndfile decodes\\)$" % name.replace(".", "\\."))
        self.assertEqual(server.request("/api/input", body=b"hello")[0], 400)
        # A name with folders in it names the upload only: the file stays in the server's own folder.
        status, answer = server.request("/api/input?name=..%2F..%2Fescaped.wav", body=head)
        self.assertEqual(status, 200, answer)
        self.assertEqual(json.loads(answer)["name"], "escaped.wav")
        for folder in (self.dir, self.tmp):
            self.assertNotIn("escaped.wav", os.listdir(folder), folder)

    def test_any_sound_upload_plays_as_the_server_decodes_it(self):
        server = self.serve()
        status, session = server.request("/api/session")
        self.assertEqual(json.loads(session)["input_sample_type"], "s16")
        # Made by sox: PCM in containers a browser need not decode, mu-law (no
        # type of render's own: rendered with --format f32), and a lossy one.
        for name, make, exact, sample_type in [
            ("tone.caf", ["-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"], True, "s16"),
            ("tone.au", ["-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer"], True, "s16"),
            ("ulaw.au", ["-r", "8000", "-c", "1", "-e", "u-law"], True, None),
            ("tone.ogg", ["-r", "48000", "-c", "2", "-C", "3"], False, "f32"),
        ]:
            path = os.path.join(self.dir, name)
            subprocess.run(["sox", "-n", *make, path, "synth", "1.3", "sine", "300-2000", "sine", "550", "gain", "-4"],
                           check=True, capture_output=True)
            status, answer = server.request("/api/input?name=" + name, body=read(path))
            self.assertEqual(status, 200, answer)
            upload = json.loads(answer)["input"]
            self.assertEqual(json.loads(answer)["sample_type"], sample_type, name)
            options = ["--set", "band1.boost=-30"] + (["--format", "f32"] if sample_type is None else [])
            body = {"input": upload, "set": {"band1.boost": "-30"}}
            if sample_type is None:
                # Without a format, render refuses the samples: the upload's fault (422), in render's words.
                status, answer = server.request("/api/render", body=body)
                self.assertEqual(status, 422, answer)
                self.assertRegex(json.loads(answer)["error"], "--format f32, s16 or s8$")
                body["format"] = "f32"
            status, wav = server.request("/api/render", body=body)
            self.assertEqual(status, 200, wav[:300])
            loudness = json.loads(server.headers["X-Loudness"])
            status, original = server.request("/api/original?input=" + upload)
            self.assertEqual(status, 200, name)
            channels, rate, samples = float_wav(original)
            # The oracle: sox's own decoding to float, and render's output, A's length and rate.
            reference = os.path.join(self.dir, name + ".sox.wav")
            subprocess.run(["sox", path, "-e", "floating-point", "-b", "32", reference], check=True)
            sox_channels, sox_rate, sox_samples = float_wav(read(reference))
            self.assertEqual((channels, rate, len(samples)), (sox_channels, sox_rate, len(sox_samples)), name)
            largest = max(abs(a - b) for a, b in zip(samples, sox_samples))
            self.assertLessEqual(largest, 0.0 if exact else 2 ** -15, name)
            by_hand = os.path.join(self.dir, name + ".out.wav")
            report = os.path.join(self.dir, name + ".json")
            subprocess.run([VTHOST, "render", PLUGIN, path, by_hand, *options, "--report", report],
                           check=True, capture_output=True)
            self.assertEqual(wav, read(by_hand), name)
            with open(report) as f:
                facts = json.load(f)
            self.assertEqual(facts["input"]["frames"] * channels, len(samples), name)
            self.assertEqual(facts["input"]["sample_rate"], rate, name)
            # The loudness the page shows is render's own figures.
            self.assertEqual(loudness, {"input": facts["input"]["loudness"], "output": facts["output"]["loudness"]},
                             name)
            self.assertIsNotNone(loudness["output"]["integrated_lufs"], name)
        # IN is decoded as the server starts: what is no sound ends it at once, in render's words.
        with open(os.path.join(self.dir, "notes.txt"), "w") as f:
            f.write("hello\n")
        status, err = vthost("preview", PLUGIN, "notes.txt", cwd=self.dir)
        self.assertEqual((status, err), (3, "vthost preview: error: notes.txt: Format not recognised\n"))

    def test_interrupt_stops_and_removes_every_file(self):
        # Idle, or with a render that hangs in flight (the signal then reaches the run first).
        for signal_number, in_flight in ((2, False), (15, False), (2, True), (15, True)):
            server = self.serve(fixture("halts_second_render"), "--timeout", "60")
            self.assertEqual(server.request("/api/params")[0], 200)
            self.assertNotEqual(os.listdir(self.tmp), [])
            pending = None
            if in_flight:
                pending = subprocess.Popen([sys.executable, "-c", "import urllib.request as u; u.urlopen(u.Request("
                                            "%r, data=b'{\"chunk\": 512}', headers={'X-Preview-Token': %r}))"
                                            % (server.base + "/api/render", server.token)],
                                           stderr=subprocess.DEVNULL)
                time.sleep(0.5)
            server.process.send_signal(signal_number)
            self.assertEqual(server.process.wait(timeout=30), 0, (signal_number, in_flight))
            server.stop()
            if pending:
                pending.wait(timeout=30)
            self.assertEqual(os.listdir(self.tmp), [], (signal_number, in_flight))

if __name__ == "__main__":
    unittest.main()
