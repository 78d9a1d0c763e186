#!/usr/bin/env python3
"""Choice menus in the real engine's replays: how many were on screen while the detector ran, and
which reports show one (a crop holding at least half of a choice button), with their verdicts.

Usage: bench/menu_reports.py RESULTS_DIR  (the quality_real*.json files of bench/run.sh; each
names its recording, whose NAME.frames.jsonl from tools/renpy_frames has the buttons)
"""
import json
import pathlib
import sys


def overlap(a, b):
    """Area that rectangles [x, y, w, h] share."""
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return max(0, w) * max(0, h)


def menus(frames_file):
    """Each frame's choice buttons, by frame index."""
    buttons = []
    with open(frames_file) as f:
        for line in f:
            objects = json.loads(line)["objects"]
            buttons.append([o["box"] for o in objects if o["class"] == "choice"])
    return buttons


def session(result):
    video = pathlib.Path(result["description"].removeprefix("recording "))
    base = video.with_suffix("")
    header = json.loads(open(f"{base}.truth.jsonl").readline())
    fps = header["fps"]
    buttons = menus(f"{base}.frames.jsonl")
    start = result["start_scene_t"]
    stop = start + result["seconds"]
    shown, on = 0, False
    for i in range(int(start * fps), int(stop * fps)):
        has = bool(buttons[i % len(buttons)])
        shown += has and not on
        on = has
    reports = []
    for r in result["reports"]:
        if "crop" not in r or "frame_scene_t" not in r:
            continue
        frame = buttons[int(r["frame_scene_t"] * fps) % len(buttons)]
        if any(overlap(r["crop"], b) * 2 >= b[2] * b[3] for b in frame):
            reports.append(r["verdict"])
    return shown, reports


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "bench/results")
    total_shown, total_reports = 0, []
    print(f"{'session':<28} {'menus':>5} {'menu reports':>12}  verdicts")
    for path in sorted(folder.glob("quality_real*.json")):
        for result in json.loads(path.read_text())["sessions"]:
            shown, reports = session(result)
            total_shown += shown
            total_reports += reports
            print(f"{path.stem:<28} {shown:>5} {len(reports):>12}  {', '.join(reports)}")
    print(f"{'all':<28} {total_shown:>5} {len(total_reports):>12}")


if __name__ == "__main__":
    main()
