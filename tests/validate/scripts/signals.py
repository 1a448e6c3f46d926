#!/usr/bin/env python3
"""vthost validate under signals sent from outside (Linux).

  signals.py interrupt SIGNAL VTHOST PLUGIN
      The first SIGINT or SIGTERM to vthost stops the run: it says
      "interrupted", fails no case and exits with 128 + the signal.
  signals.py outside SIGNAL VTHOST HANGING_PLUGIN
      A signal sent to a case's process from outside (while its plug-in
      hangs) is reported as such, not as the plug-in's crash.
"""
import os
import re
import signal
import subprocess
import sys
import time


def fail(message, out="", err=""):
    sys.exit(f"{message}\n--- stdout\n{out}--- stderr\n{err}---")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def start(args):
    # A shell's background job ignores SIGINT; the test's process must not.
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def interrupt(sig, vthost, plugin):
    p = start([vthost, "validate", plugin, "--quick", "-j", "2"])
    seen = ""
    # Once some cases have passed: the run is under way.
    while len(re.findall(r"^pass ", seen, re.M)) < 3:
        line = p.stdout.readline()
        if not line:
            fail("the run ended before it was interrupted", seen, p.stderr.read())
        seen += line
    p.send_signal(sig)
    out, err = p.communicate(timeout=60)
    out = seen + out
    if p.returncode != 128 + sig:
        fail(f"exit status {p.returncode}, not {128 + sig}", out, err)
    if not re.search(rf"\ninterrupted by signal {sig} \(", out) or "vthost validate: interrupted" not in err:
        fail("no word that the run was interrupted", out, err)
    if re.search(r"^FAIL ", out, re.M) or not re.search(r"\n[0-9]+ passed, 0 failed", out):
        fail("a case failed of the interrupt", out, err)


def outside(sig, vthost, plugin):
    p = start([vthost, "validate", plugin, "--quick", "--only", "registration.about", "--timeout", "60"])
    deadline = time.monotonic() + 30
    # vthost, its verb's process, the case's process: the one that lasts
    # (the load check's process comes and goes first); its plug-in hangs
    # in GlobalSetup.
    first_seen = {}
    case = None
    while case is None:
        if time.monotonic() > deadline:
            p.kill()
            fail("no case process appeared")
        now = time.monotonic()
        for verb in children(p.pid):
            for c in children(verb):
                first_seen.setdefault(c, now)
                if now - first_seen[c] >= 0.5:
                    case = c
        time.sleep(0.05)
    os.kill(case, sig)
    out, err = p.communicate(timeout=60)
    if p.returncode != 13:
        fail(f"exit status {p.returncode}, not 13", out, err)
    name = signal.Signals(sig).name
    if sig == signal.SIGKILL:
        said = rf"killed by signal 9 \(Killed\) before its verdict, which vthost did not send: from outside"
    else:
        said = rf"killed by signal {int(sig)} \([^)]*\) before its verdict, sent by process {os.getpid()} from outside: not the plug-in's doing"
    if not re.search(said, out):
        fail(f"{name} from outside not reported as such", out, err)


def main():
    mode, name, vthost, plugin = sys.argv[1:5]
    sig = signal.Signals[name]
    {"interrupt": interrupt, "outside": outside}[mode](sig, vthost, plugin)


main()
