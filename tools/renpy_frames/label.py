#!/usr/bin/python3
"""Turns a recorded session (record.py's NAME.mkv and NAME.report.jsonl) into:

- NAME.avi: the session as an MJPG video at a constant frame rate, for the stand-in to replay;
- NAME.truth.jsonl: its text panels (video pixels, video seconds), the stand-in's truth track;
  a dialogue panel's lines end with its speaker's name when the name lies beside the box, not in it;
- NAME.frames.jsonl: every frame's labelled objects, and whether its labels are certain;
- with --dataset DIR: labelled stills in the YOLO layout (DIR/images, DIR/labels), a dialogue box
  labelled together with the name plate beside it.

Where things are comes from the engine's report. How far a text line is typed in a frame is
read off the pictures: a glyph counts as typed when its cell shows what it shows once the whole
text is there (the capture is lossless, so a typed glyph matches exactly).
"""

import argparse
import bisect
import json
import os
import subprocess

import cv2
import numpy as np

CLASSES = {"dialogue": 0, "ui-desc": 1, "line": 2}
BLANK = {" ", "\u3000", "\u00a0"}
# The engine reports a change when its periodic callback next runs, which can be up to a few
# tenths of a second after the frame that shows it (it is busy while a new statement starts). Each
# reported change is moved back to the frame within this many seconds before it that changed the
# picture most.
REPORT_LAG = 0.5
# frames this close (seconds) to a change may still show either side of it
UNCERTAIN = 0.05
# grey levels between the darkest and lightest pixel of a frame that shows nothing
BLANK_SPREAD = 2


def frame_times(video):
    out = subprocess.check_output(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                   "packet=pts_time", "-of", "csv=p=0", video])
    return sorted(float(x) for x in out.split())


def picture_changes(video):
    """How much each frame differs from the one before (mean absolute difference of small grey
    copies; 0 for the first), and whether each frame is blank (one flat colour: the engine's
    window not open yet, or closed at the end)."""
    changes, blank, prev = [], [], None
    for frame in read_frames(video):
        small = cv2.resize(cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY), (320, 180), interpolation=cv2.INTER_AREA)
        changes.append(0.0 if prev is None else float(np.abs(small.astype(np.int16) - prev).mean()))
        blank.append(int(small.max()) - int(small.min()) <= BLANK_SPREAD)
        prev = small.astype(np.int16)
    return changes, blank


def aligned_walls(walls, pts, changes):
    """Each reported change moved to the frame that shows it: the biggest change of the picture
    within REPORT_LAG before the report (kept in order, never after the report)."""
    out, floor = [], -1
    for w in walls:
        lo = max(floor + 1, bisect.bisect_left(pts, w - REPORT_LAG))
        hi = bisect.bisect_right(pts, w + 0.02)
        if lo >= hi:
            out.append(w)
            continue
        best = max(range(lo, hi), key=lambda i: changes[i])
        out.append(pts[best] if changes[best] > 0.5 else w)
        floor = best
    return out


def read_frames(video):
    cap = cv2.VideoCapture(video)
    while True:
        ok, img = cap.read()
        if not ok:
            return
        yield img


class State:
    """One reported screen state: its boxes, and the texts inside each box."""

    def __init__(self, wall, objects):
        self.wall = wall
        self.boxes = [o for o in objects if o["kind"] == "box"]
        self.texts = [o for o in objects if o["kind"] == "text" and o["role"] in ("dialogue", "ui-desc")]
        self.panels = []
        for box in self.boxes:
            if box["role"] not in ("dialogue", "ui-desc"):
                continue
            inside = [t for t in self.texts if t["role"] == box["role"] and contains(box["rect"], t["rect"])]
            key = (box["role"], tuple(box["rect"]), tuple("".join(g[2] for l in t["lines"] for g in l["glyphs"])
                                                          for t in inside))
            names = [o for o in objects if o["kind"] == "text" and o["role"] == "namebox"]
            self.panels.append({"key": key, "box": box, "texts": inside, "full": complete_lines(inside),
                                "names": name_lines(box["rect"], names) if box["role"] == "dialogue" else []})


def name_lines(box, names):
    """The lines of a speaker's name that lies outside the box but beside it (above or below it,
    within a line's height, across its width): text of the report, which its crop must hold."""
    out = []
    for line in complete_lines(names):
        x, y, w, h = line
        bx, by, bw, bh = box
        beside = x < bx + bw and x + w > bx and y + h > by - h and y < by + bh + h
        if beside and not contains(box, line, slack=0):
            out.append(line)
    return out


