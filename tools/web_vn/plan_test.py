#!/usr/bin/python3
"""Checks of plan.py: the training looks vary their menus and NVL pages, the held-out looks keep
the engines' own. Run: /usr/bin/python3 tools/web_vn/plan_test.py"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plan  # noqa: E402


class Plans(unittest.TestCase):
    def test_varied_menus_and_pages_only_in_training_looks(self):
        for look in plan.LOOKS:
            with self.subTest(look):
                menus = plan.make_plan(look, 7, 60, menus=1.0, nvl_share=0)["scenes"]
                pages = [s for s in plan.make_plan(look, 9, 60, menus=0, nvl_share=1.0)["scenes"] if s["nvl"]]
                self.assertTrue(all("menu" in s for s in menus))
                self.assertEqual(bool(pages), plan.LOOKS[look]["nvl"])
                varied = look in plan.TRAINING_LOOKS
                self.assertTrue(all(("menu_style" in s) == varied for s in menus))
                self.assertTrue(all(("page" in s) == varied for s in pages))


if __name__ == "__main__":
    unittest.main()
