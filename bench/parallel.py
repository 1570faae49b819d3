#!/usr/bin/env python3
"""The measuring half of bench/parallel.sh, which says what is measured.

    parallel.py BIN ROUNDS THREADS RESULTS AGAINST [NAME ROOT CELLS]...

BIN holds vandu, floor and pfloor. THREADS is a comma list of thread
counts, or empty for the counts that follow from each cell's CPUs. Every
run's figures go to the JSON file RESULTS. AGAINST is empty, or REV=DIR:
the folder DIR holds vandu built from REV, and every vandu row gets a row
of that build beside it. Each root comes with a short
NAME and its CELLS, a comma list of CPUS:CACHE (CPUS one of all, 4, 1;
CACHE warm or cold).
"""
import json
import os
import random
import statistics
import sys
import time

DROP_CACHES = "/proc/sys/vm/drop_caches"
CPU_SETS = ("all", "4", "1")
CACHES = ("warm", "cold")
NULL = os.open(os.devnull, os.O_RDWR)
VANDU = "vandu (default)"
GDU = "gdu -n -p -x"
EXPORT = "vandu --export"
GDU_EXPORT = "gdu -n -p -x -o"
NCDU_EXPORT = "ncdu -0 -x -o"


def drop_caches():
    os.sync()
    with open(DROP_CACHES, "w") as f:
        f.write("3")


def run(argv, env, out):
    """Wall time (s), peak resident size (KiB) and exit code of one whole
    process, its standard output going to the file out. The peak comes
    from /usr/bin/time: a child of this process would start from its size,
    as the kernel counts the peak of the memory a process replaces on exec."""
    peak = out + ".peak"
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    actions = [(os.POSIX_SPAWN_DUP2, NULL, 0), (os.POSIX_SPAWN_DUP2, fd, 1),
               (os.POSIX_SPAWN_DUP2, NULL, 2)]
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak] + argv
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    os.close(fd)
    with open(peak) as f:
        kib = int(f.read().split()[-1])
    return seconds, kib, os.waitstatus_to_exitcode(status)


def cpu_sets():
    """Each set's CPUs as taskset's list (None: no pinning), its count and
    title; a set this process's CPUs can't make is missing."""
    mine = sorted(os.sched_getaffinity(0))
    sets = {"all": (None, len(mine), f"all {len(mine)} CPUs")}
    if len(mine) > 4:
        sets["4"] = (",".join(map(str, mine[:4])), 4, "4 CPUs")
    if len(mine) > 1:
        sets["1"] = (str(mine[0]), 1, "1 CPU")
    return sets, len(mine)