def complete_lines(texts):
    """Each line of `texts` once fully typed: [x, y, w, h], from its first glyph to the right
    edge of its last inked one."""
    out = []
    for t in texts:
        for l in t["lines"]:
            inked = [g for g in l["glyphs"] if g[2] not in BLANK]
            if inked:
                x0 = l["glyphs"][0][0]
                out.append([x0, l["y0"], max(g[1] for g in inked) - x0, l["y1"] - l["y0"]])
    return out


def contains(outer, inner, slack=4):
    ox, oy, ow, oh = outer
    ix, iy, iw, ih = inner
    return ix >= ox - slack and iy >= oy - slack and ix + iw <= ox + ow + slack and iy + ih <= oy + oh + slack


def typed_lines(frame, ref, text):
    """The text's lines as far as `frame` shows them typed: [x, y, w, h] each."""
    out = []
    h, w = frame.shape[:2]
    for line in text["lines"]:
        y0, y1 = max(0, int(line["y0"])), min(h, int(np.ceil(line["y1"])))
        if y1 <= y0:
            continue
        changed = np.abs(frame[y0:y1].astype(np.int16) - ref[y0:y1].astype(np.int16)).max(axis=2) > 24
        columns = np.concatenate(([0], np.cumsum(changed.sum(axis=0))))
        right = None
        for x0, x1, ch, _ in line["glyphs"]:
            a, b = max(0, int(x0)), min(w, int(np.ceil(x1)))
            if ch in BLANK or b <= a:
                continue
            if columns[b] - columns[a] < 0.02 * (b - a) * (y1 - y0):
                right = x1
        if right is not None:
            x0 = line["glyphs"][0][0]
            out.append([x0, line["y0"], right - x0, line["y1"] - line["y0"]])
    return out


def clip(rect, size):
    x, y, w, h = rect
    x0, y0 = max(0.0, x), max(0.0, y)
    x1, y1 = min(size[0], x + w), min(size[1], y + h)
    return None if x1 - x0 < 2 or y1 - y0 < 2 else [x0, y0, x1 - x0, y1 - y0]


def plate_beside(box, plate):
    """Whether a name plate belongs to a text box: across its width, and above, straddling or below
    it no further off than the plate's own height."""
    bx, by, bw, bh = box
    px, py, pw, ph = plate
    return px < bx + bw and px + pw > bx and py + ph > by - ph and py < by + bh + ph


def still_objects(objects, size):
    """The labelled objects of a still: each dialogue box grown to hold the name plate beside it,
    since a report of the box must show the speaker's name whole. The plate itself, its name's
    text, choice buttons and the quick menu are not labelled."""
    plates = [o["box"] for o in objects if o["class"] == "namebox"]
    out = []
    for o in objects:
        if o["class"] not in CLASSES:
            continue
        box = o["box"]
        if o["class"] == "dialogue":
            for p in plates:
                if plate_beside(box, p):
                    x0, y0 = min(box[0], p[0]), min(box[1], p[1])
                    x1, y1 = max(box[0] + box[2], p[0] + p[2]), max(box[1] + box[3], p[1] + p[3])
                    box = clip([x0, y0, x1 - x0, y1 - y0], size)
        out.append({"class": o["class"], "box": box})
    return out


def still_labels(objects, size):
    """The YOLO label lines (class, centre and size, normalised) of a still's objects."""
    out = []
    for o in still_objects(objects, size):
        x, y, w, h = o["box"]
        out.append(f"{CLASSES[o['class']]} {(x + w / 2) / size[0]:.6f} {(y + h / 2) / size[1]:.6f} "
                   f"{w / size[0]:.6f} {h / size[1]:.6f}\n")
    return out


def write_still(dataset, stem, frame, objects, jpeg_quality):
    """One labelled still in the YOLO layout: DATASET/images/STEM.jpg and DATASET/labels/STEM.txt."""
    size = (frame.shape[1], frame.shape[0])
    cv2.imwrite(os.path.join(dataset, "images", stem + ".jpg"), frame, [cv2.IMWRITE_JPEG_QUALITY, jpeg_quality])
    with open(os.path.join(dataset, "labels", stem + ".txt"), "w") as f:
        f.writelines(still_labels(objects, size))


def write_truth(prefix, size, fps, count, panels, **header):
    """PREFIX.truth.jsonl: a header line, then each panel, leaving one frame after it was last seen
    and without complete_at when it never completed."""
    with open(prefix + ".truth.jsonl", "w") as f:
        f.write(json.dumps({"video": os.path.basename(prefix) + ".avi", "size": list(size), "fps": fps,
                            "frames": count, **header}) + "\n")
        for p in panels:
            p["left_at"] = round(p.pop("last_seen") + 1 / fps, 4)
            if p["complete_at"] is None:
                p.pop("complete_at")
            p["box"] = [round(v, 1) for v in p["box"]]
            p["lines"] = [[round(v, 1) for v in l] for l in p["lines"]]
            f.write(json.dumps(p) + "\n")


