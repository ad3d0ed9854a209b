#!/usr/bin/env python3
"""Sums gcovr's per-file line coverage (its --json-summary output) per layer folder of src/
(main.cpp and program.cpp as "(src)", the test doubles of platform/testing on a line of their own)."""
import json
import sys


def main(summary_path):
    with open(summary_path) as f:
        files = json.load(f)["files"]
    layers = {}
    for entry in files:
        parts = entry["filename"].split("/")
        layer = parts[1] if len(parts) > 2 else "(src)"
        if layer == "platform" and len(parts) > 3:
            layer = "platform/" + parts[2]  # the test doubles apart from the program's code
        total, covered = layers.get(layer, (0, 0))
        layers[layer] = (total + entry["line_total"], covered + entry["line_covered"])
    print(f"{'layer':<17} {'lines':>7} {'covered':>8} {'cover':>6}")
    all_total = all_covered = 0
    for layer in sorted(layers):
        total, covered = layers[layer]
        all_total += total
        all_covered += covered
        print(f"{layer:<17} {total:>7} {covered:>8} {100.0 * covered / max(total, 1):>5.1f}%")
    print(f"{'total':<17} {all_total:>7} {all_covered:>8} {100.0 * all_covered / max(all_total, 1):>5.1f}%")


if __name__ == "__main__":
    main(sys.argv[1])
