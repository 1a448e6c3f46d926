#!/usr/bin/python3
"""vthost preview's targets, measured (not asserted): in Debian's chromium,
a control change to the redrawn #panel and to the processed 10 s stereo
excerpt ready to play, each beside the verb run by hand (`vthost graph`,
`vthost render`: the floor under the server); then the server's memory
after 10 and after 1000 changes.

Usage: bench/preview_bench.py [BUILD] [CHANGES]   (BUILD: build/linux)"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "preview"))
from browser import PreviewServer, chromium, close  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux")
CHANGES = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
VTHOST = os.path.join(BUILD, "vthost")
ROUNDS = 41

# In the page: moves band1.frequency's slider to each value in turn, as a
# drag does, and times each change until the panel is redrawn (kind
# "panel") or the processed sound is decoded and playing (kind "render").
MEASURE = """
const [kind, values, done] = arguments;
const slider = document.querySelector('[data-param="band1.frequency"] input[type=range]');
const times = [];
const counter = () => kind === 'panel' ? preview.panelsDrawn : preview.rendered;
const next = (i) => {
  if (i === values.length) { done(times); return; }
  const before = counter();
  const started = performance.now();
  slider.value = values[i];
  slider.dispatchEvent(new Event('input'));
  const poll = () => {
    if (counter() > before) {
      times.push(performance.now() - started);
      // Whatever else the change started settles before the next one.
      setTimeout(() => next(i + 1), 250);
    } else {
      setTimeout(poll, 0);
    }
  };
  poll();
};
next(0);
"""


def median_ms(values):
    return statistics.median(values)


def timed_runs(command, cwd):
    times = []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, capture_output=True)
        times.append(1000 * (time.perf_counter() - started))
    return times


def server_process(server):
    """The process that serves: the guard's child of `vthost preview`."""
    with open("/proc/%d/task/%d/children" % (server.process.pid, server.process.pid)) as f:
        return int(f.read().split()[0])


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def change(server, i):
    """What the page asks for on one change: panel, command, render, and now and then the response."""
    value = "%d" % (200 + (i * 37) % 15000)
    body = {"set": {"band1.frequency": value, "band2.enabled": "on" if i % 2 else "off"}}
    query = "set=band1.frequency%3D" + value
    for path, data in (("/api/panel.svg?" + query, None), ("/api/command", body), ("/api/render", body)):
        status, _ = server.request(path, body=data)
        if status != 200:
            raise RuntimeError("%s answered %d" % (path, status))
    if i % 10 == 0:
        server.request("/api/response.json?" + query)


def main():
    work = tempfile.mkdtemp(prefix="vthost-preview-bench-")
    subprocess.run([VTHOST, "demo", "--out", os.path.join(work, "vthost-demo")], check=True, capture_output=True)
    server = PreviewServer(VTHOST, cwd=work)
    driver = chromium()
    try:
        driver.get(server.url)
        deadline = time.monotonic() + 60
        while driver.execute_script("return document.body.dataset.ready") != "true":
            if time.monotonic() > deadline:
                raise RuntimeError("the page did not load")
            time.sleep(0.05)
        # The input is the 10 s stereo excerpt the targets name.
        duration, channels = driver.execute_script("return [audio.processed.duration, audio.processed.numberOfChannels]")
        if abs(duration - 10.0) > 1e-6 or channels != 2:
            raise RuntimeError("expected 10 s of stereo, got %g s of %d channels" % (duration, channels))
        random.seed(1)
        values = [random.randint(100, 15000) for _ in range(ROUNDS)]
        driver.set_script_timeout(600)
        panel = driver.execute_async_script(MEASURE, "panel", values)
        render = driver.execute_async_script(MEASURE, "render", values)
        graph = timed_runs([VTHOST, "graph", "by-hand.svg", "--set", "band1.frequency=3000"], work)
        api = []
        for value in values:
            started = time.perf_counter()
            status, _ = server.request("/api/panel.svg?set=band1.frequency%%3D%d" % value)
            api.append(1000 * (time.perf_counter() - started))
            if status != 200:
                raise RuntimeError("/api/panel.svg answered %d" % status)
        by_hand = timed_runs([VTHOST, "render", "vthost-demo/demo-input.wav", "by-hand.wav",
                              "--set", "band1.frequency=3000"], work)
        print("%d changes each, medians:" % ROUNDS)
        print("  change -> #panel redrawn (page):        %7.1f ms   target <= 30 ms" % median_ms(panel))
        print("  GET /api/panel.svg alone:               %7.1f ms   page / API %.2f"
              % (median_ms(api), median_ms(panel) / median_ms(api)))
        print("  vthost graph OUT.svg by hand:           %7.1f ms   page / by hand %.2f"
              % (median_ms(graph), median_ms(panel) / median_ms(graph)))
        print("  change -> 10 s stereo ready (page):     %7.1f ms   target <= 150 ms" % median_ms(render))
        print("  vthost render of it by hand:            %7.1f ms   page / by hand %.2f"
              % (median_ms(by_hand), median_ms(render) / median_ms(by_hand)))
    finally:
        close(driver)

    try:
        pid = server_process(server)
        for i in range(10):
            change(server, i)
        after10 = rss_kib(pid)
        for i in range(10, CHANGES):
            change(server, i)
        after = rss_kib(pid)
        print("server memory (VmRSS): after 10 changes %.1f MiB, after %d %.1f MiB, growth %.2f MiB   target <= 16 MiB"
              % (after10 / 1024, CHANGES, after / 1024, (after - after10) / 1024))
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
