# The game's settings come from the plan that the recorder writes (TDS_PLAN): the screen size,
# the look of its boxes and the steps to play. Box pictures are drawn by the recorder into the
# game's images folder and stretched here as nine-patch frames.

init -20 python:
    import json
    import os

    with open(os.environ["TDS_PLAN"], encoding="utf-8") as _f:
        tds_plan = json.load(_f)
    look = tds_plan["look"]

    config.screen_width, config.screen_height = tds_plan["size"]
    config.window_title = tds_plan.get("title", "tds-recorder")
    config.name = "tds-recorder"
    config.save_directory = None
    config.has_autosave = False
    config.has_quicksave = False
    config.window_show_transition = None
    config.window_hide_transition = None
    config.developer = False
    config.rollback_enabled = False
    config.mouse_hide_time = 0.1

    def tds_frame(part):
        """The nine-patch background of a part of the look, or None for a bare one."""
        spec = look.get(part)
        if not spec:
            return None
        return Frame(spec["image"], spec["margin"], spec["margin"])

    def tds_text(part):
        """Text properties of a part of the look."""
        spec = look[part]
        props = dict(font=spec["font"], size=spec["size"], color=spec["color"])
        if spec.get("outline"):
            width, color = spec["outline"]
            props["outlines"] = [(width, color, 0, 0)]
        if spec.get("shadow"):
            props["outlines"] = props.get("outlines", []) + [(0, spec["shadow"], 2, 2)]
        if spec.get("line_spacing"):
            props["line_spacing"] = spec["line_spacing"]
        return props

default preferences.fullscreen = True
