"""The Python package against numexpr and NumPy, in one process.

For each formula of bench/formulas.tsv, on arrays of 10^6 and 10^7 x from 0.1 to 2.019
(where every formula is defined): ns per x of orvida's Formula.eval, numexpr's evaluate
and NumPy's own expression, on one thread and on all cores (NumPy has one), and how
orvida's evaluation scales with its threads at 10^7. The peers get numexpr's spelling of
the benchmark's muParser column: ** for ^, log for ln, arcsinh for asinh, with c10, c11
and b as variables. Before anything is timed, every engine must agree with NumPy to 1e-12
(relative to the largest value); otherwise the run stops with the formula.

    bench/python/run.sh [--write-results[=FILE]] [--quick]

--write-results puts the tables into bench/RESULTS.md (or FILE) between the markers
<!-- python --> and <!-- /python -->, replacing what stood there, or at the end.
"""

from __future__ import annotations

import argparse
import datetime
import math
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import time

CORES = os.cpu_count() or 1
# numexpr uses at most 8 threads unless told before it is imported.
os.environ.setdefault("NUMEXPR_MAX_THREADS", str(CORES))

import numexpr  # noqa: E402
import numpy as np  # noqa: E402

import orvida  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONSTANTS = {"c10": math.e, "c11": math.pi, "b": 2.2}
START, END = "<!-- python -->", "<!-- /python -->"


class Case:
    def __init__(self, number: int, ours: str, peer: str):
        self.number = number
        self.ours = ours
        self.expr = (
            peer.replace("^", "**").replace("asinh(", "arcsinh(").replace("ln(", "log(")
        )
        self.formula = orvida.Formula(ours, b=CONSTANTS["b"])
        # With SLEEF's functions, where the build has them.
        try:
            self.vector = orvida.Formula(ours, b=CONSTANTS["b"], vector_math=True)
        except orvida.FormulaError:
            self.vector = None
        self.numpy = compile(self.expr, f"formula {number}", "eval")
        numexpr.NumExpr(self.expr)  # refuses what numexpr cannot write

    def run_numpy(self, x):
        space = dict(CONSTANTS, x=x, sin=np.sin, cos=np.cos, log=np.log, abs=np.abs,
                     arcsinh=np.arcsinh)
        y = eval(self.numpy, {"__builtins__": {}}, space)
        # A formula without x is a number to NumPy; as an array it is that number filled in.
        return y if np.shape(y) == x.shape else np.full(x.shape, y)

    def run_numexpr(self, x, out):
        numexpr.evaluate(self.expr, local_dict=dict(CONSTANTS, x=x), out=out)

    def run_ours(self, x, out, threads):
        self.formula.eval(x, out=out, threads=threads)

    def run_vector(self, x, out, threads):
        self.vector.eval(x, out=out, threads=threads)


def read_cases():
    cases = []
    for line in (ROOT / "bench" / "formulas.tsv").read_text().splitlines():
        if line and not line.startswith("#"):
            ours, peer, _ = line.split("\t")
            cases.append(Case(len(cases) + 1, ours, peer))
    return cases


def check(case, x):
    want = case.run_numpy(x)
    scale = float(np.max(np.abs(want)))
    got = {"orvida": np.empty_like(x), "numexpr": np.empty_like(x)}
    case.run_ours(x, got["orvida"], None)
    case.run_numexpr(x, got["numexpr"])
    if case.vector is not None:
        got["orvida vector math"] = np.empty_like(x)
        case.run_vector(x, got["orvida vector math"], None)
    for engine, y in got.items():
        if not np.allclose(y, want, rtol=1e-12, atol=1e-12 * scale):
            k = int(np.argmax(np.abs(y - want)))
            sys.exit(f"formula {case.number} {case.ours!r}: {engine} gives {y[k]!r} at "
                     f"x = {x[k]!r}, NumPy {want[k]!r}")


# Between two runs: orvida's workers watch for the next call for 0.1 ms before they sleep,
# and must not take CPUs from the next engine's run (nor find the next call of their own).
PAUSE = 0.002


