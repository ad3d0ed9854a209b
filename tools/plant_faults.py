#!/usr/bin/env python3
"""Plants known faults in a source tree one at a time and counts how many the tests catch.

Each fault of tools/planted_faults.json names its layer, one or more candidate files (the first
that holds the text is used, so a fault survives a file's move), the exact original text (which
must occur once in that file), its replacement and what it breaks. For each fault the tool
writes the replacement, builds, runs the test suite, and puts the file back with
`git checkout -- FILE`. A fault whose text is in none of its files is "n/a" for that tree; a
fault that does not compile is "did not build"; otherwise it is "caught" when some test fails
and "survived" when all pass.

The tree must be clean and its build directory configured and built once beforehand:

  cmake -S DIR -B DIR/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLIVO_WERROR=ON
  cmake --build DIR/build -j 3

Run:

  tools/plant_faults.py --tree DIR --build DIR/build [--only LAYER] [--ids 1,2,5] [--jobs 3]
                        [--results FILE] [--faults FILE]

It prints one line per fault as it goes, then a table by layer and the list of survivors; with
--results it also writes every outcome as JSON. The tree is left as it was found.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

LAYERS = ["platform", "store", "catalog", "scan", "reports", "console", "shell", "commands"]
OUTCOMES = ["caught", "survived", "n/a", "did not build"]


def git(tree, *args):
    return subprocess.run(["git", "-C", tree, *args], capture_output=True, text=True, check=False)


def tree_is_clean(tree):
    return git(tree, "status", "--porcelain", "--untracked-files=no").stdout.strip() == ""


def find_target(tree, fault):
    """The first candidate file holding the original text exactly once, or None."""
    for rel in fault["files"]:
        path = os.path.join(tree, rel)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        count = text.count(fault["original"])
        if count == 1:
            return rel, text
        if count > 1:
            raise SystemExit(f"fault {fault['id']}: text occurs {count} times in {rel}")
    return None


def run(cmd, log, timeout):
    """Runs cmd with its output appended to log; returns its exit code (-1 when it timed out)."""
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(cmd) + "\n").encode())
        out.flush()
        start = out.tell()
        try:
            code = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, timeout=timeout, check=False).returncode
        except subprocess.TimeoutExpired:
            out.write(b"\n(timed out)\n")
            code = -1
    return code, start


def failed_tests(log, start):
    """The names of the tests ctest listed as failed in the output written to log from start."""
    with open(log, "rb") as f:
        f.seek(start)
        text = f.read().decode("utf-8", "replace")
    _, _, tail = text.partition("The following tests FAILED:")
    names = []
    for line in tail.splitlines():
        m = re.match(r"\s*\d+ - (\S+)", line)
        if m:
            names.append(m.group(1))
    return names


def try_fault(tree, build, fault, jobs, log):
    target = find_target(tree, fault)
    if target is None:
        return "n/a", "", []
    rel, text = target
    path = os.path.join(tree, rel)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(fault["original"], fault["replacement"], 1))
    try:
        if run(["cmake", "--build", build, "-j", str(jobs)], log, 1800)[0] != 0:
            return "did not build", rel, []
        code, start = run(["ctest", "--test-dir", build, "-j", str(jobs), "--stop-on-failure", "--timeout", "120"],
                          log, 3600)
        if code == 0:
            return "survived", rel, []
        return "caught", rel, failed_tests(log, start)
    finally:
        git(tree, "checkout", "--", rel)


def table(results):
    rows = ["| layer | planted | caught | survived | n/a | did not build |",
            "|---|---:|---:|---:|---:|---:|"]
    totals = dict.fromkeys(["planted", *OUTCOMES], 0)
    for layer in LAYERS:
        mine = [r for r in results if r["layer"] == layer]
        if not mine:
            continue
        counts = {o: sum(1 for r in mine if r["outcome"] == o) for o in OUTCOMES}
        counts["planted"] = len(mine)
        for k in totals:
            totals[k] += counts[k]
        rows.append(f"| {layer} | {counts['planted']} | " + " | ".join(str(counts[o]) for o in OUTCOMES) + " |")
    rows.append(f"| total | {totals['planted']} | " + " | ".join(str(totals[o]) for o in OUTCOMES) + " |")
    tried = totals["caught"] + totals["survived"]
    if tried:
        rows.append(f"\ncaught {totals['caught']} of {tried} that built and ran ({100 * totals['caught'] // tried}%)")
    return "\n".join(rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description="Plant faults one at a time and count those the tests catch.")
    p.add_argument("--tree", required=True, help="the source tree (a clean git worktree)")
    p.add_argument("--build", required=True, help="its configured and built build directory")
    p.add_argument("--only", choices=LAYERS, help="plant only the faults of this layer")
    p.add_argument("--ids", help="plant only these fault numbers, comma-separated")
    p.add_argument("--jobs", type=int, default=3, help="parallel jobs for the build and the tests")
    p.add_argument("--faults", default=os.path.join(here, "planted_faults.json"))
    p.add_argument("--results", help="write every outcome to this JSON file")
    p.add_argument("--log", help="build and test output (default: BUILD/plant_faults.log)")
    p.add_argument("--check", action="store_true", help="only report where each fault's text is found")
    a = p.parse_args()

    tree, build = os.path.abspath(a.tree), os.path.abspath(a.build)
    with open(a.faults, encoding="utf-8") as f:
        faults = json.load(f)
    for n, fault in enumerate(faults, 1):
        fault["id"] = n
    if a.only:
        faults = [x for x in faults if x["layer"] == a.only]
    if a.ids:
        wanted = {int(i) for i in a.ids.split(",")}
        faults = [x for x in faults if x["id"] in wanted]

    if a.check:
        for fault in faults:
            target = find_target(tree, fault)
            print(f"{fault['id']:3} {fault['layer']:9} {target[0] if target else 'n/a'}")
        return 0

    if not tree_is_clean(tree):
        raise SystemExit(f"{tree} has changes; plant faults only in a clean tree")
    log = a.log or os.path.join(build, "plant_faults.log")
    open(log, "w").close()

    results = []
    started = time.monotonic()
    for fault in faults:
        t0 = time.monotonic()
        outcome, rel, by = try_fault(tree, build, fault, a.jobs, log)
        results.append({"id": fault["id"], "layer": fault["layer"], "file": rel or fault["files"][0],
                        "breaks": fault["breaks"], "outcome": outcome, "failed": by})
        caught_by = f"  [{by[0]}{' ...' if len(by) > 1 else ''}]" if by else ""
        print(f"{fault['id']:3} {fault['layer']:9} {outcome:14} {time.monotonic() - t0:6.0f}s  {rel or fault['files'][0]}: "
              f"{fault['breaks']}{caught_by}", flush=True)
        if a.results:
            with open(a.results, "w", encoding="utf-8") as f:
                json.dump(results, f, indent=1)

    # Put the build back in step with the unchanged sources.
    run(["cmake", "--build", build, "-j", str(a.jobs)], log, 1800)
    print()
    print(table(results))
    survivors = [r for r in results if r["outcome"] == "survived"]
    if survivors:
        print("\nsurvivors:")
        for r in survivors:
            print(f"  {r['id']:3} {r['layer']:9} {r['file']}: {r['breaks']}")
    print(f"\n{time.monotonic() - started:.0f}s in all")
    if not tree_is_clean(tree):
        print(f"warning: {tree} is not clean", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
