#!/usr/bin/env python3
"""Counts the tests that a CTest run skipped, and why, from the logs of the
build folders given: each GoogleTest case and Python unittest case that was
skipped, with its reason, and each CTest test that did not run. Prints one
line a reason and build, then the summary line, for example
"12 skipped: 9 need root, 3 are the other build's".
"""
import collections
import os
import re
import sys

UNITTEST_SKIP = re.compile(r"(?:\.\.\. |^)skipped (['\"])(.*)\1\s*$")
UNITTEST_TOTAL = re.compile(r"^(?:OK|FAILED) \(.*\bskipped=(\d+)")
GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)")
CTEST_NOT_RUN = re.compile(r"^\s*\d+ - (\S+) \((Skipped|Not Run|Disabled)\)")


def skips_in_output(lines):
    """The reasons of one test program's skipped cases, one per case."""
    reasons = []
    listed = 0  # unittest cases whose reason was printed
    total = 0   # unittest cases skipped, by its summary
    case_lines = []
    for line in lines:
        if GTEST_RUN.match(line):
            case_lines = []
        skipped = GTEST_SKIPPED.match(line)
        if skipped:
            # GoogleTest prints "FILE:LINE: Skipped" and then the message.
            reason = ""
            for i, text in enumerate(case_lines):
                if text.rstrip().endswith(": Skipped") and i + 1 < len(case_lines):
                    reason = case_lines[i + 1].strip()
            reasons.append(reason or "no reason given")
            continue
        case_lines.append(line)
        match = UNITTEST_SKIP.search(line)
        if match:
            reasons.append(match.group(2))
            listed += 1
        match = UNITTEST_TOTAL.match(line)
        if match:
            total += int(match.group(1))
    reasons += ["no reason given"] * max(0, total - listed)
    return reasons


def outputs(log):
    """Each test's output lines in a LastTest.log."""
    lines, inside = [], False
    for line in log:
        if line.startswith("Output:"):
            lines, inside = [], True
        elif line.startswith("<end of output>"):
            inside = False
            yield lines
        elif inside and not line.startswith("-" * 20):
            lines.append(line)


def kind(reason):
    """The summary's words for a reason: who may not run the test."""
    if re.search(r"\broot\b", reason):
        return "need root"
    if re.search(r"build's|\bLinux build\b|\bWine\b|\bWindows", reason):
        return "are the other build's"
    return reason


def main(builds):
    counts = collections.Counter()  # (build, reason)
    for build in builds:
        name = os.path.basename(os.path.normpath(build))
        log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                for lines in outputs(f):
                    for reason in skips_in_output(lines):
                        counts[(name, reason)] += 1
        summary = os.path.join(build, "ctest.log")
        if os.path.exists(summary):
            with open(summary, errors="replace") as f:
                for line in f:
                    match = CTEST_NOT_RUN.match(line)
                    if match:
                        counts[(name, "not run by CTest")] += 1
    kinds = collections.Counter()
    for (build, reason), n in sorted(counts.items()):
        print("skipped in build/%s: %d, %s" % (build, n, reason))
        kinds[kind(reason)] += n
    total = sum(kinds.values())
    if total == 0:
        print("0 skipped")
    else:
        parts = ["%d %s" % (n, k) for k, n in kinds.most_common()]
        print("%d skipped: %s" % (total, ", ".join(parts)))


if __name__ == "__main__":
    main(sys.argv[1:])
