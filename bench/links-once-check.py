#!/usr/bin/env python3
"""What `vandu --count-links-once ROOT` should total, worked out apart from
vandu: every item below ROOT by os.walk and lstat, each file (anything not
a folder) counted once by (st_dev, st_ino), each folder below ROOT one
allocation unit; beside it the Totals line of vandu with the option and
`du -sb ROOT`. One mounted file system below ROOT is walked as vandu walks
it; kernel file systems (/proc, /sys) are not expected below ROOT.

    bench/links-once-check.py [--vandu PATH] [--unit 512] ROOT
"""
import argparse
import os
import re
import subprocess


def walk(root, unit):
    seen = set()
    size = estimate = files = folders = names = folder_bytes = 0
    for path, dirs, items in os.walk(root):
        folder_bytes += os.lstat(path).st_size
        for name in dirs[:]:
            # A link to a folder is listed among the folders; vandu counts
            # it as a file of its own size.
            if os.path.islink(os.path.join(path, name)):
                dirs.remove(name)
                items.append(name)
        folders += len(dirs)
        for name in items:
            st = os.lstat(os.path.join(path, name))
            names += 1
            if (st.st_dev, st.st_ino) in seen:
                continue
            seen.add((st.st_dev, st.st_ino))
            files += 1
            size += st.st_size
            estimate += -(-st.st_size // unit) * unit
    return dict(size=size, estimate=estimate, files=files, names=names,
                folders=folders, folder_bytes=folder_bytes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vandu", default="vandu")
    parser.add_argument("--unit", type=int, default=512)
    parser.add_argument("root")
    args = parser.parse_args()
    w = walk(args.root, args.unit)
    expected = w["size"] + w["folders"] * args.unit
    print("distinct files %d (of %d names), %d bytes; folders below the root %d"
          % (w["files"], w["names"], w["size"], w["folders"]))
    print("expected: %d bytes, estimate %d (each folder %d bytes)"
          % (expected, w["estimate"] + w["folders"] * args.unit, args.unit))
    out = subprocess.run([args.vandu, "--no-open", "--count-links-once", args.root],
                         capture_output=True, text=True).stdout
    totals = next(line for line in out.splitlines() if line.startswith("Totals, "))
    figures = [int(x.replace(",", "")) for x in re.findall(r"\d[\d,]*", totals)[-4:]]
    folders, files, size, estimate = figures
    print("vandu --count-links-once: %d bytes, estimate %d, %d folders, %d files"
          % (size, estimate, folders, files))
    print("difference: %d bytes, %d files" % (size - expected, files - w["files"]))
    du = int(subprocess.run(["du", "-sb", args.root], capture_output=True,
                            text=True).stdout.split()[0])
    print("du -sb: %d = distinct files + folders' own sizes %d (the root's too): %d"
          % (du, w["folder_bytes"], w["size"] + w["folder_bytes"]))


if __name__ == "__main__":
    main()
