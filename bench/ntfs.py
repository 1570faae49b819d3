#!/usr/bin/env python3
"""The measuring half of bench/ntfs.sh, which says what is measured.

    ntfs.py VANDU IMAGE ROOT RUNS PEAK_HEAP

ROOT lies in the folder where IMAGE is mounted through ntfs-3g. Prints one
table: vandu from the table (at the default thread count and at one) and
vandu's listing walk, warm and cold (median of RUNS runs each), both with
--export warm, dd of the table's bytes cold, records per second, peak
resident memory; then the heap a walk from the table holds at most, which
the PEAK_HEAP library counts, beside the bytes of the volume's names."""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches():
    os.sync()
    with open(DROP_CACHES, "w") as f:
        f.write("3")


def table_layout(image):
    """The table's runs as (offset, bytes) on the image, its record size
    and how many of its records are in use, from the boot sector and
    record 0, the way the volume itself describes them."""
    with open(image, "rb") as f:
        boot = f.read(512)
        sector = struct.unpack_from("<H", boot, 0x0B)[0]
        cluster = sector * boot[0x0D]
        code = struct.unpack_from("<b", boot, 0x40)[0]
        record_size = code * cluster if code > 0 else 1 << -code
        f.seek(struct.unpack_from("<Q", boot, 0x30)[0] * cluster)
        record = bytearray(f.read(record_size))
        usa, count = struct.unpack_from("<HH", record, 4)
        for i in range(1, count):
            record[i * 512 - 2:i * 512] = record[usa + 2 * i:usa + 2 * i + 2]

        def runs_of(kind):
            at = struct.unpack_from("<H", record, 0x14)[0]
            while True:
                t, length = struct.unpack_from("<II", record, at)
                if t == kind and record[at + 9] == 0:
                    break
                at += length
            out, lcn, pos = [], 0, at + struct.unpack_from("<H", record, at + 0x20)[0]
            size = struct.unpack_from("<Q", record, at + 0x30)[0]
            while record[pos]:
                lb, ob = record[pos] & 15, record[pos] >> 4
                n = int.from_bytes(record[pos + 1:pos + 1 + lb], "little")
                delta = int.from_bytes(record[pos + 1 + lb:pos + 1 + lb + ob],
                                       "little", signed=True)
                lcn += delta
                out.append((lcn * cluster, n * cluster))
                pos += 1 + lb + ob
            return out, size

        data, table_bytes = runs_of(0x80)
        bitmap_runs, bitmap_bytes = runs_of(0xB0)
        bitmap = b""
        for offset, length in bitmap_runs:
            f.seek(offset)
            bitmap += f.read(length)
        in_use = sum(bin(b).count("1") for b in bitmap[:bitmap_bytes])
    return data, table_bytes, record_size, in_use


def timed(argv, env=None):
    fd, peak = tempfile.mkstemp(prefix="vandu-ntfs-bench-")
    os.close(fd)
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak] + argv,
                   env=env, stdout=subprocess.DEVNULL, check=True)
    seconds = time.perf_counter() - start
    with open(peak) as f:
        kib = int(f.read().split()[-1])
    os.remove(peak)
    return seconds, kib


def peak_heap(argv, env, library):
    """The most heap the run held at once, in bytes."""
    fd, figure = tempfile.mkstemp(prefix="vandu-ntfs-bench-")
    os.close(fd)
    subprocess.run(argv, env=dict(env, LD_PRELOAD=library,
                                  PEAK_HEAP_FILE=figure),
                   stdout=subprocess.DEVNULL, check=True)
    with open(figure) as f:
        peak = int(f.read())
    os.remove(figure)
    return peak


def name_bytes(top):
    """The bytes of the names of everything below `top`, in UTF-8."""
    total = 0
    for _, folders, files in os.walk(os.fsencode(top)):
        total += sum(len(name) for name in folders + files)
    return total


