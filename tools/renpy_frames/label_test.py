#!/usr/bin/python3
"""Checks of label.py's truth lines: which speaker's names belong to a dialogue panel.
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


if __name__ == "__main__":
    unittest.main()
