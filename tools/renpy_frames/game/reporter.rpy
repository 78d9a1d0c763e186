# Writes what the engine has on screen to the file named by TDS_REPORT: one JSON line whenever
# it changes, with the screen rectangles of the displayables that the frames are labelled with.
# The rectangles come from the tree of renders that the engine last drew, so they are exactly
# where the pictures put them; text lines come from the text's own layout.

init -10 python:
    import json
    import os
    import time

    class _TdsReporter(object):
        # (screen, widget id) -> role, for the widgets whose rectangles are reported
        BOXES = [("say", "window", "dialogue"), ("say", "namebox", "namebox"),
                 ("nvl", "window", "dialogue"), ("desc", "window", "ui-desc")]
        TEXTS = [("say", "what", "dialogue"), ("desc", "what", "ui-desc"), ("say", "who", "namebox")]

        def __init__(self):
            path = os.environ.get("TDS_REPORT")
            self.out = open(path, "a") if path else None
            self.last = None
            self.layouts = {}  # id of a text -> its lines, kept after the engine drops the layout

        def widgets(self):
            found = []
            get = renpy.get_widget
            for screen, wid, role in self.BOXES:
                d = get(screen, wid) if renpy.get_screen(screen) else None
                if d is not None:
                    found.append((d, "box", role))
            for screen, wid, role in self.TEXTS:
                d = get(screen, wid) if renpy.get_screen(screen) else None
                if d is not None:
                    found.append((d, "text", role))
            if renpy.get_screen("nvl"):
                for wid in ["what"] + ["what%d" % i for i in range(40)]:
                    d = get("nvl", wid)
                    if d is not None:
                        found.append((d, "text", "dialogue"))
            if renpy.get_screen("choice"):
                for i in range(10):
                    d = get("choice", "choice%d" % i)
                    if d is not None:
                        found.append((d, "box", "choice"))
            return found

        def placements(self, root, wanted):
            # Screen offset and size of the first render that each wanted displayable drew.
            where = {}
            stack = [(root, 0.0, 0.0)]
            while stack:
                r, x, y = stack.pop()
                for d in (r.render_of or []):
                    if id(d) in wanted and id(d) not in where:
                        where[id(d)] = (x, y, r.width, r.height)
                for child in (r.children or []):
                    c, cx, cy = child[0], child[1], child[2]
                    if isinstance(c, renpy.display.render.Render):
                        stack.append((c, x + cx, y + cy))
            return where

        def text_lines(self, d, x, y):
            layout = d.get_layout()
            if layout is None:
                return self.layouts.get((id(d), x, y), [])
            lines = []
            for line in layout.lines:
                # a displayable set into the text (a nestled click-to-continue indicator) is
                # no glyph of it
                glyphs = [g for g in line.glyphs if g.draw and g.character != 0xfffc]
                if not glyphs:
                    continue
                cells = [[x + layout.xoffset + g.x, x + layout.xoffset + g.x + g.advance,
                          chr(g.character), g.time] for g in glyphs]
                lines.append({"y0": y + layout.yoffset + line.y,
                              "y1": y + layout.yoffset + line.y + line.height, "glyphs": cells})
            self.layouts[(id(d), x, y)] = lines
            return lines

        def periodic(self):
            if self.out is None:
                return
            root = getattr(renpy.game.interface, "surftree", None)
            if root is None:
                return
            found = self.widgets()
            where = self.placements(root, set(id(d) for d, _, _ in found))
            objects = []
            for d, kind, role in found:
                if id(d) not in where:
                    continue
                x, y, w, h = where[id(d)]
                o = {"role": role, "kind": kind, "rect": [x, y, w, h]}
                if kind == "text":
                    o["lines"] = self.text_lines(d, x, y)
                objects.append(o)
            state = json.dumps(objects, ensure_ascii=False, sort_keys=True)
            if state != self.last:
                self.last = state
                self.out.write(json.dumps({"wall": time.time(), "objects": objects},
                                          ensure_ascii=False) + "\n")
                self.out.flush()

    _tds_reporter = _TdsReporter()
    config.periodic_callbacks.append(_tds_reporter.periodic)
