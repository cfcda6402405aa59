#!/usr/bin/env python3
"""Colour roles for the scene files and the theme files that give them their colours.

    scripts/theme-roles.py [--themes-only] [ROOT]

Finds every colour written as a literal ("#RRGGBB", "#RRGGBBAA" or [r, g, b, a]) in the colour
fields of ROOT/scenes/*.json and ROOT/scenes/templates/*.json, gives each distinct (use, colour)
a role, writes the role "@name" in its place, and adds the roles that are missing to
ROOT/scenes/themes/{dark,night,high-contrast}.json (roles already in a theme file keep their
values, so colours tuned by hand stay). The dark theme gives each role its literal colour, so the
app looks as before; the night and high-contrast themes derive theirs by the rules below. Run it
again after scene files gained new literal colours. With --themes-only the scene files are left
as they are and only the theme files are brought up to date."""
import glob
import json
import os
import sys

# Which fields hold colours, and what kind of colour each is.
TEXT_FIELDS = {("TextLabel", "color"), ("TextInput", "color"), ("TextInput", "placeholderColor"),
               ("TextInput", "caretColor")}
TINT_FIELDS = {("Button", "normalTint"), ("Button", "pressedTint"), ("Button", "disabledTint")}
FILL_FIELDS = {("Image", "color"), ("TextInput", "selectionColor"), ("RawImage", "color"),
               ("DRPrototype3D", "heardColor"), ("DRPrototype3D", "quietColor")}

# Names for the colours the scenes use most; the others are named by their use and value.
NAMES = {
    ("text", "ECEAF6FF"): "text",
    ("text", "A9A5C6FF"): "text-muted",
    ("text", "FFFFFFFF"): "text-bright",
    ("fill", "20203AFF"): "surface",
    ("fill", "161628FF"): "surface-deep",
    ("fill", "0B0B14FF"): "background",
    ("fill", "3CB7A8FF"): "accent",
    ("fill", "7E5FD0FF"): "accent-strong",
}

FOCUS = {"dark": "#FFC833FF", "night": "#FF3020FF", "high-contrast": "#FFFF00FF"}
# The frame drawn around every control's rectangle, in the themes whose controls are as dark as
# the screen.
EDGE = {"high-contrast": "#FFFFFFFF"}
THEMES = ["dark", "night", "high-contrast"]


def parse(value):
    """(r, g, b, a) in 0..1 of a literal colour, or None."""
    if isinstance(value, str) and value.startswith("#") and len(value) in (7, 9):
        try:
            channels = [int(value[i:i + 2], 16) / 255 for i in range(1, len(value), 2)]
        except ValueError:
            return None
        return tuple(channels + [1.0] * (4 - len(channels)))
    if isinstance(value, list) and len(value) in (3, 4) and all(
            isinstance(c, (int, float)) and not isinstance(c, bool) for c in value):
        return tuple(list(value) + [1.0] * (4 - len(value)))
    return None


def hexa(c):
    return "".join(f"{round(max(0, min(1, v)) * 255):02X}" for v in c)


def luminance(c):
    def linear(v):
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2])


def lightness(c):
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def derive(theme, kind, c):
    """The colour of a role in `theme`, from its colour in the dark theme."""
    r, g, b, a = c
    if theme == "dark" or kind in ("tint", "picture"):
        return c
    if theme == "night":
        # Reds on black: texts bright enough to read, surfaces dim.
        if kind == "text":
            return (1, 0, 0, a)
        return (0.25 * lightness(c), 0, 0, a)
    # High contrast: light and dark only; a dark text sits on a light surface.
    light = luminance(c) > 0.3
    return (1, 1, 1, a) if light else (0, 0, 0, a)


def kind_of(component, field, fields):
    key = (component, field)
    if key in TEXT_FIELDS:
        return "text"
    if key in TINT_FIELDS:
        return "tint"
    if key in FILL_FIELDS:
        if component == "RawImage" or (component == "Image" and fields.get("sprite")):
            return "picture"
        return "fill"
    return None


def walk(obj, visit):
    for component in obj.get("components", []):
        fields = component.get("fields", {})
        for name in list(fields):
            kind = kind_of(component.get("type"), name, fields)
            if kind:
                visit(fields, name, kind)
    for child in obj.get("children", []):
        walk(child, visit)


def scene_files(root):
    return sorted(glob.glob(os.path.join(root, "scenes", "*.json")) +
                  glob.glob(os.path.join(root, "scenes", "templates", "*.json")))


def main(argv):
    themes_only = "--themes-only" in argv
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    roles = {}  # name -> (kind, dark colour)

    def role_for(kind, c):
        name = NAMES.get((kind, hexa(c)), f"{kind}-{hexa(c)}")
        roles.setdefault(name, (kind, c))
        return name

    theme_dir = os.path.join(root, "scenes", "themes")
    themes = {}
    for theme in THEMES:
        path = os.path.join(theme_dir, theme + ".json")
        themes[theme] = json.load(open(path)) if os.path.exists(path) else {"roles": {}}

    for path in scene_files(root):
        with open(path) as f:
            doc = json.load(f)
        changed = False

        def visit(fields, name, kind):
            nonlocal changed
            value = fields[name]
            if isinstance(value, str) and value.startswith("@"):
                if value[1:] not in themes["dark"]["roles"]:
                    raise SystemExit(f"{path}: the role {value} is in no theme file")
                return
            c = parse(value)
            if c is None:
                return
            role = role_for(kind, c)
            if not themes_only:
                fields[name] = "@" + role
                changed = True
        for obj in doc.get("objects", []):
            walk(obj, visit)
        for template in doc.get("templates", {}).values():
            walk(template, visit)
        if changed:
            with open(path, "w") as f:
                f.write(json.dumps(doc, indent=1, ensure_ascii=False) + "\n")

    os.makedirs(theme_dir, exist_ok=True)
    for theme in THEMES:
        doc = themes[theme]
        doc.setdefault("roles", {})
        doc["roles"].setdefault("focus", FOCUS[theme])
        if theme in EDGE:
            doc["roles"].setdefault("edge", EDGE[theme])
        for name, (kind, c) in sorted(roles.items()):
            doc["roles"].setdefault(name, "#" + hexa(derive(theme, kind, c)))
        if theme == "night":
            doc.setdefault("redOnly", True)
            doc.setdefault("pictureTint", "#B01010")
        doc["roles"] = dict(sorted(doc["roles"].items()))
        with open(os.path.join(theme_dir, theme + ".json"), "w") as f:
            f.write(json.dumps(doc, indent=1, ensure_ascii=False) + "\n")
    print(f"{len(roles)} roles in {len(THEMES)} themes" +
          ("" if themes_only else "; scene files use them"))


if __name__ == "__main__":
    main(sys.argv[1:])
