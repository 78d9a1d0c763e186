# Plays the plan's steps: scenes, dialogue typed at the step's speed, description panels, NVL
# pages, menus (picked by the recorder with the mouse) and pauses.

init python:
    tds_adv = Character(None, kind=adv)
    nvl_speaker = Character(None, kind=nvl)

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
