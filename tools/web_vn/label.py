#!/usr/bin/python3
"""Turns a recorded web-engine session (record.mjs's NAME.mkv and NAME.report.jsonl) into what
the Ren'Py sessions give (tools/renpy_frames/label.py): NAME.avi for the stand-in to replay,
NAME.truth.jsonl (its text panels), NAME.frames.jsonl (every frame's objects) and, with
--dataset DIR, labelled stills in the YOLO layout.

The page reports, at the animation frame that changed them, its boxes and each text's glyphs as
far as they are drawn, so how far a line is typed comes from the report. Each report is moved to
the first captured frame at or after it whose picture changed (the capture is lossless, so an
unchanged picture is exactly the same); a report with no such frame close after it leaves the
frames just after it uncertain, and so are the frames without a box close to one fading in or
out.
"""

import bisect
import json
import os

import cv2
import numpy as np

from renpy_frames import load  # noqa: E402

_renpy_label = load("label")
BLANK, BLANK_SPREAD, CLASSES = _renpy_label.BLANK, _renpy_label.BLANK_SPREAD, _renpy_label.CLASSES
clip, contains, frame_times, name_lines, read_frames = (_renpy_label.clip, _renpy_label.contains,
                                                        _renpy_label.frame_times, _renpy_label.name_lines,
                                                        _renpy_label.read_frames)
write_still, write_truth = _renpy_label.write_still, _renpy_label.write_truth

# seconds after a report within which the picture shows it
SHOW_LAG = 0.25
# seconds over which a box fades in or out; the page counts it as on screen from half opacity, so
# a frame without a box this close to one appearing or leaving may still show it, faint
FADE = 0.4


def picture_changes(video):
    """Per frame: how many pixels differ from the frame before (all of them for the first), and
    whether the frame is blank (one flat colour: the browser's page not drawn yet)."""
    changed, blank, prev = [], [], None
    for frame in read_frames(video):
        grey = cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY)
        changed.append(grey.size if prev is None else int(np.count_nonzero(cv2.absdiff(grey, prev))))
        blank.append(int(grey.max()) - int(grey.min()) <= BLANK_SPREAD)
        prev = grey
    return changed, blank


def aligned_frames(walls, pts, changed):
    """Each report's frame: the first changed frame at or after it (never before the previous
    report's), and whether one was found within SHOW_LAG."""
    out, floor = [], 0
    for w in walls:
        i = max(floor, bisect.bisect_left(pts, w))
        while i < len(pts) and pts[i] <= w + SHOW_LAG and not changed[i]:
            i += 1
        found = i < len(pts) and pts[i] <= w + SHOW_LAG
        if not found:
            i = min(len(pts) - 1, max(floor, bisect.bisect_left(pts, w)))
        out.append((i, found))
        floor = i
    return out


def near_a_change(changes, t, within=FADE):
    """Whether time `t` lies within `within` seconds of one of the sorted times `changes`."""
    k = bisect.bisect_left(changes, t - within)
    return k < len(changes) and changes[k] <= t + within


def drawn_lines(text):
    """The text's drawn lines, [x, y, w, h] each: from the first glyph to the right edge of the
    last inked one."""
    out = []
    for line in text["lines"]:
        inked = [g for g in line["glyphs"] if g[2] not in BLANK]
        if inked:
            x0 = line["glyphs"][0][0]
            out.append([x0, line["y0"], max(g[1] for g in inked) - x0, line["y1"] - line["y0"]])
    return out


class State:
    """One reported screen: its boxes, and for each text panel the texts inside it and the lines of
    the speaker's name on a plate beside it."""

    def __init__(self, objects):
        self.boxes = [o for o in objects if o["kind"] == "box"]
        texts = [o for o in objects if o["kind"] == "text"]
        plates = [o for o in self.boxes if o["role"] == "namebox" and o.get("lines")]
        self.panels = []
        for box in self.boxes:
            if box["role"] not in ("dialogue", "ui-desc"):
                continue
            inside = [t for t in texts if t["role"] == box["role"] and contains(box["rect"], t["rect"])
                      and t["text"].strip()]
            key = (box["role"], tuple(round(v) for v in box["rect"]), tuple(t["text"] for t in inside))
            lines = [l for t in inside for l in drawn_lines(t)]
            complete = bool(inside) and all(t["complete"] for t in inside)
            names = name_lines(box["rect"], plates) if box["role"] == "dialogue" else []
            self.panels.append({"key": key, "box": box["rect"], "lines": lines, "names": names,
                                "complete": complete})


