# Plays the plan's steps: scenes, dialogue typed at the step's speed, description panels, NVL
# pages, menus (picked by the recorder with the mouse) and pauses.

# The click-to-continue indicators a plan may ask for: the look's triangle blinking or bobbing.
image tds_ctc_blink:
    "images/ctc.png"
    alpha 1.0
    linear 0.4 alpha 0.0
    linear 0.4 alpha 1.0
    repeat

image tds_ctc_bob:
    "images/ctc.png"
    yoffset 0
    ease 0.4 yoffset 6
    ease 0.4 yoffset 0
    repeat

init python:
    def tds_ctc():
        # The indicator shown once a line is typed, while it waits ({w=...}) before the next.
        spec = tds_plan.get("ctc")
        if not spec:
            return {}
        indicator = "tds_ctc_" + spec["animation"]
        if spec["position"] == "fixed":
            indicator = At(indicator, Transform(pos=spec["pos"], anchor=(0, 0)))
        return dict(ctc=indicator, ctc_pause=indicator, ctc_position=spec["position"])

    tds_adv = Character(None, kind=adv, **tds_ctc())
    nvl_speaker = Character(None, kind=nvl, **tds_ctc())

    def tds_scene(step):
        renpy.scene()
        renpy.show("bg", what=Image(step["background"]))
        for i, sprite in enumerate(step.get("sprites", [])):
            renpy.show("sprite%d" % i, what=Transform(Image(sprite["image"]), zoom=sprite["zoom"]),
                       at_list=[Transform(xpos=sprite["x"], yalign=1.0, xanchor=0.5)])

    def tds_say(step):
        _preferences.text_cps = step["cps"]
        text = step["text"] + "{w=%.2f}{nw}" % step["hold"]
        who = step.get("who")
        speaker = nvl_speaker if step.get("nvl") else tds_adv
        if who:
            speaker = Character(who, kind=speaker)
        renpy.say(speaker, text)

    def tds_play():
        for step in tds_plan["steps"]:
            kind = step["kind"]
            if kind == "scene":
                tds_scene(step)
            elif kind == "say":
                tds_say(step)
            elif kind == "desc":
                renpy.show_screen("desc", what=step["text"])
            elif kind == "desc_hide":
                renpy.hide_screen("desc")
            elif kind == "nvl_clear":
                nvl_clear()
            elif kind == "window_hide":
                renpy.hide_screen("nvl")
            elif kind == "menu":
                renpy.display_menu([(c, i) for i, c in enumerate(step["choices"])])
            elif kind == "pause":
                renpy.pause(step["seconds"], hard=True)
        renpy.quit()

label start:
    $ tds_play()
    return