def interleaved(runs, repeats, pause=PAUSE):
    """The median time of each run, after one that warms the caches and the pages; the
    runs are taken in turn, so that what else the machine does meets each of them alike,
    each after a pause in which every thread of the run before has gone to sleep."""
    times = {name: [] for name in runs}
    for run in runs.values():
        run()
    for _ in range(repeats):
        for name, run in runs.items():
            time.sleep(pause)
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def numexpr_on(threads, case, x, out):
    def run():
        numexpr.set_num_threads(threads)
        case.run_numexpr(x, out)

    return run


def measure(cases, sizes, repeats, thread_counts):
    """ns per x of each engine, and at the largest size the seconds of orvida over each
    thread count. "all cores" is a thread for each logical CPU."""
    results = {}
    for n in sizes:
        x = np.linspace(0.1, 2.019, n)
        out = np.empty_like(x)
        for case in cases:
            check(case, x[:: max(n // 20000, 1)])
            runs = {
                "orvida 1": lambda: case.run_ours(x, out, 1),
                "numexpr 1": numexpr_on(1, case, x, out),
                "numpy": lambda: case.run_numpy(x),
                "orvida all": lambda: case.run_ours(x, out, CORES),
                "numexpr all": numexpr_on(CORES, case, x, out),
            }
            if case.vector is not None:
                runs["vector 1"] = lambda: case.run_vector(x, out, 1)
            row = interleaved(runs, repeats)
            results[(n, case.number)] = {k: v / n * 1e9 for k, v in row.items()}
            if n == max(sizes):
                results[(n, case.number)]["threads"] = interleaved(
                    {k: (lambda k=k: case.run_ours(x, out, k)) for k in thread_counts}, repeats
                )
            print(f"  {n:>9} #{case.number:<2} {case.ours:<45} "
                  + " ".join(f"{k} {v:7.2f}" for k, v in results[(n, case.number)].items()
                             if k != "threads"), file=sys.stderr)
    return results


def thresholds(case, repeats):
    """Where threads start to pay: ns per x of one thread, the automatic count and all
    cores, over growing arrays."""
    rows = []
    for n in (1_000, 4_000, 16_000, 64_000, 256_000, 1_000_000):
        x = np.linspace(0.1, 2.019, n)
        out = np.empty_like(x)
        reps = max(repeats, int(2e6 // n))
        t = interleaved({k: (lambda k=k: case.run_ours(x, out, k)) for k in (1, None, CORES)},
                        reps)
        rows.append((n, t[1] / n * 1e9, t[None] / n * 1e9, t[CORES] / n * 1e9))
    return rows


def costs(repeats):
    """What one call costs besides its x: the package's call, and the threads the front
    starts for each call (a 15-way split of 15 * 256 x does little else)."""
    f = orvida.Formula("x+1.1")
    one = np.array([1.0])
    small = np.linspace(0.1, 2.019, 256 * CORES)
    out = np.empty_like(small)
    reps = max(repeats, 2000)
    # Apart: a run of thread starts slows the calls that follow it.
    t = interleaved(
        {
            "call": lambda: f(1.0),
            "eval one": lambda: f.eval(one, threads=1),
            "eval one auto": lambda: f.eval(one),
        },
        reps,
        pause=0.0,  # no threads: the calls as a loop makes them
    )
    t.update(interleaved(
        {
            "split 1": lambda: f.eval(small, out=out, threads=1),
            "split all": lambda: f.eval(small, out=out, threads=CORES),
        },
        max(repeats, 200),
    ))
    return t


def ceiling(n, repeats):
    """What the machine itself gives threads: NumPy's own loops (which release the GIL)
    over a hand-made split of n x into one slice per Python thread, for a memory-bound
    `x+1.1` and a compute-bound `sin(x)`; the speed-up of CORES threads over one."""
    from concurrent.futures import ThreadPoolExecutor

    x = np.linspace(0.1, 2.019, n)
    out = np.empty_like(x)
    gains = {}
    with ThreadPoolExecutor(CORES) as pool:
        for name, loop in (("add", lambda a, o: np.add(a, 1.1, out=o)),
                           ("sin", lambda a, o: np.sin(a, out=o))):
            def split(k, loop=loop):
                cuts = [n * j // k for j in range(k + 1)]
                list(pool.map(lambda j: loop(x[cuts[j]:cuts[j + 1]], out[cuts[j]:cuts[j + 1]]),
                              range(k)))
            t = interleaved({1: lambda: split(1), CORES: lambda: split(CORES)}, repeats)
            gains[name] = t[1] / t[CORES]
    return gains


def checked_steps(case):
    """Whether the structure has steps that the evaluator checks: a function other than
    |u|, a power that is not multiplied out, or a division by anything but a number."""
    return any(
        r.of not in ("std", "amount") or r.op == "POW" or (r.op == "DIV" and (r.xf or r.zf))
        for r in case.formula.records()
    )


def sized(n):
    """10**6 as 1e6."""
    return f"{n:.0e}".replace("e+0", "e")


def fmt(v):
    return f"{v:.3g}" if v < 100 else f"{v:.0f}"


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def report(cases, sizes, results, thread_counts, threshold_case, threshold_rows, cost, roof):
    out = []
    add = out.append
    big = max(sizes)
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    # The results file itself may have changed: bench/run.sh writes it first.
    dirty = subprocess.run(
        ["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=no", "--", ".",
         ":!bench/RESULTS.md"],
        capture_output=True, text=True).stdout.strip()
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    add("## The Python package `orvida`")
    add("")
    add("One run of `bench/python/run.sh --write-results`: `Formula.eval` against numexpr "
        "and NumPy on the formulas of `bench/formulas.tsv`, x from 0.1 to 2.019, ns per x "
        f"(medians, the engines taken in turn; below 1 in a ratio, orvida is faster). All "
        f"cores is {CORES} threads for orvida and numexpr; NumPy has one.")
    add("")
    add(f"Machine: {cpu}, {CORES} logical CPUs; Python {platform.python_version()}, NumPy "
        f"{np.__version__}, numexpr {numexpr.__version__} ({numexpr.ncores} cores seen"
        f"{', VML' if numexpr.use_vml else ', no VML'}); Release build of commit {commit}"
        f"{' with uncommitted changes' if dirty else ''}; {datetime.date.today()}")
    add("")
    all_cores = []
    one_numexpr = []
    one_numpy = []
    for n in sizes:
        add(f"### {sized(n)} x")
        add("")
        add("| # | formula | orvida, 1 thread | numexpr, 1 thread | NumPy | orvida, all cores | "
            "numexpr, all cores | 1 thread: / numexpr | 1 thread: / NumPy | all cores: / numexpr "
            "| vector math, 1 thread | vector math: / numexpr |")
        add("|--:|:--|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
        ratios = ([], [], [])
        for case in cases:
            r = results[(n, case.number)]
            q = (r["orvida 1"] / r["numexpr 1"], r["orvida 1"] / r["numpy"],
                 r["orvida all"] / r["numexpr all"])
            for list_, v in zip(ratios, q):
                list_.append(v)
            one_numexpr.append((q[0], n, case))
            one_numpy.append((q[1], n, case))
            all_cores.append((q[2], n, case))
            formula = case.ours.replace("|", "\\|")
            vector = r.get("vector 1")
            vector_cells = (f"{fmt(vector)} | {vector / r['numexpr 1']:.2f}" if vector
                            else "n/a | n/a")
            add(f"| {case.number} | `{formula}` | {fmt(r['orvida 1'])} | {fmt(r['numexpr 1'])} | "
                f"{fmt(r['numpy'])} | {fmt(r['orvida all'])} | {fmt(r['numexpr all'])} | "
                f"{q[0]:.2f} | {q[1]:.2f} | {q[2]:.2f} | {vector_cells} |")
        g = [geomean(v) for v in ratios]
        means = {k: geomean([results[(n, c.number)][k] for c in cases])
                 for k in ("orvida 1", "numexpr 1", "numpy", "orvida all", "numexpr all")}
        vectors = [results[(n, c.number)].get("vector 1") for c in cases]
        vector_mean = (f"{fmt(geomean(vectors))} | "
                       f"{geomean([v / results[(n, c.number)]['numexpr 1'] for v, c in zip(vectors, cases)]):.2f}"
                       if all(vectors) else "n/a | n/a")
        add(f"| | geometric mean | {fmt(means['orvida 1'])} | {fmt(means['numexpr 1'])} | "
            f"{fmt(means['numpy'])} | {fmt(means['orvida all'])} | {fmt(means['numexpr all'])} | "
            f"{g[0]:.2f} | {g[1]:.2f} | {g[2]:.2f} | {vector_mean} |")
        add("")

    add(f"### Threads at {sized(big)} x: speed-up over one thread, and its share of linear")
    add("")
    add("| # | formula | " + " | ".join(f"{k}" for k in thread_counts) + " |")
    add("|--:|:--|" + "--:|" * len(thread_counts))
    shares = {k: [] for k in thread_counts}
    for case in cases:
        t = results[(big, case.number)]["threads"]
        cells = []
        for k in thread_counts:
            speedup = t[1] / t[k]
            shares[k].append(speedup / k)
            cells.append(f"{speedup:.1f} ({speedup / k:.0%})")
        formula = case.ours.replace("|", "\\|")
        add(f"| {case.number} | `{formula}` | " + " | ".join(cells) + " |")
    add("| | geometric mean | " + " | ".join(f"{geomean(shares[k]):.0%}" for k in thread_counts)
        + " |")
    add("")

    add(f"### Where threads pay: formula {threshold_case.number} `{threshold_case.ours}`, ns per x")
    add("")
    add(f"| x | 1 thread | `threads=None` | {CORES} threads |")
    add("|--:|--:|--:|--:|")
    for n, one, auto, every in threshold_rows:
        add(f"| {n} | {fmt(one)} | {fmt(auto)} | {fmt(every)} |")
    add("")

    def verdict(pairs, what):
        missed = [(q, n, c) for q, n, c in pairs if q >= 1]
        if not missed:
            most = max(q for q, _, _ in pairs)
            return f"- {what}: met on every formula at both sizes (at most {most:.2f})."
        names = ", ".join(sorted({f"{c.number}" for _, _, c in missed}, key=int))
        return (f"- {what}: missed on {len(missed)} of {len(pairs)} (formula, size) pairs, "
                f"formulas {names} (worst {max(q for q, _, _ in missed):.2f}).")

    add("Targets:")
    add("")
    add(verdict(one_numexpr, "one thread faster than numexpr on one thread"))
    add(verdict(one_numpy, "one thread faster than NumPy"))
    add(verdict(all_cores, "all cores faster than numexpr on all cores"))
    worst = {k: min(shares[k]) for k in thread_counts}
    low = [k for k in thread_counts if geomean(shares[k]) < 0.7]
    add(f"- scaling at {sized(big)} x at least 70 % of linear up to {CORES} threads: "
        + ("met in the geometric mean at every count" if not low else
           "missed in the geometric mean at " + ", ".join(map(str, low)) + " threads")
        + f"; the lowest formula at {CORES}: {worst[CORES]:.0%}.")

    add("")
    add("What the misses come from (measured in the same run):")
    add("")
    missed_one = sorted({c.number for q, _, c in one_numexpr + one_numpy if q >= 1})
    checked = [k for k in missed_one if checked_steps(cases[k - 1])]
    plain = [k for k in missed_one if k not in checked]
    worst_plain = max((q for q, _, c in one_numexpr + one_numpy if c.number in plain),
                      default=0)
    add(f"- One thread: of the formulas that miss, {', '.join(map(str, checked)) or 'none'} "
        "have steps that the evaluator checks (a function other than |u|, a power that is "
        "not multiplied out, a division by x). Their time is mostly that of the C library's "
        "calls they need (pow, log, log1p, sin), which NumPy's and numexpr's loops make as "
        "well; around the calls the evaluator adds its tests, flags and rows (the C++ "
        "benchmark's batch table above compares the handle with a hand-written C++ loop on "
        "each), and `ln(x)+arsinh(x)-arcoth(x+2)` computes arsinh and arcoth by log1p to "
        "within 1.7 ulp, dearer than the C library's asinh and atanh that the peers call; "
        + (f"the others ({', '.join(map(str, plain))}) are a few additions and "
           f"multiplications, at most {worst_plain:.2f} of the peer's time."
           if plain else "none of the others misses."))
    split = (cost["split all"] - cost["split 1"]) * 1e6
    cheapest = results[(min(sizes), 1)]["orvida all"] * min(sizes) / 1e3
    add(f"- Threads: the C++ front hands the parts of a call to its pool of threads: {CORES} "
        f"threads over {256 * CORES} x take {cost['split all'] * 1e6:.0f} µs against "
        f"{cost['split 1'] * 1e6:.0f} µs on one, {split:.0f} µs for handing out and waking "
        f"the workers. At {sized(min(sizes))} x, where all cores "
        f"take {cheapest:.0f} µs for `x+1.1`, that is {min(split / cheapest, 1):.0%} of it.")
    r1 = results[(big, 1)]
    by_kind = {True: [], False: []}
    for case in cases:
        t = results[(big, case.number)]["threads"]
        by_kind[checked_steps(case)].append(t[1] / t[CORES])
    add(f"- Memory: `x+1.1` on all cores at {sized(big)} x moves "
        f"{16 / r1['orvida all']:.0f} GB/s, numexpr {16 / r1['numexpr all']:.0f} GB/s. The "
        f"formulas without checked steps gain {geomean(by_kind[False]):.1f} times over one "
        f"thread at {CORES} (geometric mean), those with them {geomean(by_kind[True]):.1f}. "
        f"NumPy's own loops, split by hand into one slice per Python thread, gain "
        f"{roof['add']:.1f} times on {CORES} threads for `x+1.1` and {roof['sin']:.1f} for "
        f"`sin(x)`: what the machine gives threads for work bound by memory and by "
        f"computation.")
    add(f"- One call: `f(x)` takes {cost['call'] * 1e9:.0f} ns, `f.eval` of one x "
        f"{cost['eval one'] * 1e6:.1f} µs with `threads=1` and "
        f"{cost['eval one auto'] * 1e6:.1f} µs with `threads=None`.")
    return "\n".join(out) + "\n"


def write(path, section):
    text = path.read_text() if path.exists() else ""
    block = f"{START}\n{section}{END}\n"
    if START in text and END in text:
        head, rest = text.split(START, 1)
        tail = rest.split(END, 1)[1].lstrip("\n")
        text = head + block + ("\n" + tail if tail else "")
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + block
    path.write_text(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--write-results", nargs="?", const=str(ROOT / "bench" / "RESULTS.md"))
    parser.add_argument("--quick", action="store_true", help="smaller arrays, fewer repeats")
    args = parser.parse_args()
    cases = read_cases()
    sizes = (10**5, 10**6) if args.quick else (10**6, 10**7)
    repeats = 3 if args.quick else 7
    thread_counts = sorted({1, 2, 4, 8, CORES})
    # The small measurements first, before the large arrays have filled the process.
    cost = costs(repeats)
    threshold_case = cases[23]  # the README's formula
    threshold_rows = thresholds(threshold_case, repeats)
    results = measure(cases, sizes, repeats, thread_counts)
    roof = ceiling(max(sizes), repeats)
    section = report(cases, sizes, results, thread_counts, threshold_case, threshold_rows, cost,
                     roof)
    print(section)
    if args.write_results:
        write(pathlib.Path(args.write_results), section)


if __name__ == "__main__":
    main()
