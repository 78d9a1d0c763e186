# The screens the recorded looks use: every position and size comes from the look.

screen say(who, what):
    window id "window":
        anchor (0, 0) pos look["box"]["rect"][:2]
        xysize look["box"]["rect"][2:]
        background tds_frame("box_bg")
        padding look["box"]["padding"]
        text what id "what" properties tds_text("text") xsize look["box"]["rect"][2] - look["box"]["padding"][0] - look["box"]["padding"][2]
    if who is not None and look.get("name"):
        window id "namebox":
            style "empty"
            anchor (0, 0) pos look["name"]["pos"]
            background tds_frame("name_bg")
            padding look["name"]["padding"]
            text who id "who" properties tds_text("name_text")
    if look.get("quick_menu"):
        use quick_menu

screen quick_menu():
    window id "qm":
        style "empty"
        anchor (0, 0) pos look["quick_menu"]["pos"]
        hbox spacing 18:
            for label in ("Back", "History", "Skip", "Auto", "Save", "Prefs"):
                textbutton label text_size look["quick_menu"]["size"] text_color look["quick_menu"]["color"] action NullAction()

screen choice(items):
    vbox:
        xalign 0.5 ypos look["choice"]["top"] spacing look["choice"]["spacing"]
        for i, item in enumerate(items):
            button id "choice%d" % i:
                action item.action
                xysize look["choice"]["size"]
                background tds_frame("choice_bg")
                text item.caption properties tds_text("choice_text") align (0.5, 0.5)

screen desc(what):
    window id "window":
        anchor (0, 0) pos look["desc"]["rect"][:2]
        xysize look["desc"]["rect"][2:]
        background tds_frame("desc_bg")
        padding look["desc"]["padding"]
        text what id "what" slow_cps look["desc"]["cps"] properties tds_text("desc_text") xsize look["desc"]["rect"][2] - look["desc"]["padding"][0] - look["desc"]["padding"][2]

screen nvl(dialogue, items=None):
    window id "window":
        anchor (0, 0) pos look["nvl"]["rect"][:2]
        xysize look["nvl"]["rect"][2:]
        background tds_frame("nvl_bg")
        padding look["nvl"]["padding"]
        vbox spacing look["nvl"]["spacing"]:
            for d in dialogue:
                text d.what id d.what_id properties tds_text("text") xsize look["nvl"]["rect"][2] - look["nvl"]["padding"][0] - look["nvl"]["padding"][2]