def label(prefix, fps, dataset=None, every=3, jpeg_quality=92):
    video = prefix + ".mkv"
    reports = [json.loads(l) for l in open(prefix + ".report.jsonl")]
    states = [State(r["objects"]) for r in reports]
    pts = frame_times(video)
    t0 = pts[0]
    changed, blank = picture_changes(video)
    aligned = aligned_frames([r["wall"] for r in reports], pts, changed)
    first_frames = [i for i, _ in aligned]
    lags = [pts[i] - r["wall"] for (i, found), r in zip(aligned, reports) if found]

    # when a box appears or leaves (the captured time of the first frame that shows it so)
    boxed = [bool(st.panels) for st in states]
    box_changes = sorted(pts[first_frames[k]] for k in range(1, len(states)) if boxed[k] != boxed[k - 1])

    def shown_state(i):
        return -1 if blank[i] else bisect.bisect_right(first_frames, i) - 1

    size = None
    count = int((pts[-1] - t0) * fps) + 1
    writer = None
    if dataset:
        os.makedirs(os.path.join(dataset, "images"), exist_ok=True)
        os.makedirs(os.path.join(dataset, "labels"), exist_ok=True)
    panels, latest = [], {}  # truth panels in the order shown; the latest of each key
    name = os.path.basename(prefix)
    reader = read_frames(video)
    current, frame = 0, next(reader)
    size = (frame.shape[1], frame.shape[0])
    writer = cv2.VideoWriter(prefix + ".avi", cv2.VideoWriter_fourcc(*"MJPG"), fps, size)
    with open(prefix + ".frames.jsonl", "w") as frames_out:
        for j in range(count):
            t = j / fps
            i = max(0, bisect.bisect_right(pts, t0 + t) - 1)
            while current < i:
                frame, current = next(reader), current + 1
            writer.write(frame)
            s = shown_state(i)
            # a report that changed nothing visible leaves only the frames just after it in doubt
            sure = s >= 0 and (aligned[s][1] or pts[i] > reports[s]["wall"] + SHOW_LAG)
            sure = sure and (boxed[s] or not near_a_change(box_changes, pts[i]))
            objects = []
            if s >= 0:
                state = states[s]
                for panel in state.panels:
                    box = clip(panel["box"], size)
                    if box is None:
                        continue
                    objects.append({"class": panel["key"][0], "box": box})
                    objects += [{"class": "line", "box": l} for l in panel["lines"]]
                    objects += [{"class": "name", "box": l} for l in panel["names"]]
                    # a box that comes back with the same text is a new panel
                    truth = latest.get(panel["key"])
                    if truth is None or truth["last_seen"] < t - 1.5 / fps:
                        truth = {"panel": len(panels), "class": panel["key"][0], "shown_at": t, "box": box,
                                 "lines": [], "complete_at": None, "left_at": None, "last_seen": t}
                        panels.append(truth)
                        latest[panel["key"]] = truth
                    truth["last_seen"] = t
                    if panel["complete"] and truth["complete_at"] is None and sure:
                        truth["complete_at"] = t
                        truth["lines"] = panel["lines"] + panel["names"]
                for other in state.boxes:
                    if other["role"] not in CLASSES:
                        objects.append({"class": other["role"], "box": other["rect"]})
            frames_out.write(json.dumps({"frame": j, "t": round(t, 4), "certain": bool(sure),
                                         "objects": objects}) + "\n")
            if dataset and sure and j % every == 0:
                write_still(dataset, f"{name}_{j:05d}", frame, objects, jpeg_quality)
    writer.release()
    write_truth(prefix, size, fps, count, panels,
                show_lag_median_s=round(float(np.median(lags)), 4) if lags else None,
                reports_unshown=sum(1 for _, found in aligned if not found))
    return count, len(panels)


if __name__ == "__main__":
    _renpy_label.main(label, __doc__, "record.mjs", fps=30)