def dd_table(image, runs):
    start = time.perf_counter()
    for offset, length in runs:
        subprocess.run(["dd", "if=" + image, "of=/dev/null", "bs=4M",
                        "iflag=skip_bytes,count_bytes",
                        "skip=%d" % offset, "count=%d" % length],
                       stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    vandu, image, root, runs, library = (sys.argv[1], sys.argv[2], sys.argv[3],
                                         int(sys.argv[4]), sys.argv[5])
    runs_on_disk, table_bytes, record_size, in_use = table_layout(image)
    records = table_bytes // record_size
    table_env = dict(os.environ, VANDU_MFT="1")
    one_env = dict(table_env, VANDU_THREADS="1")
    listing_env = dict(os.environ, VANDU_MFT="0")
    first = subprocess.run([vandu, "-v9", root], env=table_env,
                           capture_output=True, text=True).stdout
    assert "Source of the walk: the NTFS master file table" in first, first
    rows = {}
    export_folder = tempfile.mkdtemp(prefix="vandu-ntfs-bench-")
    export = ["--export=" + os.path.join(export_folder, "export.json")]
    for name, env, extra, caches in (
            ("vandu, table", table_env, [], ("warm", "cold")),
            ("vandu, table, 1 thread", one_env, [], ("warm", "cold")),
            ("vandu, listing (VANDU_MFT=0)", listing_env, [], ("warm", "cold")),
            ("vandu, table, --export", table_env, export, ("warm",)),
            ("vandu, listing, --export", listing_env, export, ("warm",))):
        argv = [vandu] + extra + [root]
        for cache in caches:
            times, peaks = [], []
            if cache == "warm":
                timed(argv, env)
            for _ in range(runs):
                if cache == "cold":
                    drop_caches()
                seconds, kib = timed(argv, env)
                times.append(seconds)
                peaks.append(kib)
            rows[name, cache] = (statistics.median(times), max(peaks))
    heap = {threads: peak_heap([vandu] + [root], env, library)
            for threads, env in (("default", table_env), ("1", one_env))}
    heap_export = peak_heap([vandu] + export + [root], table_env, library)
    os.remove(os.path.join(export_folder, "export.json"))
    os.rmdir(export_folder)
    names = name_bytes(os.path.dirname(root))
    dd = []
    for _ in range(runs):
        drop_caches()
        dd.append(dd_table(image, runs_on_disk))
    dd_time = statistics.median(dd)

    print("table: %d records of %d bytes (%.1f MiB, %d pieces), %d in use"
          % (records, record_size, table_bytes / 2**20, len(runs_on_disk), in_use))
    print("%-30s %6s %10s %14s %12s %14s" % ("", "cache", "seconds", "records/s",
                                             "peak KiB", "peak B/record"))
    for (name, cache), (seconds, kib) in rows.items():
        print("%-30s %6s %10.3f %14.0f %12d %14.1f" % (
            name, cache, seconds, records / seconds, kib, kib * 1024 / records))
    print("%-30s %6s %10.3f %14.0f" % ("dd of the table's bytes", "cold",
                                       dd_time, records / dd_time))
    table_warm = rows["vandu, table", "warm"][0]
    table_cold = rows["vandu, table", "cold"][0]
    print("listing / table: warm %.1f x, cold %.1f x; table cold / dd %.2f x"
          % (rows["vandu, listing (VANDU_MFT=0)", "warm"][0] / table_warm,
             rows["vandu, listing (VANDU_MFT=0)", "cold"][0] / table_cold,
             table_cold / dd_time))
    print("heap peak, table: %d bytes at the default thread count, %d at "
          "one; names %d bytes; beyond the names %.1f B/record (%.1f at one)"
          % (heap["default"], heap["1"], names,
             (heap["default"] - names) / records,
             (heap["1"] - names) / records))
    print("heap peak, table, --export: %d bytes; beyond the names %.1f "
          "B/record" % (heap_export, (heap_export - names) / records))
    table_export = rows["vandu, table, --export", "warm"][0]
    print("with --export, warm: table %.2f x the table without it; "
          "listing / table %.1f x"
          % (table_export / table_warm,
             rows["vandu, listing, --export", "warm"][0] / table_export))


if __name__ == "__main__":
    main()
