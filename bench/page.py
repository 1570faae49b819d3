#!/usr/bin/env python3
"""The time headless Chromium takes from the start of a page's load until
it has drawn the treemap and the table (what the page's script records as
window.vanduDrawnAt), the median of ROUNDS loads, and whether anything was
logged as an error.

usage: page.py PAGE ROUNDS
"""
import os
import statistics
import sys
import urllib.parse

try:
    from selenium import webdriver
except ImportError:  # an interpreter of its own, beside Debian's packages
    sys.path.append("/usr/lib/python3/dist-packages")
    from selenium import webdriver


def main():
    page, rounds = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    options = webdriver.ChromeOptions()
    for arg in ("--headless=new", "--disable-gpu", "--window-size=1280,1000"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(options=options)
    times, errors = [], []
    try:
        for _ in range(rounds):
            browser.get("about:blank")
            browser.get("file://" + urllib.parse.quote(page))
            times.append(browser.execute_script("return window.vanduDrawnAt") / 1000)
            errors += [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    finally:
        browser.quit()
    drawn = statistics.median(times)
    print("drawn: %.2f s after the load began (target <= 1.5 s) %s; errors logged: %d"
          % (drawn, "PASS" if drawn <= 1.5 else "MISS", len(errors)))


if __name__ == "__main__":
    main()
