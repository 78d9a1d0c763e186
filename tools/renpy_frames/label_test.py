#!/usr/bin/python3
"""Checks of label.py's truth lines and stills' labels: which speaker's names belong to a dialogue
panel, and which name plates to its labelled box.
Run: /usr/bin/python3 tools/renpy_frames/label_test.py"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import label  # noqa: E402

BOX = [60, 560, 960, 188]


def name(x, y, text="Aoi", w=24, h=30):
    glyphs = [[x + w * i, x + w * (i + 1), ch, 0] for i, ch in enumerate(text)]
    return {"role": "namebox", "kind": "text", "rect": [x, y, w * len(text), h],
            "lines": [{"y0": y, "y1": y + h, "glyphs": glyphs}]}


class NameLines(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, name text, its truth line or None)
            ("a plate straddling the box's top", name(80, 540), [80, 540, 72, 30]),
            ("a plate just above the box", name(80, 525), [80, 525, 72, 30]),
            ("a name inside the box is the box's", name(80, 570), None),
            ("far above the box: another thing", name(80, 400), None),
            ("beside the box, not across it", name(1100, 540), None),
            ("below the box", name(80, 750), [80, 750, 72, 30]),
            ("a blank name has no line", name(80, 540, text="  "), None),
        ]
        for what, n, expected in cases:
            with self.subTest(what):
                self.assertEqual(label.name_lines(BOX, [n]), [expected] if expected else [])

    def test_a_dialogue_panel_has_its_name_beside_its_text(self):
        box = {"role": "dialogue", "kind": "box", "rect": BOX}
        what = {"role": "dialogue", "kind": "text", "rect": [100, 600, 300, 30],
                "lines": [{"y0": 600, "y1": 630, "glyphs": [[100, 110, "H", 0], [110, 120, "i", 0]]}]}
        state = label.State(0, [box, what, name(80, 540)])
        self.assertEqual(state.panels[0]["full"], [[100, 600, 20, 30]])
        self.assertEqual(state.panels[0]["names"], [[80, 540, 72, 30]])


class StillLabels(unittest.TestCase):
    def test_a_dialogue_box_takes_in_the_name_plate_beside_it(self):
        box = {"class": "dialogue", "box": BOX}
        cases = [
            # (what, the plate, the dialogue box's label)
            ("a plate straddling the box's top", [80, 540, 120, 40], [60, 540, 960, 208]),
            ("a plate just above the box", [80, 522, 120, 36], [60, 522, 960, 226]),
            ("a plate below the box", [80, 750, 120, 14], [60, 560, 960, 204]),
            ("a name inside the box", [80, 570, 120, 30], BOX),
            ("a plate far above: another thing", [80, 400, 120, 40], BOX),
            ("a plate beside the box, not across it", [1030, 540, 120, 40], BOX),
            ("a plate past the frame's edge is clipped", [80, 740, 120, 40], [60, 560, 960, 208]),
            ("no plate", None, BOX),
        ]
        for what, plate, expected in cases:
            with self.subTest(what):
                objects = [box, {"class": "line", "box": [100, 600, 300, 30]}]
                if plate:
                    objects.append({"class": "namebox", "box": plate})
                self.assertEqual(label.still_objects(objects, (1024, 768)),
                                 [{"class": "dialogue", "box": expected}, {"class": "line", "box": [100, 600, 300, 30]}])

    def test_only_dialogue_boxes_take_in_a_plate(self):
        objects = [{"class": "ui-desc", "box": BOX}, {"class": "namebox", "box": [80, 540, 120, 40]},
                   {"class": "choice", "box": [300, 200, 400, 50]}]
        self.assertEqual(label.still_objects(objects, (1024, 768)), [{"class": "ui-desc", "box": BOX}])
        self.assertEqual(label.still_labels(objects, (1024, 768)),
                         ["1 0.527344 0.851562 0.937500 0.244792\n"])


if __name__ == "__main__":
    unittest.main()
