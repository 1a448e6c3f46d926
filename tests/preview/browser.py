"""What the preview tests share: a `vthost preview` server started for a
test and stopped after it, and Debian's chromium driven through
chromium-driver, started headless with a fresh profile."""
import json
import os
import shutil
import subprocess
import tempfile
import urllib.error
import urllib.request


class PreviewServer:
    """`vthost preview ARGS...`; its address from the first line it prints."""

    def __init__(self, vthost, *args, cwd=None):
        self.process = subprocess.Popen([vthost, "preview", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, cwd=cwd)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise RuntimeError("vthost preview printed %r first; stderr: %s" % (self.url, self.process.stderr.read()))
        self.base, self.token = self.url.split("/?token=")

    def request(self, path, body=None, token=True, headers=None):
        """(status, bytes) of a request; a dict body goes as JSON. The
        answer's headers are kept in self.headers."""
        headers = dict(headers or {})
        if isinstance(body, dict):
            body = json.dumps(body).encode()
            headers.setdefault("Content-Type", "application/json")
        elif body is not None:
            headers.setdefault("Content-Type", "application/octet-stream")
        request = urllib.request.Request(self.base + path, data=body, headers=headers)
        if token:
            request.add_header("X-Preview-Token", self.token)
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                self.headers = response.headers
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            self.headers = error.headers
            return error.code, error.read()

    def stop(self):
        """Interrupts the server as Ctrl-C does; its exit status."""
        self.process.send_signal(2)
        try:
            status = self.process.wait(timeout=30)
        finally:
            self.process.kill()
            self.process.stdout.close()
            self.process.stderr.close()
        return status


def chromium():
    """A headless chromium through chromium-driver, with a fresh profile."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="vthost-preview-profile-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                 "--window-size=1400,1000", "--user-data-dir=" + profile):
        options.add_argument(flag)
    # Chromium refuses to start as root unless its sandbox is off; nobody else needs that.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile_folder = profile
    return driver


def close(driver):
    driver.quit()
    shutil.rmtree(driver.profile_folder, ignore_errors=True)
