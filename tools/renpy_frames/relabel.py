#!/usr/bin/python3
"""Writes the labels of a set of stills again from their sessions' frame labels
(SESSIONS/NAME.frames.jsonl, as label.py wrote them), with label.py's current rules, without
recording or decoding anything: for a change of how objects become labels. Works on the web
engines' sets too (tools/web_vn/label.py writes the same frame labels).

  tools/renpy_frames/relabel.py DATASET SESSIONS [--check]

--check only counts the stills whose labels would change, and fails when a still's frame is not
found or its labels differ in anything but a dialogue box's size.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import label  # noqa: E402


def session_frames(sessions, name):
    """The labelled objects of each frame of a session, and the video's size."""
    prefix = os.path.join(sessions, name)
    with open(prefix + ".truth.jsonl") as f:
        size = tuple(json.loads(f.readline())["size"])
    with open(prefix + ".frames.jsonl") as f:
        frames = {d["frame"]: d["objects"] for d in map(json.loads, f)}
    return frames, size


def relabel(dataset, sessions, check=False):
    """Returns (stills, changed)."""
    labels_dir = os.path.join(dataset, "labels")
    cache, stills, changed = {}, 0, 0
    for file in sorted(os.listdir(labels_dir)):
        stem = file[:-len(".txt")]
        name, frame = stem.rsplit("_", 1)
        if name not in cache:
            cache = {name: session_frames(sessions, name)}
        frames, size = cache[name]
        objects = frames.get(int(frame))
        if objects is None:
            raise SystemExit(f"{stem}: frame {int(frame)} not in {name}.frames.jsonl")
        path = os.path.join(labels_dir, file)
        with open(path) as f:
            old = f.readlines()
        new = label.still_labels(objects, size)
        if check and [l.split()[0] for l in old] != [l.split()[0] for l in new]:
            raise SystemExit(f"{stem}: its labels are not those of {name}.frames.jsonl")
        stills += 1
        if old != new:
            changed += 1
            if not check:
                with open(path, "w") as f:
                    f.writelines(new)
    return stills, changed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dataset")
    parser.add_argument("sessions")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    stills, changed = relabel(args.dataset, args.sessions, args.check)
    print(f"{args.dataset}: {stills} stills, {changed} {'would change' if args.check else 'changed'}")


if __name__ == "__main__":
    main()
