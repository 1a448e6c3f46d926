#!/usr/bin/env python3
"""Runs vthost validate with --report and reads the report back as CI would.

  check_report.py STATUS REPORT [EMULATOR...] -- VTHOST ARGS...

The run must exit with STATUS; REPORT (.json, or .xml for JUnit) must parse
and hold every case the run printed, in its order, with its verdict, and for
every case that failed or warned its replay command; its totals must agree.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET
import os
import subprocess

VERDICTS = {"pass": "pass", "FAIL": "fail", "skip": "skip", "warning": "warning"}


def fail(message, out=""):
    sys.exit(f"{message}\n--- stdout\n{out}---")


def printed_cases(out):
    cases = []
    for m in re.finditer(r"^(pass|FAIL|skip|warning) +(\S+) ", out, re.M):
        cases.append((m.group(2), VERDICTS[m.group(1)]))
    return cases


def printed_replays(out):
    return re.findall(r"^ +replay: (.*)$", out, re.M)


def read_json(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    for key in ("plugin", "platform", "seed", "cases", "summary"):
        if key not in report:
            fail(f"the JSON report has no \"{key}\"")
    cases = []
    for c in report["cases"]:
        for key in ("name", "verdict", "seconds", "message", "replay"):
            if key not in c:
                fail(f"a case of the JSON report has no \"{key}\": {c}")
        if not isinstance(c["seconds"], (int, float)) or c["seconds"] < 0:
            fail(f"seconds of {c['name']}: {c['seconds']}")
        cases.append((c["name"], c["verdict"], c["replay"], c["message"]))
    s = report["summary"]
    totals = (s["passed"], s["failed"], s["skipped"], s["warnings"])
    return cases, totals


def read_junit(path):
    root = ET.parse(path).getroot()
    if root.tag != "testsuites":
        fail(f"the JUnit root is <{root.tag}>")
    suites = root.findall("testsuite")
    if len(suites) != 1:
        fail(f"{len(suites)} testsuite elements")
    suite = suites[0]
    cases = []
    for t in suite.findall("testcase"):
        failure, skipped, out = t.find("failure"), t.find("skipped"), t.find("system-out")
        text = "".join(e.text or "" for e in (failure, out) if e is not None)
        if failure is not None:
            verdict = "fail"
        elif skipped is not None:
            verdict = "skip"
        elif out is not None and (out.text or "").startswith("warning: "):
            verdict = "warning"
        else:
            verdict = "pass"
        replay = re.search(r"replay: (.*)$", text, re.M)
        cases.append((t.get("name"), verdict, replay.group(1) if replay else "", text))
        if not t.get("classname", "").startswith("validate."):
            fail(f"classname of {t.get('name')}: {t.get('classname')}")
    count = lambda v: sum(1 for c in cases if c[1] == v)
    if int(suite.get("tests")) != len(cases) or int(suite.get("failures")) != count("fail") or \
            int(suite.get("skipped")) != count("skip"):
        fail(f"the testsuite's counts {suite.attrib} do not match its testcases")
    return cases, (count("pass"), count("fail"), count("skip"), count("warning"))


def main():
    split = sys.argv.index("--")
    status, report = int(sys.argv[1]), sys.argv[2]
    command = sys.argv[3:split] + sys.argv[split + 1:] + ["--report", report]
    if os.path.exists(report):
        os.remove(report)
    run = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    out = run.stdout
    if run.returncode != status:
        fail(f"exit status {run.returncode}, not {status}", out)
    cases, totals = (read_json if report.endswith(".json") else read_junit)(report)
    printed = printed_cases(out)
    if not printed:
        fail("the run printed no case", out)
    if [(c[0], c[1]) for c in cases] != printed:
        fail(f"the report's cases {[(c[0], c[1]) for c in cases]} are not those printed {printed}", out)
    summary = re.search(r"\n([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped, ([0-9]+) warnings", out)
    if tuple(int(x) for x in summary.groups()) != totals:
        fail(f"the report's totals {totals} are not those printed", out)
    replays = printed_replays(out)
    reported = [c[2] for c in cases if c[1] in ("fail", "warning")]
    if reported != replays:
        fail(f"the report's replays {reported} are not those printed {replays}", out)
    for name, verdict, replay, message in cases:
        if verdict != "pass" and not replay.startswith("vthost validate "):
            fail(f"{name} ({verdict}) has no replay command: {replay!r}", out)
        if verdict in ("fail", "skip") and not message.strip():
            fail(f"{name} ({verdict}) says nothing of what was seen", out)


main()