def label(prefix, fps, dataset=None, every=3, jpeg_quality=92):
    video = prefix + ".mkv"
    states = [State(d["wall"], d["objects"]) for d in map(json.loads, open(prefix + ".report.jsonl"))]
    pts = frame_times(video)
    t0 = pts[0]
    changes, blank = picture_changes(video)
    walls = aligned_walls([s.wall for s in states], pts, changes)

    def state_index(p):
        return bisect.bisect_right(walls, p) - 1

    # A blank frame shows no state: the last reported state stays in force after the engine has
    # closed its window, and taking the closed window for that state's text as complete would put
    # the last panel's completion at the end of the recording.
    def shown_state(i):
        return -1 if blank[i] else state_index(pts[i])

    # the last certain frame of each state is its reference: the text as complete as it gets
    certain = [all(abs(p - w) >= UNCERTAIN for w in walls[max(0, state_index(p) - 1):state_index(p) + 2])
               for p in pts]
    reference = {}
    for i in range(len(pts)):
        if certain[i] and shown_state(i) >= 0:
            reference[shown_state(i)] = i

    # only the reference frames are kept; the others are streamed
    wanted = set(reference.values())
    kept = {i: f for i, f in enumerate(read_frames(video)) if i in wanted}
    reader = read_frames(video)
    first = next(reader)
    size = (first.shape[1], first.shape[0])
    current, frame = 0, first

    # every output frame: the capture shown at its time
    count = int((pts[-1] - t0) * fps) + 1
    writer = cv2.VideoWriter(prefix + ".avi", cv2.VideoWriter_fourcc(*"MJPG"), fps, size)
    if dataset:
        os.makedirs(os.path.join(dataset, "images"), exist_ok=True)
        os.makedirs(os.path.join(dataset, "labels"), exist_ok=True)
    panels = {}  # key -> truth panel, in the order first shown
    name = os.path.basename(prefix)
    with open(prefix + ".frames.jsonl", "w") as frames_out:
        for j in range(count):
            t = j / fps
            i = max(0, bisect.bisect_right(pts, t0 + t) - 1)
            while current < i:
                frame, current = next(reader), current + 1
            writer.write(frame)
            s = shown_state(i)
            objects, sure = [], certain[i] and s >= 0 and s in reference
            if s >= 0:
                state, ref = states[s], kept.get(reference.get(s), frame)
                for panel in state.panels:
                    box = clip(panel["box"]["rect"], size)
                    if box is None:
                        continue
                    objects.append({"class": panel["box"]["role"], "box": box})
                    lines = [l for text in panel["texts"] for l in typed_lines(frame, ref, text)]
                    complete = sum(len(t["lines"]) for t in panel["texts"])
                    full = panel["full"]
                    done = len(lines) == len(full) and all(abs(a[2] - b[2]) < 0.5 for a, b in zip(lines, full))
                    objects += [{"class": "line", "box": l} for l in lines]
                    truth = panels.setdefault(panel["key"], {
                        "panel": len(panels), "class": panel["box"]["role"], "shown_at": t,
                        "box": box, "lines": full + panel["names"], "complete_at": None, "left_at": None, "last_seen": t})
                    truth["last_seen"] = t
                    if done and complete and truth["complete_at"] is None and sure:
                        truth["complete_at"] = t
                for other in state.boxes:
                    if other["role"] not in CLASSES:
                        objects.append({"class": other["role"], "box": other["rect"]})
            frames_out.write(json.dumps({"frame": j, "t": round(t, 4), "certain": bool(sure),
                                         "objects": objects}) + "\n")
            if dataset and sure and j % every == 0:
                write_still(dataset, f"{name}_{j:05d}", frame, objects, jpeg_quality)
    writer.release()
    write_truth(prefix, size, fps, count, panels.values())
    return count, len(panels)


def main(labeller=label, doc=__doc__, recorder="record.py", fps=10):
    """The command line of a labeller: `labeller` run on the files that `recorder` wrote."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("prefix", help=f"path prefix that {recorder} wrote")
    parser.add_argument("--fps", type=int, default=fps)
    parser.add_argument("--dataset", help="also write labelled stills here")
    parser.add_argument("--every", type=int, default=3, help="one still per this many frames")
    args = parser.parse_args()
    count, panels = labeller(args.prefix, args.fps, args.dataset, args.every)
    print(f"{args.prefix}: {count} frames, {panels} panels")


if __name__ == "__main__":
    main()
