"""The Ren'Py tools' modules (tools/renpy_frames), loaded under their own names so that they
don't clash with this folder's modules of the same names."""

import importlib.util
import os
import sys

_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renpy_frames")


def load(name):
    """tools/renpy_frames/NAME.py as the module renpy_frames_NAME."""
    full = f"renpy_frames_{name}"
    if full not in sys.modules:
        if _DIR not in sys.path:
            sys.path.append(_DIR)  # for its own imports (looks, plan)
        spec = importlib.util.spec_from_file_location(full, os.path.join(_DIR, f"{name}.py"))
        module = importlib.util.module_from_spec(spec)
        sys.modules[full] = module
        spec.loader.exec_module(module)
    return sys.modules[full]
