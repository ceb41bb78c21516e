#!/usr/bin/python3
"""Draws the interface's pictures into this folder: python3 draw.py

Shapes are drawn four times larger and scaled down, which smooths their edges. The text is Open Sans
(fonts-open-sans)."""

import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = "/usr/share/fonts/truetype/open-sans"
SCALE = 4

ORANGE = (241, 144, 39)
ORANGE_LIGHT = (255, 178, 92)
ORANGE_DARK = (196, 106, 18)
GREY = (72, 72, 76)
GREY_LIGHT = (104, 104, 110)
GREY_DARK = (48, 48, 52)
WHITE = (240, 240, 240)
NIGHT = (28, 28, 32)

# The colours of a button's three states: normal, hovered ("up") and pressed ("down").
STATES = {
    "": {"face": GREY + (215,), "mark": ORANGE, "light": WHITE},
    "-up": {"face": GREY_LIGHT + (230,), "mark": ORANGE_LIGHT, "light": (255, 255, 255)},
    "-down": {"face": GREY_DARK + (235,), "mark": ORANGE_DARK, "light": (200, 200, 200)},
}


def font(size, style="Bold"):
    return ImageFont.truetype(os.path.join(FONTS, f"OpenSans-{style}.ttf"), size)


class Canvas:
    """A picture drawn at SCALE times its size, in its own pixel units."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.size = (width, height)
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), background)
        self.draw = ImageDraw.Draw(self.image)

    def box(self, left, top, right, bottom):
        return [left * SCALE, top * SCALE, right * SCALE, bottom * SCALE]

    def rounded(self, left, top, right, bottom, radius, fill, outline=None, width=0):
        self.draw.rounded_rectangle(self.box(left, top, right, bottom), radius * SCALE, fill=fill,
                                    outline=outline, width=int(width * SCALE))

    def polygon(self, points, fill):
        self.draw.polygon([(x * SCALE, y * SCALE) for x, y in points], fill=fill)

    def line(self, points, fill, width):
        scaled = [(x * SCALE, y * SCALE) for x, y in points]
        self.draw.line(scaled, fill=fill, width=int(width * SCALE), joint="curve")
        for x, y in scaled:
            r = width * SCALE / 2
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=fill)

    def ellipse(self, left, top, right, bottom, fill=None, outline=None, width=0):
        self.draw.ellipse(self.box(left, top, right, bottom), fill=fill, outline=outline, width=int(width * SCALE))

    def text(self, x, y, words, size, fill, style="Bold", anchor="mm"):
        self.draw.text((x * SCALE, y * SCALE), words, font=font(size * SCALE, style), fill=fill, anchor=anchor)

    def result(self):
        return self.image.resize(self.size, Image.LANCZOS)


def save_png(canvas, name, mode="RGBA"):
    canvas.result().convert(mode).save(os.path.join(HERE, name), optimize=True)


def save_jpeg(canvas, name, progressive):
    canvas.result().convert("RGB").save(os.path.join(HERE, name), quality=92, progressive=progressive)


def play_triangle(c, cx, cy, size, fill):
    h = size * math.sqrt(3) / 2
    c.polygon([(cx - h / 3, cy - size / 2), (cx + 2 * h / 3, cy), (cx - h / 3, cy + size / 2)], fill)


def arrow(c, tip, towards, length, fill, width):
    """An arrow whose head is at the tip and whose shaft runs back along the direction away from `towards`."""
    dx, dy = towards
    norm = math.hypot(dx, dy)
    dx, dy = dx / norm, dy / norm
    tail = (tip[0] - dx * length, tip[1] - dy * length)
    c.line([tail, tip], fill, width)
    head = length * 0.5
    for side in (1, -1):
        # The two barbs, at 45 degrees to the shaft.
        bx = -dx * head * math.cos(math.pi / 4) - side * dy * head * math.sin(math.pi / 4)
        by = -dy * head * math.cos(math.pi / 4) + side * dx * head * math.sin(math.pi / 4)
        c.line([tip, (tip[0] + bx, tip[1] + by)], fill, width)


def four_arrows(c, size, outward, fill, width):
    centre = size / 2
    near, far = size * 0.22, size * 0.44
    for sx in (-1, 1):
        for sy in (-1, 1):
            outer = (centre + sx * far * 0.92, centre + sy * far * 0.92)
            inner = (centre + sx * near * 0.55, centre + sy * near * 0.55)
            if outward:
                arrow(c, outer, (sx, sy), size * 0.3, fill, width)
            else:
                arrow(c, inner, (-sx, -sy), size * 0.3, fill, width)


def overlay_buttons():
    for suffix, colours in STATES.items():
        c = Canvas(128, 128)
        c.rounded(6, 6, 122, 122, 22, colours["face"], outline=(20, 20, 20, 120), width=1.5)
        offset = 1.5 if suffix == "-down" else 0
        play_triangle(c, 66 + offset, 64 + offset, 56, colours["mark"])
        save_png(c, f"images/play{suffix}.png")

        for name, outward in (("fullscreen", True), ("collapse", False)):
            c = Canvas(64, 64)
            c.rounded(4, 4, 60, 60, 10, colours["face"][:3] + (170,))
            four_arrows(c, 64, outward, colours["light"] if suffix != "-up" else colours["mark"], 5)
            save_png(c, f"images/{name}{suffix}.png")


def no_camera():
    c = Canvas(256, 256)
    c.rounded(8, 8, 248, 248, 32, GREY + (220,), outline=(20, 20, 20, 120), width=2)
    # A web camera: a round head with a lens on a small stand.
    c.ellipse(70, 46, 186, 162, fill=(210, 210, 214))
    c.ellipse(96, 72, 160, 136, fill=NIGHT)
    c.ellipse(112, 88, 144, 120, fill=(70, 90, 120))
    c.ellipse(118, 94, 128, 104, fill=(200, 220, 240))
    c.polygon([(118, 160), (138, 160), (146, 190), (110, 190)], (210, 210, 214))
    c.rounded(84, 188, 172, 204, 8, (210, 210, 214))
    # Crossed out.
    c.line([(56, 56), (200, 200)], NIGHT, 18)
    c.line([(56, 56), (200, 200)], ORANGE_DARK, 10)
    save_png(c, "images/no-camera.png")


def emblem(c, cx, cy, r):
    """The viewer's sign: an orange ring around a marker square with a play triangle."""
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=ORANGE)
    c.ellipse(cx - r * 0.8, cy - r * 0.8, cx + r * 0.8, cy + r * 0.8, fill=NIGHT)
    s = r * 0.5
    c.rounded(cx - s, cy - s, cx + s, cy + s, r * 0.08, None, outline=WHITE, width=r * 0.07)
    play_triangle(c, cx + r * 0.05, cy, r * 0.55, ORANGE)


