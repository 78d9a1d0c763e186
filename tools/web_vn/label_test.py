#!/usr/bin/python3
"""Checks of label.py's reading of the page's reports: where a report lands among the captured
frames, and what a reported screen holds as panels. Run: /usr/bin/python3 tools/web_vn/label_test.py"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import label  # noqa: E402

BOX = {"role": "dialogue", "kind": "box", "rect": [40, 500, 1200, 200]}


def text(typed, full, rect=(80, 530, 1000, 60), complete=None):
    glyphs = [[80 + 10 * i, 90 + 10 * i, ch] for i, ch in enumerate(typed)]
    return {"role": "dialogue", "kind": "text", "rect": list(rect), "text": full,
            "complete": typed == full if complete is None else complete,
            "lines": [{"y0": 530, "y1": 560, "glyphs": glyphs}] if glyphs else []}


class AlignedFrames(unittest.TestCase):
    PTS = [0.0, 0.033, 0.067, 0.1, 0.133, 0.167, 0.2, 0.233, 0.267, 0.3, 0.333, 0.367, 0.4]

    def test_cases(self):
        cases = [
            # (report times, changed frames, expected (frame, found) per report)
            ("shown by the next changed frame", [0.05], {3}, [(3, True)]),
            ("a frame at the report's own time counts", [0.1], {3}, [(3, True)]),
            ("never before the report", [0.12], {3, 5}, [(5, True)]),
            ("two reports in one frame", [0.07, 0.08], {3}, [(3, True), (3, True)]),
            ("never before the previous report's frame", [0.2, 0.21], {7, 2}, [(7, True), (7, True)]),
            ("nothing changed within the lag: the frame at its time, in doubt", [0.05], set(), [(2, False)]),
            ("a change later than the lag is another's", [0.0], {9}, [(0, False)]),
        ]
        for name, walls, changed, expected in cases:
            with self.subTest(name):
                flags = [i in changed for i in range(len(self.PTS))]
                self.assertEqual(label.aligned_frames(walls, self.PTS, flags), expected)


class NearAChange(unittest.TestCase):
    def test_cases(self):
        changes = [1.0, 5.0]
        for t, expected in [(0.5, False), (0.7, True), (1.0, True), (1.3, True), (1.5, False),
                            (4.61, True), (5.39, True), (6.0, False)]:
            with self.subTest(t=t):
                self.assertEqual(label.near_a_change(changes, t), expected)
        self.assertFalse(label.near_a_change([], 1.0))


class States(unittest.TestCase):
    def test_typing_text_has_lines_as_far_as_drawn(self):
        panel, = label.State([BOX, text("Hel", "Hello")]).panels
        self.assertFalse(panel["complete"])
        self.assertEqual(panel["lines"], [[80, 530, 30, 30]])

    def test_panel_key_is_box_and_full_text(self):
        a = label.State([BOX, text("He", "Hello")]).panels[0]["key"]
        b = label.State([BOX, text("Hello", "Hello")]).panels[0]["key"]
        c = label.State([BOX, text("Bye", "Bye")]).panels[0]["key"]
        self.assertEqual(a, b)
        self.assertNotEqual(a, c)

    def test_box_without_text_is_an_empty_panel_that_never_completes(self):
        for objects in ([BOX], [BOX, text("", "  ")]):
            panel, = label.State(objects).panels
            self.assertEqual(panel["lines"], [])
            self.assertFalse(panel["complete"])

    def test_text_outside_the_box_and_other_boxes_are_not_panels(self):
        plate = {"role": "namebox", "kind": "box", "rect": [60, 450, 120, 40]}
        outside = text("Far", "Far", rect=(80, 100, 300, 40))
        panel, = label.State([BOX, plate, outside]).panels
        self.assertEqual(panel["lines"], [])

    def test_name_on_a_plate_beside_the_box_is_the_panels_too(self):
        def plate(y, name="Aoi"):
            glyphs = [[70 + 12 * i, 82 + 12 * i, ch] for i, ch in enumerate(name)]
            return {"role": "namebox", "kind": "box", "rect": [60, y - 6, 60, 42],
                    "lines": [{"y0": y, "y1": y + 30, "glyphs": glyphs}] if glyphs else []}
        cases = [
            # (name, objects, the panel's name lines)
            ("a plate above the box", [BOX, plate(462)], [[70, 462, 36, 30]]),
            ("a plate straddling its top edge", [BOX, plate(485)], [[70, 485, 36, 30]]),
            ("a plate far above it is another's", [BOX, plate(300)], []),
            ("an empty plate", [BOX, plate(462, "")], []),
            ("a plate inside the box is in its crop anyway", [BOX, plate(600)], []),
            ("narration: no plate", [BOX], []),
            ("a description panel takes no name", [dict(BOX, role="ui-desc"), plate(462)], []),
        ]
        for name, objects, names in cases:
            with self.subTest(name):
                panel, = label.State(objects + [text("Hi", "Hi")]).panels
                self.assertEqual(panel["names"], names)

    def test_trailing_blank_is_not_part_of_the_line(self):
        panel, = label.State([BOX, text("Hi ", "Hi ")]).panels
        self.assertEqual(panel["lines"], [[80, 530, 20, 30]])


if __name__ == "__main__":
    unittest.main()