def thread_counts(cpus):
    # Below, at and above one per CPU, up to 64: warm, about one per CPU is
    # best; cold, more threads overlap their reads.
    return sorted({min(t, 64) for t in (1, (cpus + 1) // 2, cpus, 2 * cpus, 4 * cpus)})


def drops():
    """How often the page cache has been dropped since boot."""
    with open("/proc/vmstat") as f:
        for line in f:
            if line.startswith("drop_pagecache "):
                return int(line.split()[1])
    return 0


class Program:
    def __init__(self, label, argv, kind, rank, threads=None, against=None):
        self.label, self.argv, self.kind, self.threads = label, argv, kind, threads
        self.against = against  # the revision of an earlier build, or None
        self.rank = (rank, threads or 0, 1 if against else 0)  # its row in the tables


def against_label(label, rev):
    return f"{label} @{rev}"


def earlier(p, rev, bin_, out):
    """The same run of vandu as p, of the build in bin_ of revision rev."""
    argv = [os.path.join(bin_, "vandu")] + [
        a.replace("vandu.json", "vandu-against.json") for a in p.argv[1:]]
    return Program(against_label(p.label, rev), argv, p.kind, p.rank[0], p.threads, rev)


def programs(bin_, root, threads, out, against):
    vandu, floor, pfloor = (os.path.join(bin_, p) for p in ("vandu", "floor", "pfloor"))
    # The exports, each to a file of its own beside the figures.
    exports = [Program(EXPORT, [vandu, "--export=" + os.path.join(out, "vandu.json"), root],
                       "vandu", 6),
               Program(GDU_EXPORT, ["gdu", "-n", "-p", "-x", "-o",
                                    os.path.join(out, "gdu.json"), root], None, 7),
               Program(NCDU_EXPORT, ["ncdu", "-0", "-x", "-o",
                                     os.path.join(out, "ncdu.json"), root], None, 8)]
    listed = ([Program(VANDU, [vandu, root], "vandu", 0)]
              + [Program(f"vandu VANDU_THREADS={t}", [vandu, root], "vandu", 1, t)
                 for t in threads]
              + [Program(GDU, ["gdu", "-n", "-p", "-x", root], None, 2),
                 Program("du -s", ["du", "-s", root], None, 3),
                 Program("floor", [floor, root], "floor", 4)]
              + [Program(f"pfloor -j {t} -c 256", [pfloor, "-j", str(t), "-c", "256", root],
                         "pfloor", 5, t) for t in threads]
              + exports)
    if against:
        rev, rev_bin = against
        listed += [earlier(p, rev, rev_bin, out) for p in listed if p.kind == "vandu"]
    return listed


def counts(kind, text):
    """What a run found, in a form comparable with the floor's: (folders,
    files) of vandu's totals line, (bytes, files, folders) of a floor."""
    lines = text.splitlines()
    if kind == "vandu":
        for line in lines:
            # "Totals, SIZE, SIZE, folders, files, bytes, estimate"
            if line.startswith("Totals, "):
                parts = line.split(", ")
                return int(parts[3].replace(",", "")), int(parts[4].replace(",", ""))
        return None
    if kind in ("floor", "pfloor") and lines:
        return tuple(map(int, lines[-1].split()[:3]))
    return None


def without_drive_lines(text):
    # The drive line after each totals line shows the free space, which
    # other processes change between runs.
    lines = text.splitlines()
    return [l for i, l in enumerate(lines) if i == 0 or not lines[i - 1].startswith("Totals, ")]


class Cell:
    """The runs of one root on one CPU set, warm or cold: every program
    once per round, in a new shuffled order each round."""

    def __init__(self, bin_, root, cpus, cache, threads, rounds, out, env, log, against):
        taskset = ["taskset", "-c", cpus] if cpus else []
        self.programs = programs(bin_, root, threads, out, against)
        stdout = os.path.join(out, "stdout")
        empty = os.path.join(out, "empty")
        os.makedirs(empty, exist_ok=True)

        def warm_up():
            # The tree and every program's binary into memory.
            floor = next(p for p in self.programs if p.kind == "floor")
            for _ in range(2):
                run(taskset + floor.argv, env, os.devnull)
            for p in self.programs:
                run(taskset + p.argv[:-1] + [empty], env, os.devnull)
            return drops()

        # Another process may drop the page cache too: a warm run it
        # overlaps, or follows, is made again on a warmed cache.
        warm = warm_up() if cache == "warm" else None
        self.again = 0
        runs = {p.label: [] for p in self.programs}
        outputs = {p.label: [] for p in self.programs}
        rng = random.Random(f"{root} {cpus} {cache}")
        for _ in range(rounds):
            order = self.programs[:]
            rng.shuffle(order)
            for p in order:
                penv = dict(env, VANDU_THREADS=str(p.threads)) if p.kind == "vandu" and p.threads else env
                if cache == "cold":
                    drop_caches()
                for _ in range(3):
                    if warm is not None and drops() != warm:
                        warm = warm_up()
                    seconds, kib, code = run(taskset + p.argv, penv, stdout)
                    if warm is None or drops() == warm:
                        break
                    self.again += 1
                with open(stdout, errors="replace") as f:
                    outputs[p.label].append((code, f.read()))
                runs[p.label].append((seconds, kib))
                log.append(dict(root=root, cpus=cpus or "all", cache=cache, program=p.label,
                                seconds=seconds, peak_kib=kib, exit=code))
        # Medians of wall time and of peak memory.
        self.median = {l: (statistics.median(s for s, _ in r), statistics.median(k for _, k in r))
                       for l, r in runs.items()}
        self.check(outputs)

    def check(self, outputs):
        """Sets found, the floor's (bytes, files, folders), and wrong, why
        a program's results were wrong: other counts than the floor's, or
        (vandu) other lines than its one-thread walk's."""
        floors = {counts("floor", t) for _, t in outputs["floor"]}
        self.wrong = {}
        self.found = min(floors, key=str)
        if len(floors) != 1:
            self.wrong["floor"] = f"counts changed from run to run: {sorted(floors, key=str)}"
            return
        bytes_, files, folders = self.found
        for p in self.programs:
            # Each build's lines against its own one-thread walk's.
            ref = "vandu VANDU_THREADS=1"
            one = without_drive_lines(
                outputs[against_label(ref, p.against) if p.against else ref][0][1])
            for code, text in outputs[p.label]:
                c = counts(p.kind, text)
                if p.kind == "vandu" and c != (folders, files):
                    self.wrong[p.label] = f"counted {c} (folders, files), the floor {(folders, files)}"
                elif p.kind == "pfloor" and c != self.found:
                    self.wrong[p.label] = f"counted {c} (bytes, files, folders), the floor {self.found}"
                elif p.kind == "vandu" and without_drive_lines(text) != one:
                    self.wrong[p.label] = "printed other lines than VANDU_THREADS=1"
                elif p.kind == "vandu" and code != 0:
                    self.wrong[p.label] = f"exit status {code}"

    def time(self, label):
        return self.median[label][0]

    def peak(self, label):
        return self.median[label][1]

    def fastest(self, prefix):
        return min((l for l in self.median if l.startswith(prefix) and " @" not in l),
                   key=self.time)


def report(root, cells, sets, rounds):
    """Prints one root's table and its targets as measured against limit;
    returns the cell whose peak memory the table shows, and its key."""
    keys = [(c, k) for c in CPU_SETS for k in CACHES if (c, k) in cells]
    mem_key = ("all", "warm") if ("all", "warm") in cells else keys[0]
    mem = cells[mem_key]
    mem_title = f"{mem_key[1]}, {sets[mem_key[0]][2]}"
    rows = {}
    for cell in cells.values():
        rows.update({p.label: p.rank for p in cell.programs})
    wrong = {}
    for (cpus, cache), cell in cells.items():
        for label, why in cell.wrong.items():
            wrong.setdefault(label, []).append(f"{cache}, {sets[cpus][2]}: {why}")

    name = max(24, max(len(l) for l in rows) + 2)
    bytes_, files, folders = mem.found
    print(f"\n{root}: {files + folders:,} entries ({files:,} files, {folders:,} folders), "
          f"median of {rounds} rounds; wall time as x the floor's in the same column, "
          f"peak memory of the runs {mem_title}")
    heads = [f"{k}, {sets[c][2]}" for c, k in keys]
    width = max(len(h) for h in heads) + 2
    print(f"{'program':<{name}}" + "".join(f"{h:>{width}}" for h in heads) + f"{'peak MiB':>10}")
    for label in sorted(rows, key=rows.get):
        cols = [f"{cells[k].time(label) / cells[k].time('floor'):.2f}"
                if label in cells[k].median else "-" for k in keys]
        peak = f"{mem.peak(label) / 1024:.1f}" if label in mem.median else "-"
        print(f"{label + (' !' if label in wrong else ''):<{name}}"
              + "".join(f"{c:>{width}}" for c in cols) + f"{peak:>10}")
    print(f"{'floor, seconds':<{name}}" + "".join(f"{cells[k].time('floor'):>{width}.3f}" for k in keys))
    for key in keys:
        c = cells[key]
        v, f = c.fastest("vandu V"), c.fastest("pfloor")
        print(f"fastest, {key[1]}, {sets[key[0]][2]}: {v} ({c.time(v) / c.time('floor'):.2f}), "
              f"{f} ({c.time(f) / c.time('floor'):.2f})")
    earlier_rows = sorted({p.label for c in cells.values() for p in c.programs if p.against},
                          key=rows.get)
    if earlier_rows:
        rev = next(p.against for c in cells.values() for p in c.programs if p.against)
        print(f"this build's time as x the build of {rev}'s, in the same rounds:")
        print(f"{'program':<{name}}" + "".join(f"{h:>{width}}" for h in heads))
        for label in earlier_rows:
            mine = label[:-len(f" @{rev}")]
            cols = [f"{cells[k].time(mine) / cells[k].time(label):.2f}"
                    if label in cells[k].median else "-" for k in keys]
            print(f"{mine:<{name}}" + "".join(f"{c:>{width}}" for c in cols))
    for label, whys in wrong.items():
        for why in whys:
            print(f"WRONG: {label}, {why}")
    again = sum(c.again for c in cells.values())
    if again:
        print(f"{again} warm runs made again: another process dropped the page cache")

    def target(what, measured, limit, strict=False, concerns=(VANDU,)):
        if any(l in wrong for l in concerns):
            verdict = "MISS (wrong results)"
        else:
            verdict = "PASS" if (measured < limit if strict else measured <= limit) else "MISS"
        print(f"  {what:<54} {measured:>6.2f} {'<' if strict else '<=':>2} {limit:<5.2f} {verdict}")

    print("targets:")
    for cpus, cache, gdu_limit in (("all", "warm", 0.5), ("all", "cold", 0.7), ("4", "warm", 0.5)):
        c = cells.get((cpus, cache))
        if not c:
            continue
        where = f"{cache}, {sets[cpus][2]}"
        if cpus == "all":
            best = c.fastest("pfloor")
            limit = 1.3 if cache == "cold" else 1.05 if root.endswith("2m") else 1.15
            target(f"{where}: vandu / {best}", c.time(VANDU) / c.time(best), limit)
            for t in (64, 1024):
                mine, floor_ = f"vandu VANDU_THREADS={t}", f"pfloor -j {t} -c 256"
                if cache == "warm" and mine in c.median:
                    target(f"{where}: {mine} / {floor_}", c.time(mine) / c.time(floor_), 1.2,
                           concerns=(mine,))
        target(f"{where}: vandu / gdu", c.time(VANDU) / c.time(GDU), gdu_limit)
    for cache in CACHES:
        c = cells.get(("1", cache))
        if c:
            target(f"{cache}, 1 CPU: vandu / floor", c.time(VANDU) / c.time("floor"), 1.1)
    # The export at the default thread count: against the walk without it,
    # and against the other programs' exports.
    export_limit = 1.5 if root.endswith("2m") else 1.3
    for cpus, cache, limit in (("all", "warm", export_limit), ("all", "cold", 1.15)):
        c = cells.get((cpus, cache))
        if not c:
            continue
        where = f"{cache}, {sets[cpus][2]}"
        target(f"{where}: export / vandu", c.time(EXPORT) / c.time(VANDU), limit,
               concerns=(VANDU, EXPORT))
        if cache == "warm":
            target(f"{where}: export / gdu's", c.time(EXPORT) / c.time(GDU_EXPORT), 0.25,
                   concerns=(EXPORT,))
            target(f"{where}: export / ncdu's", c.time(EXPORT) / c.time(NCDU_EXPORT), 0.15,
                   concerns=(EXPORT,))
    extra = (mem.peak(EXPORT) - mem.peak(VANDU)) / 1024
    target("memory: export - vandu, MiB", extra, 16.0, concerns=(VANDU, EXPORT))
    ratios = [(mem.peak(p.label) / mem.peak(f"pfloor -j {p.threads} -c 256"), p.threads, p.label)
              for p in mem.programs if p.kind == "vandu" and p.threads and not p.against]
    worst, t, _ = max(ratios)
    target(f"memory: vandu / pfloor, worst at {t} threads", worst, 2.0,
           concerns=[l for _, _, l in ratios])
    print("    at " + ", ".join(f"{t}: {r:.2f}" for r, t, _ in ratios))
    target("memory: vandu / gdu", mem.peak(VANDU) / mem.peak(GDU), 0.05, strict=True)
    return mem_key, mem


def growth(small, big):
    """How the peak memory grows from one synthetic tree to the other."""
    def entries(c):
        return c.found[1] + c.found[2]
    print(f"\npeak memory from {entries(small):,} to {entries(big):,} entries "
          f"(x {entries(big) / entries(small):.1f}):")
    for label in (VANDU, "vandu VANDU_THREADS=1", big.fastest("pfloor"), GDU, EXPORT):
        if label in small.median and label in big.median:
            a, b = small.peak(label) / 1024, big.peak(label) / 1024
            print(f"  {label:<24} {a:8.1f} -> {b:8.1f} MiB (x {b / a:.2f})")


def main():
    bin_, rounds, threads, results = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    against = tuple(sys.argv[5].split("=", 1)) if sys.argv[5] else None
    roots = [sys.argv[i:i + 3] for i in range(6, len(sys.argv), 3)]
    sets, ncpus = cpu_sets()
    env = {k: v for k, v in os.environ.items() if k != "VANDU_THREADS"}
    out = os.path.dirname(os.path.abspath(results))
    try:
        drop_caches()
        cold = True
    except OSError as e:
        print(f"cold runs skipped: can't drop the page cache ({e.strerror}; it takes root)")
        cold = False
    started = time.monotonic()
    log, shown = [], {}
    for name, root, plan in roots:
        cells = {}
        for key in plan.split(","):
            cpus, cache = key.split(":")
            if cpus not in sets:
                print(f"{cpus} CPUs skipped: this process may run on {ncpus}")
                continue
            if cache == "cold" and not cold:
                continue
            counts_ = sorted({1, *map(int, threads.split(","))}) if threads else \
                thread_counts(sets[cpus][1])
            print(f"[{time.monotonic() - started:4.0f} s] {name}: {cache}, {sets[cpus][2]}",
                  file=sys.stderr)
            cells[(cpus, cache)] = Cell(bin_, root, sets[cpus][0], cache, counts_, rounds, out,
                                        env, log, against)
        if cells:
            shown[name] = report(root, cells, sets, rounds)
    if "220k" in shown and "2m" in shown and shown["220k"][0] == shown["2m"][0]:
        growth(shown["220k"][1], shown["2m"][1])
    with open(results, "w") as f:
        json.dump(log, f, indent=1)
    elapsed = time.monotonic() - started
    print(f"\nmeasured in {elapsed // 60:.0f} min {elapsed % 60:.0f} s; every run: {results}")


if __name__ == "__main__":
    main()