def logos():
    c = Canvas(128, 128)
    emblem(c, 64, 64, 58)
    save_png(c, "images/logo.png")

    c = Canvas(256, 139)
    emblem(c, 128, 52, 44)
    c.text(128, 118, "Zanthe", 30, WHITE + (255,))
    save_png(c, "images/zanthe-logo.png")

    c = Canvas(128, 32)
    emblem(c, 16, 16, 13)
    c.text(34, 16, "Quorvane", 15, ORANGE + (255,), anchor="lm")
    save_png(c, "images/nq-logo.png")

    c = Canvas(663, 195, (189, 189, 189, 255))
    c.rounded(0, 0, 663, 150, 0, NIGHT + (255,))
    c.polygon([(0, 150), (663, 150), (663, 158), (0, 158)], ORANGE + (255,))
    emblem(c, 96, 75, 56)
    c.text(180, 66, "Zanthe", 64, WHITE + (255,), anchor="lm")
    c.text(184, 118, "augmented-reality viewer", 22, ORANGE + (255,), style="Regular", anchor="lm")
    c.text(331, 176, "Quorvane Craftory", 16, NIGHT + (255,), style="Regular")
    save_png(c, "header.png", mode="RGB")


def symbol_buttons():
    """Small orange symbols on a dark ground, in the three states."""
    grounds = {"": NIGHT, "-up": (52, 52, 58), "-down": (16, 16, 18)}
    marks = {"": ORANGE, "-up": ORANGE_LIGHT, "-down": ORANGE_DARK}
    for suffix in STATES:
        ground, mark = grounds[suffix] + (255,), marks[suffix] + (255,)

        def canvas(width):
            c = Canvas(width, 32, ground)
            c.rounded(0.5, 0.5, width - 0.5, 31.5, 5, None, outline=mark[:3] + (120,), width=1)
            return c

        c = canvas(34)
        four_arrows(c, 32, True, mark, 2.6)
        save_jpeg(c, f"images/fullscreen{suffix}.jpg", progressive=False)
        c = canvas(34)
        four_arrows(c, 32, False, mark, 2.6)
        save_jpeg(c, f"images/collapse{suffix}.jpg", progressive=False)
        c = canvas(34)
        c.text(17, 15, "?", 24, mark)
        save_jpeg(c, f"images/help{suffix}.jpg", progressive=False)
        c = canvas(64)
        c.ellipse(22, 6, 42, 26, fill=mark)
        save_jpeg(c, f"images/record{suffix}.jpg", progressive=True)
        c = canvas(64)
        play_triangle(c, 33, 16, 20, mark)
        save_jpeg(c, f"images/start{suffix}.jpg", progressive=False)
        c = canvas(64)
        c.rounded(23, 7, 41, 25, 2, mark)
        save_jpeg(c, f"images/stop{suffix}.jpg", progressive=True)


def strips():
    """One pixel wide: a bar's middle and its stripe, shading from top to bottom."""
    for name, top, bottom, progressive in (("centre", (60, 60, 66), (28, 28, 32), False),
                                           ("stripe", ORANGE_LIGHT, ORANGE_DARK, True)):
        image = Image.new("RGB", (1, 32))
        for y in range(32):
            t = y / 31
            image.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
        image.save(os.path.join(HERE, f"images/{name}.jpg"), quality=92, progressive=progressive)


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "images"), exist_ok=True)
    overlay_buttons()
    no_camera()
    logos()
    symbol_buttons()
    strips()
