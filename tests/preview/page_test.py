"""vthost preview's page in a real browser: Debian's chromium, headless,
driven through chromium-driver by python3-selenium.

Run by CTest: python3 page_test.py PageTest.test_NAME, with VTHOST (the
executable; the plug-in sits beside it) in the environment. With
PREVIEW_SCREENSHOT set, the load test saves the page there as PNG."""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import PreviewServer, chromium, close  # noqa: E402

VTHOST = os.environ["VTHOST"]


def wait_for(condition, seconds=30, what="the page"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("%s did not happen in %g s" % (what, seconds))


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vthost-preview-page-")
        cls.dir = cls.folder.name
        # The demo's input where the command line shown names it.
        subprocess.run([VTHOST, "demo", "--out", os.path.join(cls.dir, "vthost-demo")], check=True, capture_output=True)
        cls.server = PreviewServer(VTHOST, cwd=cls.dir)
        cls.driver = chromium()
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.dir})
        cls.driver.get(cls.server.url)
        wait_for(lambda: cls.driver.execute_script("return document.body.dataset.ready === 'true'"))

    @classmethod
    def tearDownClass(cls):
        close(cls.driver)
        cls.server.stop()
        cls.folder.cleanup()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def counters(self):
        """How many renders and panels the page has had answered so far."""
        return self.js("return [preview.rendered, preview.panelsDrawn]")

    def settled(self, before):
        """Waits for a render and a panel answered after counters() gave before."""
        rendered, panels = before
        wait_for(lambda: self.js("return preview.rendered") > rendered and self.js("return preview.panelsDrawn") > panels,
                 what="a render and a panel after the change")

    def test_loads_without_console_errors(self):
        self.driver.refresh()
        wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"))
        problems = [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(problems, [])
        self.assertEqual(self.driver.find_element("id", "error").text, "")
        if os.environ.get("PREVIEW_SCREENSHOT"):
            self.driver.save_screenshot(os.environ["PREVIEW_SCREENSHOT"])

    def test_a_control_for_each_settable_parameter(self):
        status, body = self.server.request("/api/params")
        names = [p["name"] for p in json.loads(body)["params"]]
        self.assertEqual(len(names), 12)
        shown = self.js("return [...document.querySelectorAll('#controls [data-param]')].map(e => e.dataset.param)")
        self.assertEqual(shown, names)
        for name in names:
            row = self.driver.find_element("css selector", '[data-param="%s"]' % name)
            self.assertTrue(row.find_elements("css selector", "input"), name)
        # The boost in percent and in dB: 50 % is 6.02 dB.
        boost = self.driver.find_element("css selector", '[data-param="band1.boost"]')
        self.assertEqual(boost.find_element("css selector", "input.value").get_attribute("value"), "50.0")
        self.assertEqual(boost.find_element("css selector", "input.db").get_attribute("value"), "6.02")

    def test_switching_band_2_on_redraws_the_panel(self):
        before = self.js("return document.querySelector('#panel svg').outerHTML")
        mark = self.counters()
        self.driver.find_element("css selector", '[data-param="band2.enabled"] input').click()
        self.settled(mark)
        after = self.js("return document.querySelector('#panel svg').outerHTML")
        self.assertNotEqual(after, before)
        # The panel is graph's drawing with that setting.
        out = os.path.join(self.dir, "graph.svg")
        subprocess.run([VTHOST, "graph", out, "--set", "band2.enabled=on"], check=True, capture_output=True)
        status, svg = self.server.request("/api/panel.svg?set=band2.enabled%3Don")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), svg)
        self.assertIn("band2.enabled=on", self.driver.find_element("id", "command").text)
        mark = self.counters()
        self.driver.find_element("css selector", '[data-param="band2.enabled"] button.reset').click()
        self.settled(mark)
        self.assertEqual(self.js("return document.querySelector('#panel svg').outerHTML"), before)

    def test_download_is_the_shown_commands_output(self):
        boost = self.driver.find_element("css selector", '[data-param="band1.boost"] input.db')
        boost.clear()
        mark = self.counters()
        boost.send_keys("-9\n")
        self.settled(mark)
        command = wait_for(lambda: "band1.boost=-9dB" in self.driver.find_element("id", "command").text
                           and self.driver.find_element("id", "command").text)
        wait_for(lambda: "-9dB" in (self.js("return preview.renderedBody") or ""), what="the render of -9dB")
        self.driver.find_element("id", "download").click()
        downloaded = os.path.join(self.dir, "preview-output.wav")
        wait_for(lambda: os.path.exists(downloaded) and os.path.getsize(downloaded) > 0, what="the download")
        with open(downloaded, "rb") as f:
            page_bytes = f.read()
        os.remove(downloaded)
        words = shlex.split(command)
        self.assertEqual(words[:2], ["vthost", "render"])
        subprocess.run([VTHOST, *words[1:]], cwd=self.dir, check=True, capture_output=True)
        with open(downloaded, "rb") as f:
            self.assertEqual(f.read(), page_bytes)
        mark = self.counters()
        self.driver.find_element("id", "reset-all").click()
        self.settled(mark)

    def test_keyframe_lane_and_the_panel_at_the_playhead(self):
        lane = self.driver.find_element("css selector", '[data-lane="band1.frequency"] input')
        mark = self.counters()
        lane.send_keys("0:300,4:6000\n")
        self.settled(mark)
        command = wait_for(lambda: "--key" in self.driver.find_element("id", "command").text
                           and self.driver.find_element("id", "command").text)
        self.assertIn("--key band1.frequency=0:300,4:6000", command)
        # Halfway along the timeline: the panel is graph's at that time.
        mark = self.counters()
        timeline = self.driver.find_element("id", "timeline")
        self.driver.execute_script("arguments[0].dispatchEvent(new MouseEvent('click', {clientX: "
                                   "arguments[0].getBoundingClientRect().left + arguments[0].getBoundingClientRect().width / 4}))",
                                   timeline)
        wait_for(lambda: self.js("return preview.panelsDrawn") > mark[1] and
                 self.driver.find_element("id", "panel-time").text != "0.000", what="the panel at the playhead")
        at = self.driver.find_element("id", "panel-time").text
        self.assertAlmostEqual(float(at), 2.5, delta=0.01)
        status, svg = self.server.request("/api/panel.svg?key=band1.frequency%3D0%3A300%2C4%3A6000&at=" + at)
        self.assertEqual(self.js("return document.querySelector('#panel svg').outerHTML").encode(),
                         self.js("const d = document.createElement('div'); d.innerHTML = arguments[0]; "
                                 "return d.querySelector('svg').outerHTML", svg.decode()).encode())
        lane.clear()
        mark = self.counters()
        lane.send_keys("\n")
        self.driver.find_element("id", "reset-all").click()
        self.settled(mark)

    def loudness_cells(self, which):
        return [self.driver.find_element("id", cell + "-" + which).text for cell in ("lufs", "lra", "tp")]

    def test_loudness_shown_and_any_sound_file_plays(self):
        # The figures beside A's and B's peaks are those of render's summary for the command shown.
        status, answer = self.server.request("/api/command", body=json.loads(self.js("return preview.renderedBody")))
        words = shlex.split(json.loads(answer)["command"])
        summary = subprocess.run([VTHOST, *words[1:]], cwd=self.dir, check=True, capture_output=True, text=True).stdout
        for which, label in (("a", "Loudness in:  "), ("b", "Loudness out: ")):
            match = re.search("^" + label + r"(\S+) LUFS integrated, (\S+) LU range, (\S+) dBTP true peak$", summary,
                              re.MULTILINE)
            self.assertIsNotNone(match, summary)
            self.assertEqual(self.loudness_cells(which), list(match.groups()), which)
        # Files the page's browser need not decode itself, made by sox: A is the server's decoding.
        chooser = self.driver.find_element("id", "input-file")
        # Mu-law has no sample type of render's own: the page renders it as f32, and the next file as its own.
        for name, make, rate, format in (("tone.caf", ["-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer"], 44100, ""),
                                         ("ulaw.au", ["-r", "8000", "-c", "1", "-e", "u-law"], 8000, "f32"),
                                         ("tone.ogg", ["-r", "48000", "-c", "1"], 48000, "")):
            path = os.path.join(self.dir, name)
            subprocess.run(["sox", "-n", *make, path, "synth", "1.5", "sine", "200-3000", "gain", "-6"], check=True,
                           capture_output=True)
            loaded = self.js("return preview.originals")
            chooser.send_keys(path)
            wait_for(lambda: self.js("return preview.originals") > loaded, what="the decoding of " + name)
            self.assertEqual(self.driver.find_element("id", "input-name").text, name)
            self.assertEqual(self.driver.find_element("id", "input-error").text, "")
            # Both buffers of one rate and length: one clock, sample for sample.
            a, b = self.js("return [audio.original, audio.processed].map(x => [x.sampleRate, x.length, x.numberOfChannels])")
            self.assertEqual(a, b, name)
            self.assertEqual(a[0], rate, name)
            self.assertEqual(self.driver.find_element("id", "format").get_attribute("value"), format, name)
            self.assertAlmostEqual(a[1] / a[0], 1.5, delta=0.01)
            for which in ("a", "b"):
                self.assertRegex(" ".join(self.loudness_cells(which)), r"^-?\d+\.\d -?\d+\.\d -?\d+\.\d$", name)
        notes = os.path.join(self.dir, "notes.txt")
        with open(notes, "w") as f:
            f.write("hello\n")
        chooser.send_keys(notes)
        wait_for(lambda: self.driver.find_element("id", "input-error").text, what="the refusal of notes.txt")
        self.assertEqual(self.driver.find_element("id", "input-error").text,
                         "vthost preview: error: notes.txt: Format not recognised "
                         "(an upload is a sound file libsndfile decodes)")
        self.assertEqual(self.driver.find_element("id", "input-name").text, "tone.ogg")

    def test_ab_switch_keeps_the_playback_position(self):
        self.driver.find_element("id", "play").click()
        wait_for(lambda: self.js("return audio.playing && audio.position() > 0.3"), what="playback")
        for _ in range(3):
            before = self.js("return [audio.position(), audio.context.currentTime]")
            self.driver.find_element("id", "ab-switch").click()
            after = self.js("return [audio.position(), audio.context.currentTime, audio.mode]")
            # The position runs on with the audio clock: no jump, no restart.
            self.assertAlmostEqual(after[0] - before[0], after[1] - before[1], delta=0.002)
            self.assertGreater(after[0], 0.3)
            time.sleep(0.2)
        self.assertEqual(after[2], "a")
        # Both sources play all along; only the gains moved.
        self.assertEqual(self.js("return Object.keys(audio.sources).sort()"), ["a", "b"])
        wait_for(lambda: self.js("return Math.abs(audio.sources.a.gain.gain.value - 1) < 1e-6 && "
                                 "audio.sources.b.gain.gain.value === 0"), what="the crossfade")
        self.driver.find_element("id", "play").click()


if __name__ == "__main__":
    unittest.main()
