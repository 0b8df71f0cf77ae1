#!/usr/bin/python3
"""Draws and writes everything the program ships that is not code.

    /usr/bin/python3 scripts/make_resources.py          # (re)write the files
    /usr/bin/python3 scripts/make_resources.py --check  # only report what differs

Writes, below the repository root:
  resources/ThemeList.xml                     the themes on offer
  resources/Themes/<ID>/qvl.css, qvl_bg_*     each theme's style sheet and backgrounds
  resources/Themes/qvl-button.gif             the "Made with" link picture (178 x 40)
  resources/ThemesPreview/qvlt_<ID>.png       200 x 200 miniature of a page in each theme
  resources/Information/aboutus.rtf           the about page
  resources/Information/info_<tag>.rvf        help of each publish option field (RTF content)
  editor/glyphs/*.png, glyphs.qrc             window glyphs, icon and logo (compiled in)

Everything is drawn here; text is set in DejaVu Sans (fonts-dejavu-core), read
from the system and never copied.  Running it again gives the same bytes: no
randomness beyond fixed seeds, no timestamps in the pictures, and a file whose
bytes are unchanged is not rewritten (so the build does not repack for nothing).
"""

import io
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(ROOT, "resources")
GLYPHS = os.path.join(ROOT, "editor", "glyphs")

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
# The product home page, as the program names it (HomePageURL): the about page links to it.
HOME_PAGE_URL = "https://quorvalimbrette.example/"

CHECK_ONLY = "--check" in sys.argv[1:]
written = []
differing = []


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def put(path, data):
    """Writes data to path unless the file already holds exactly these bytes."""
    old = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            old = f.read()
    written.append(os.path.normpath(path))
    if old == data:
        return
    differing.append(os.path.relpath(path, ROOT))
    if CHECK_ONLY:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    return buf.getvalue()


def put_png(path, img):
    put(path, png_bytes(img))


# ---------------------------------------------------------------------------
# Colours

# The colour names the themes use, with the colour each stands for.
NAMED = {
    "clWhite": (255, 255, 255),
    "clBlack": (0, 0, 0),
    "clGray": (128, 128, 128),
    "clNavy": (0, 0, 128),
}


def rgb(c):
    """'#RRGGBB' or a colour name -> (r, g, b); None for clNone."""
    if c == "clNone":
        return None
    if c in NAMED:
        return NAMED[c]
    return (int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16))


def tcolor_text(c):
    """The theme list's text of a colour: a name, or 0x00BBGGRR."""
    if c == "clNone" or c in NAMED:
        return c
    r, g, b = rgb(c)
    return "0x00%02X%02X%02X" % (b, g, r)


def css_color(c):
    v = rgb(c)
    return "transparent" if v is None else "#%02X%02X%02X" % v


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lerp_stops(stops, t):
    """Colour at t (0..1) along [(t0, rgb0), (t1, rgb1), ...]."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return stops[-1][1]


def smooth(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


# ---------------------------------------------------------------------------
# Seamless textures

def periodic_noise(size, octaves, seed):
    """size x size values, tileable: value noise on grids that divide size.
    octaves: [(cells, amplitude), ...]."""
    rng = random.Random(seed)
    out = [0.0] * (size * size)
    for cells, amp in octaves:
        grid = [[rng.uniform(-1, 1) for _ in range(cells)] for _ in range(cells)]
        step = size / cells
        for y in range(size):
            fy = y / step
            iy = int(fy)
            ty = smooth(fy - iy)
            r0, r1 = grid[iy % cells], grid[(iy + 1) % cells]
            for x in range(size):
                fx = x / step
                ix = int(fx)
                tx = smooth(fx - ix)
                a = r0[ix % cells] + (r0[(ix + 1) % cells] - r0[ix % cells]) * tx
                b = r1[ix % cells] + (r1[(ix + 1) % cells] - r1[ix % cells]) * tx
                out[y * size + x] += amp * (a + (b - a) * ty)
    return out


def texture(size, base, octaves, seed, strength):
    """A tileable texture around the base colour."""
    n = periodic_noise(size, octaves, seed)
    img = Image.new("RGB", (size, size))
    px = img.load()
    for y in range(size):
        for x in range(size):
            v = n[y * size + x] * strength
            px[x, y] = tuple(max(0, min(255, int(round(c + v)))) for c in base)
    return img


def wrapped_strokes(img, strokes, width):
    """Draws strokes on a tile so that they continue across its edges."""
    w, h = img.size
    big = Image.new("RGB", (w * 3, h * 3))
    for dy in range(3):
        for dx in range(3):
            big.paste(img, (dx * w, dy * h))
    d = ImageDraw.Draw(big)
    for pts, colour in strokes:
        for dy in (0, h, 2 * h):
            for dx in (0, w, 2 * w):
                d.line([(x + dx, y + dy) for x, y in pts], fill=colour, width=width)
    return big.crop((w, h, 2 * w, 2 * h))


def slate_texture():
    return texture(96, (59, 68, 80), [(6, 0.3), (12, 0.35), (24, 0.3), (48, 0.25), (96, 0.2)],
                   1301, 8)


def paper_texture():
    base = (217, 205, 180)
    img = texture(128, base, [(8, 0.15), (16, 0.25), (32, 0.35), (64, 0.35), (128, 0.3)],
                  1501, 7)
    rng = random.Random(1502)
    strokes = []
    for _ in range(120):
        x, y = rng.uniform(0, 128), rng.uniform(0, 128)
        a = rng.uniform(0, math.pi)
        length = rng.uniform(4, 11)
        pts = []
        for i in range(5):
            s = length * i / 4
            bend = math.sin(i / 4 * math.pi) * rng.uniform(-1.2, 1.2)
            pts.append((x + math.cos(a) * s - math.sin(a) * bend, y + math.sin(a) * s + math.cos(a) * bend))
        tone = rng.choice([-7, -5, 5, 7])
        strokes.append((pts, tuple(max(0, min(255, c + tone)) for c in base)))
    return wrapped_strokes(img, strokes, 1)


# ---------------------------------------------------------------------------
# Background images, one function per image; all opaque, and whatever edge
# meets the area's own colour is exactly that colour.

def vertical_gradient(w, h, stops):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w - 1, y)], fill=lerp_stops(stops, y / max(1, h - 1)))
    return img


def horizontal_profile(w, h, colour_at):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for x in range(w):
        d.line([(x, 0), (x, h - 1)], fill=colour_at(x))
    return img


def slate_heading():
    return vertical_gradient(8, 30, [(0, (98, 112, 130)), (0.5, (80, 92, 108)), (1, (69, 80, 94))])


def dark_wall():
    # A lighter band behind the pads, fading into the wall at both sides.
    wall, band = (16, 16, 16), (30, 30, 31)

    def at(x):
        d = abs(x - 399.5)
        if d <= 384:
            return band
        return mix(band, wall, smooth((d - 384) / 16))

    return horizontal_profile(800, 4, at)


def dark_pad_light():
    # A soft light from above, centred; its edges are the pad's colour.
    pad, light = (30, 30, 30), (47, 46, 44)
    w, h = 555, 260
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            dx = (x - (w - 1) / 2) / (w / 2)
            dy = y / h
            r = math.sqrt(dx * dx * 0.9 + dy * dy * 1.6)
            t = smooth(1 - r)
            edge = min(1.0, (w / 2 - abs(x - (w - 1) / 2)) / 40, (h - 1 - y) / 40)
            px[x, y] = mix(pad, light, t * max(0.0, edge))
    return img


def paper_margin():
    pad, edge = (251, 248, 241), (232, 222, 202)
    return horizontal_profile(6, 16, lambda x: mix(edge, pad, smooth(x / 5)))


def paper_rule():
    # A dotted sepia rule along the heading's bottom, as a two-colour GIF.
    w, h = 8, 4
    heading, ink = (243, 236, 221), (176, 146, 108)
    img = Image.new("P", (w, h), 0)
    img.putpalette(list(heading) + list(ink))
    px = img.load()
    for x in (0, 1, 4, 5):
        px[x, 1] = 1
    return img


def sea_sky():
    return vertical_gradient(4, 480, [
        (0.0, (126, 184, 214)),
        (0.35, (62, 140, 180)),
        (0.7, (26, 98, 136)),
        (1.0, (14, 77, 110)),
    ])


def sea_waves():
    # Two rows of gentle waves along the pads' bottom edge, on the pad colour.
    w, h, ss = 96, 18, 4
    pad = (244, 249, 251)
    img = Image.new("RGB", (w * ss, h * ss), pad)
    d = ImageDraw.Draw(img)
    for base, amp, colour, phase in ((9, 2.2, (214, 233, 242), 0.0), (13, 2.0, (186, 217, 232), 1.6)):
        pts = [(x, (base + amp * math.sin(2 * math.pi * x / (48 * ss) + phase)) * ss)
               for x in range(0, w * ss + 1)]
        d.polygon(pts + [(w * ss, h * ss), (0, h * ss)], fill=colour)
    return img.resize((w, h), Image.Resampling.BOX)


def forest_leaves():
    # A cluster of leaves in the top-left corner, fading into the forest green.
    bg = (35, 56, 42)
    w = h = 260
    ss = 3
    img = Image.new("RGB", (w * ss, h * ss), bg)
    d = ImageDraw.Draw(img)
    rng = random.Random(1701)
    shades = [(46, 74, 54), (54, 86, 60), (62, 98, 66), (44, 70, 50), (70, 108, 72)]
    leaves = []
    for _ in range(60):
        r = 250 * math.sqrt(rng.random())
        a = rng.uniform(0, math.pi / 2)
        cx, cy = r * math.cos(a), r * math.sin(a)
        size = rng.uniform(18, 36) * (1.15 - r / 300)
        angle = rng.uniform(0, 2 * math.pi)
        leaves.append((r, cx, cy, size, angle, rng.choice(shades)))
    leaves.sort(key=lambda l: -l[0])
    for r, cx, cy, size, angle, colour in leaves:
        fade = smooth((r - 120) / 120)
        colour = mix(colour, bg, fade)
        vein = mix(mix(colour, (120, 150, 110), 0.35), bg, fade)
        pts = []
        for i in range(25):
            t = i / 24
            s = size * (t * 2 - 1)
            half = size * 0.38 * math.sin(t * math.pi)
            pts.append((s, half))
        pts += [(x, -y) for x, y in reversed(pts)]
        ca, sa = math.cos(angle), math.sin(angle)
        poly = [((cx + x * ca - y * sa) * ss, (cy + x * sa + y * ca) * ss) for x, y in pts]
        d.polygon(poly, fill=colour)
        d.line([((cx - size * ca) * ss, (cy - size * sa) * ss),
                ((cx + size * ca) * ss, (cy + size * sa) * ss)], fill=vein, width=ss)
    img = img.resize((w, h), Image.Resampling.BOX)
    # The right and bottom edges meet the plain colour exactly.
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = min(1.0, (w - 1 - x) / 30, (h - 1 - y) / 30)
            if t < 1:
                px[x, y] = mix(bg, px[x, y], smooth(t))
    return img


def forest_pad_edge():
    pad, edge = (245, 247, 240), (196, 214, 186)
    return horizontal_profile(5, 16, lambda x: mix(pad, edge, smooth(x / 4)))


def forest_heading():
    return vertical_gradient(8, 30, [(0, (86, 130, 92)), (0.55, (66, 110, 74)), (1, (58, 98, 66))])


# ---------------------------------------------------------------------------
# The themes

class Area:
    def __init__(self, color, direction=101, image=None, make=None, border=None):
        self.color = color
        self.direction = direction
        self.image = image or ""
        self.make = make
        self.border = border


class Theme:
    def __init__(self, id, name, heading, link, title, text, pad, outer, head):
        self.id, self.name = id, name
        self.heading, self.link, self.title, self.text = heading, link, title, text
        self.pad, self.outer, self.head = pad, outer, head


THEMES = [
    # The default theme, exactly as the program writes it when the list is missing.
    Theme("0", "Plain", "clWhite", "#0066CC", "clBlack", "clGray",
          pad=Area("#FF8040"),
          outer=Area("clWhite"),
          head=Area("#0080C0", border="clNavy")),
    Theme("13", "Slate", "#FFFFFF", "#2F6DB5", "#1F2328", "#5A6370",
          pad=Area("#F3F4F6"),
          outer=Area("#3B4450", 101, "qvl_bg_border.png", slate_texture),
          head=Area("#45505E", 102, "qvl_bg_heading.png", slate_heading, border="#2B323B")),
    Theme("14", "Dark Gallery", "#E8E2D4", "#C8A25A", "#F0F0F0", "#A8A8A8",
          pad=Area("#1E1E1E", 108, "qvl_bg_pad.png", dark_pad_light),
          outer=Area("#101010", 105, "qvl_bg_border.png", dark_wall),
          head=Area("clNone", border="#8C7240")),
    Theme("15", "Paper", "#5B4630", "#8C4A2F", "#3B2F22", "#6E6253",
          pad=Area("#FBF8F1", 103, "qvl_bg_pad.png", paper_margin),
          outer=Area("#D9CDB4", 101, "qvl_bg_border.png", paper_texture),
          head=Area("#F3ECDD", 104, "qvl_bg_heading.gif", paper_rule, border="#B0926C")),
    Theme("16", "Sea", "#FFFFFF", "#1B6E9C", "#0D3347", "#4D6B7A",
          pad=Area("#F4F9FB", 104, "qvl_bg_pad.png", sea_waves),
          outer=Area("#0E4D6E", 102, "qvl_bg_border.png", sea_sky),
          head=Area("#1D6F96", 101, border="#0B3F5A")),
    Theme("17", "Forest", "#FFFFFF", "#2E6B3A", "#1E2B20", "#55634F",
          pad=Area("#F5F7F0", 107, "qvl_bg_pad.png", forest_pad_edge),
          outer=Area("#23382A", 106, "qvl_bg_border.png", forest_leaves),
          head=Area("#3A6242", 102, "qvl_bg_heading.png", forest_heading, border="#22402A")),
]


def theme_images(theme):
    """{area name: PIL image or None} with each image made once."""
    out = {}
    for key in ("pad", "outer", "head"):
        area = getattr(theme, key)
        out[key] = area.make() if area.make else None
    return out


def save_theme_image(path, img):
    if path.endswith(".gif"):
        buf = io.BytesIO()
        img.save(buf, "GIF", optimize=False)
        put(path, buf.getvalue())
    else:
        put_png(path, img)


# ---------------------------------------------------------------------------
# ThemeList.xml, in the byte form the program itself writes

def xml_escape(value, attribute):
    # The names here hold neither '&' nor '<'; keep the writer's rule anyway.
    value = value.replace("&", "&amp;").replace("<", "&lt;")
    return value.replace('"', "&quot;") if attribute else value


def xml_element(depth, name, attrs=(), text=None, children=None):
    s = "\r\n" + "   " * depth + "<" + name
    for k, v in attrs:
        s += " " + k + ' = "' + xml_escape(v, True) + '"'
    if children:
        s += ">" + "".join(children) + "\r\n" + "   " * depth + "</" + name + ">"
    elif text:
        s += ">" + xml_escape(text, False) + "</" + name + ">"
    else:
        s += "/>"
    return s


def theme_list_xml():
    themes = []
    for t in THEMES:
        children = [
            xml_element(2, "Name", text=t.name),
            xml_element(2, "General", [("HeadingColor", tcolor_text(t.heading)),
                                       ("LinkColor", tcolor_text(t.link)),
                                       ("TitleColor", tcolor_text(t.title)),
                                       ("TextColor", tcolor_text(t.text))]),
            xml_element(2, "Pad", [("Color", tcolor_text(t.pad.color)), ("Image", t.pad.image),
                                   ("Direction", str(t.pad.direction))]),
            xml_element(2, "OuterBorder", [("Color", tcolor_text(t.outer.color)),
                                           ("Image", t.outer.image),
                                           ("Direction", str(t.outer.direction))]),
            xml_element(2, "PadHeading", [("Color", tcolor_text(t.head.color)),
                                          ("BorderColor", tcolor_text(t.head.border)),
                                          ("Image", t.head.image),
                                          ("Direction", str(t.head.direction))]),
        ]
        themes.append(xml_element(1, "Theme", [("ID", t.id)], children=children))
    doc = '<?xml version = "1.0"?>\r\n' + xml_element(0, "ThemeList", children=themes)
    return doc.encode("utf-8")


# ---------------------------------------------------------------------------
# Style sheets

# How each placement code reads in CSS; any other code shows no image.
CSS_PLACEMENT = {
    101: ("repeat", "left top"),
    102: ("repeat-x", "left top"),
    103: ("repeat-y", "left top"),
    104: ("repeat-x", "left bottom"),
    105: ("repeat-y", "center top"),
    106: ("no-repeat", "left top"),
    107: ("repeat-y", "right top"),
    108: ("no-repeat", "center top"),
}


def css_background(area):
    lines = ["  background-color: %s;" % css_color(area.color)]
    if area.image and area.direction in CSS_PLACEMENT:
        repeat, position = CSS_PLACEMENT[area.direction]
        lines += ["  background-image: url(%s);" % area.image,
                  "  background-repeat: %s;" % repeat,
                  "  background-position: %s;" % position]
    else:
        lines.append("  background-image: none;")
    return "\n".join(lines)


def theme_css(t):
    link = rgb(t.link)
    hover = mix(link, rgb(t.title), 0.4)
    border = "1px solid %s" % css_color(t.head.border)
    return """/* Quorvalimbrette theme "{name}" */

body {{
  margin: 5px 0 20px 0;
  padding: 0;
{outer}
  color: {text};
  font-family: Verdana, "DejaVu Sans", Arial, Helvetica, sans-serif;
  font-size: 11px;
}}

/* The pages are read in quirks mode, where tables inherit no font. */
table {{
  color: {text};
  font-family: Verdana, "DejaVu Sans", Arial, Helvetica, sans-serif;
  font-size: 11px;
  line-height: normal;
}}

a:link, a:visited {{ color: {link}; }}
a:hover, a:active {{ color: {hover}; }}

/* The two columns: pictures on the left, galleries on the right. */
td.pad {{
{pad}
  padding: 1px 5px 20px 5px;
  vertical-align: top;
}}

/* Column headings; the line along their bottom is part of their height. */
#hrow, #lcol {{
{head}
  background-origin: border-box;
  border-bottom: {border};
}}
#hrow h1, #lcol h1 {{
  margin: 0;
  padding: 4px 2px 3px 2px;
  color: {heading};
  font-size: 18px;
  line-height: 22px;
  font-weight: bold;
}}

/* Two rows of five thumbnails. */
#nest {{ margin: 0; border-collapse: collapse; }}
#nest td {{ width: 105px; height: 70px; padding: 5px 0 0 0; vertical-align: top; }}
#nest td + td {{ padding-left: 5px; }}
#nest td.nn {{ padding-right: 0; }}
#nest img {{ display: block; border: 1px solid {link}; background-color: #EEEEEE; }}
#nest a:hover img {{ border-color: #FF0000; }}

/* The picture, its link to the large view, its title and its comment. */
#mpic {{ margin-top: 5px; width: 545px; height: 364px; background-color: #EEEEEE; }}
#mpic img {{ display: block; }}
#flink {{ float: right; width: 69px; margin-top: 5px; line-height: 24px; font-size: 11px; }}
#trow {{ margin-top: 5px; width: 468px; min-height: 24px; }}
#trow h2 {{
  margin: 0;
  padding: 0 2px;
  color: {title};
  font-size: 13px;
  line-height: 24px;
  font-weight: bold;
}}
#drow {{ width: 464px; min-height: 48px; padding: 0 2px; color: {text}; line-height: 14px; }}

/* The list of galleries and the link button. */
#list {{ margin: 0; }}
#list .g, #list .cg {{ width: 165px; margin: 5px 0 0 15px; line-height: 13px; }}
#list .g a {{ text-decoration: underline; }}
#list .cg {{ color: {text}; font-weight: bold; }}
#button {{ margin-top: 30px; }}
#button img {{ border: 0; }}
""".format(name=t.name, outer=css_background(t.outer), pad=css_background(t.pad),
           head=css_background(t.head), border=border, text=css_color(t.text),
           link=css_color(t.link), hover="#%02X%02X%02X" % hover, heading=css_color(t.heading),
           title=css_color(t.title)).encode("ascii")


# ---------------------------------------------------------------------------
# Pictures for the miniature pages: landscapes drawn from a few shapes

SCENES = [
    # sky stops, sun (x, y, r, colour) or None, hill layers (colour, base, amp, freq, phase), water
    ([(0, (250, 196, 120)), (0.6, (244, 140, 96)), (1, (120, 70, 96))], (0.7, 0.52, 0.09, (255, 236, 180)),
     [((92, 60, 88), 0.62, 0.06, 2.0, 0.3), ((58, 36, 60), 0.74, 0.05, 3.1, 1.7)], (70, 50, 80)),
    ([(0, (120, 180, 235)), (1, (205, 230, 248))], (0.2, 0.2, 0.07, (255, 250, 225)),
     [((150, 170, 200), 0.45, 0.14, 1.6, 0.9), ((90, 130, 90), 0.68, 0.06, 2.4, 0.2),
      ((60, 100, 60), 0.82, 0.05, 3.3, 2.1)], None),
    ([(0, (70, 140, 200)), (1, (170, 210, 235))], None,
     [((70, 110, 140), 0.55, 0.03, 1.3, 0.5)], (40, 110, 160)),
    ([(0, (180, 220, 200)), (1, (230, 240, 220))], None,
     [((90, 140, 80), 0.5, 0.08, 2.2, 1.1), ((50, 100, 55), 0.66, 0.07, 3.5, 0.4),
      ((30, 70, 40), 0.8, 0.05, 5.0, 2.6)], None),
    ([(0, (240, 210, 150)), (1, (250, 235, 200))], (0.5, 0.3, 0.1, (255, 245, 210)),
     [((210, 160, 100), 0.6, 0.08, 1.4, 0.8), ((180, 120, 70), 0.76, 0.06, 2.1, 2.3)], None),
    ([(0, (20, 30, 70)), (1, (70, 80, 140))], (0.78, 0.22, 0.05, (240, 240, 220)),
     [((30, 40, 70), 0.6, 0.1, 1.8, 0.1), ((15, 20, 40), 0.75, 0.06, 3.0, 1.4)], (25, 35, 70)),
    ([(0, (140, 200, 240)), (1, (220, 240, 250))], (0.85, 0.15, 0.06, (255, 255, 235)),
     [((110, 170, 80), 0.6, 0.05, 1.5, 0.6), ((80, 150, 60), 0.72, 0.04, 2.6, 1.9)], None),
    ([(0, (200, 215, 230)), (1, (240, 244, 248))], None,
     [((235, 240, 248), 0.42, 0.16, 1.7, 1.3), ((160, 175, 195), 0.62, 0.07, 2.9, 0.7)], (120, 150, 180)),
    ([(0, (255, 180, 140)), (1, (255, 225, 190))], (0.35, 0.56, 0.12, (255, 210, 150)),
     [((120, 90, 100), 0.66, 0.03, 1.1, 0.0)], (200, 120, 110)),
    ([(0, (100, 160, 210)), (1, (190, 220, 240))], None,
     [((120, 100, 80), 0.5, 0.12, 2.7, 0.9), ((90, 70, 55), 0.7, 0.07, 4.2, 2.2)], (60, 120, 150)),
]


def scene(w, h, k):
    ss = 2
    W, H = w * ss, h * ss
    sky, sun, layers, water = SCENES[k % len(SCENES)]
    img = vertical_gradient(W, H, sky)
    d = ImageDraw.Draw(img)
    horizon = 1.0
    if water:
        horizon = layers[-1][1] + 0.08
    if sun:
        sx, sy, sr, sc = sun
        # A soft glow around the sun, blended into the sky.
        R = int(sr * H * 3.2)
        glow = Image.radial_gradient("L").resize((2 * R, 2 * R), Image.Resampling.BILINEAR)
        glow = glow.point(lambda v: int(190 * smooth(1 - v / 235) ** 2))
        mask = Image.new("L", (W, H), 0)
        mask.paste(glow, (int(sx * W) - R, int(sy * H) - R))
        img = Image.composite(Image.new("RGB", (W, H), sc), img, mask)
        d = ImageDraw.Draw(img)
        r = sr * H
        d.ellipse([sx * W - r, sy * H - r, sx * W + r, sy * H + r], fill=sc)
    for colour, base, amp, freq, phase in layers:
        pts = []
        for x in range(0, W + 1, 2):
            t = x / W
            y = base + amp * (math.sin(2 * math.pi * freq * t + phase) * 0.6
                              + math.sin(2 * math.pi * freq * 2.3 * t + phase * 1.7) * 0.3
                              + math.sin(2 * math.pi * freq * 5.1 * t + phase * 0.4) * 0.1)
            pts.append((x, y * H))
        d.polygon(pts + [(W, H), (0, H)], fill=colour)
    if water:
        top = int(horizon * H)
        for y in range(top, H):
            t = (y - top) / max(1, H - top)
            c = mix(water, mix(water, (255, 255, 255), 0.25), t * 0.5)
            d.line([(0, y), (W, y)], fill=c)
        rng = random.Random(k)
        for _ in range(18):
            y = rng.uniform(top + 2, H)
            x = rng.uniform(0, W)
            d.line([(x, y), (x + rng.uniform(10, 40) * ss, y)],
                   fill=mix(water, (255, 255, 255), 0.35), width=ss)
    return img.resize((w, h), Image.Resampling.BOX)


# ---------------------------------------------------------------------------
# A gallery page drawn the way the main window paints it

def draw_theme_image(canvas, img, code, left, top, W, H):
    """Places img in the area (left, top, W, H) of canvas by placement code."""
    if img is None or code < 101 or code > 108:
        return
    w, h = img.size
    area = canvas.crop((left, top, left + W, top + H))
    if code in (101, 102, 104):
        row = Image.new("RGB", (W, h))
        for x in range(0, W, w):
            row.paste(img, (x, 0))
        if code == 101:
            for y in range(0, H, h):
                area.paste(row, (0, y))
        else:
            area.paste(row, (0, 0 if code == 102 else H - h))
    elif code == 106:
        area.paste(img, (0, 0))
    elif code == 108:
        area.paste(img, (int((W - w) / 2), 0))
    else:
        col = Image.new("RGB", (w, H))
        for y in range(0, H, h):
            col.paste(img, (0, y))
        x = {103: 0, 105: int((W - w) / 2), 107: W - w}[code]
        area.paste(col, (x, 0))
    canvas.paste(area, (left, top))


def paint_area(canvas, area, img, left, top, W, H):
    c = rgb(area.color)
    if c is not None:
        ImageDraw.Draw(canvas).rectangle([left, top, left + W - 1, top + H - 1], fill=c)
    draw_theme_image(canvas, img, area.direction, left, top, W, H)


def paint_heading(canvas, theme, img, left, top, W, text, f):
    H = 22 + 8
    paint_area(canvas, theme.head, img, left, top, W, H)
    line = rgb(theme.head.border)
    d = ImageDraw.Draw(canvas)
    if line is not None:
        d.line([(left, top + H - 1), (left + W - 1, top + H - 1)], fill=line)
    d.text((left + 2, top + 4), text, font=f, fill=rgb(theme.heading))
    return top + H


def framed(canvas, pic, left, top, border, width):
    w, h = pic.size
    d = ImageDraw.Draw(canvas)
    d.rectangle([left, top, left + w + 2 * width - 1, top + h + 2 * width - 1], fill=border)
    canvas.paste(pic, (left + width, top + width))


def link_button():
    """The 178 x 40 "Made with Quorvalimbrette" picture as (RGB image, opaque mask)."""
    w, h, ss = 178, 40, 4
    big = vertical_gradient(w * ss, h * ss, [(0, (88, 100, 116)), (0.5, (58, 68, 82)),
                                             (1, (40, 47, 58))])
    mask = Image.new("L", (w * ss, h * ss), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w * ss - 1, h * ss - 1], radius=6 * ss, fill=255)
    d = ImageDraw.Draw(big)
    d.rounded_rectangle([0, 0, w * ss - 1, h * ss - 1], radius=6 * ss, outline=(28, 33, 41),
                        width=ss)
    d.rounded_rectangle([ss, ss, w * ss - 1 - ss, h * ss - 1 - ss], radius=5 * ss,
                        outline=(116, 130, 148), width=ss)
    # An aperture of six blades at the left.
    cx, cy, r = 20 * ss, 20 * ss, 13 * ss
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(232, 236, 240))
    blade_colours = [(245, 180, 70), (235, 110, 80), (200, 90, 150), (90, 130, 210),
                     (70, 170, 170), (130, 190, 90)]
    inner = 5 * ss
    for i in range(6):
        a0 = math.radians(i * 60 - 90)
        a1 = math.radians(i * 60 - 30)
        pts = [(cx + inner * math.cos(a0 + 1.0), cy + inner * math.sin(a0 + 1.0)),
               (cx + (r - 2 * ss) * math.cos(a0), cy + (r - 2 * ss) * math.sin(a0)),
               (cx + (r - 2 * ss) * math.cos(a1), cy + (r - 2 * ss) * math.sin(a1)),
               (cx + inner * math.cos(a1 + 1.0), cy + inner * math.sin(a1 + 1.0))]
        d.polygon(pts, fill=blade_colours[i])
    d.ellipse([cx - inner, cy - inner, cx + inner, cy + inner], fill=(30, 36, 44))
    img = big.resize((w, h), Image.Resampling.BOX)
    mask = mask.resize((w, h), Image.Resampling.BOX).point(lambda v: 255 if v >= 128 else 0)
    d = ImageDraw.Draw(img)
    small = font(10)
    d.text((41, 5), "Made with", font=small, fill=(206, 214, 224))
    size = 15
    while font(size, True).getlength("Quorvalimbrette") > w - 41 - 6:
        size -= 1
    big_font = font(size, True)
    d.text((41, 17), "Quorvalimbrette", font=big_font, fill=(20, 24, 30))
    d.text((40, 16), "Quorvalimbrette", font=big_font, fill=(255, 255, 255))
    return img, mask


def link_button_png():
    """The same picture for the window's right pad, corners transparent."""
    img, mask = link_button()
    img = img.convert("RGBA")
    img.putalpha(mask)
    return img


def link_button_gif():
    img, mask = link_button()
    q = img.quantize(colors=127, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = q.getpalette()[:127 * 3]
    palette += [0, 0, 0] * (128 - len(palette) // 3)
    q.putpalette(palette)
    px, mk = q.load(), mask.load()
    for y in range(img.size[1]):
        for x in range(img.size[0]):
            if mk[x, y] == 0:
                px[x, y] = 127
    buf = io.BytesIO()
    q.save(buf, "GIF", transparency=127, optimize=False)
    return buf.getvalue()


def preview(theme, images):
    """The 200 x 200 miniature: a whole page at full size, scaled down."""
    W = H = 800
    page = Image.new("RGB", (W, H), (255, 255, 255))
    paint_area(page, theme.outer, images["outer"], 0, 0, W, H)
    heading_font = font(18, True)
    left, right = (W - 756) // 2, (W - 756) // 2 + 556
    pad_h = 660
    for x, w in ((left, 555), (right, 200)):
        paint_area(page, theme.pad, images["pad"], x, 5, w, pad_h)
    y0 = paint_heading(page, theme, images["head"], left + 5, 6, 545, "My Photos: Summer",
                       heading_font)
    paint_heading(page, theme, images["head"], right + 5, 6, 190, "Photo Galleries", heading_font)
    link = rgb(theme.link)
    for t in range(1, 11):
        c = (t - 1) % 5
        x = left + c * 110 + 5
        y = y0 + 5 if t <= 5 else y0 + 80
        if t == 1:
            framed(page, scene(103, 68, t - 1), x - 2, y - 2, link, 3)
        elif t != 9:
            framed(page, scene(103, 68, t - 1), x, y, link, 1)
        else:
            ImageDraw.Draw(page).rectangle([x, y, x + 104, y + 69], fill=(238, 238, 238),
                                           outline=link)
    top = y0 + 155
    framed(page, scene(543, 362, 0), left + 5, top, (128, 128, 128), 1)
    d = ImageDraw.Draw(page)
    top += 364 + 5
    d.text((left + 7, top + 4), "Evening at the lake", font=font(13, True), fill=rgb(theme.title))
    d.text((left + 481, top + 4), "Large View", font=font(11), fill=link)
    d.line([(left + 481, top + 17), (left + 481 + font(11).getlength("Large View"), top + 17)],
           fill=link)
    top += 24
    text = rgb(theme.text)
    for i, line in enumerate(("The last light over the water, just before the boats came in.",
                              "Taken from the jetty with the camera resting on a post.")):
        d.text((left + 8, top + 3 + 14 * i), line, font=font(11), fill=text)
    y = y0 + 5
    d.text((right + 5, y + 2), ">>", font=font(9, True), fill=text)
    for i, name in enumerate(("Summer", "Mountains", "The coast", "Family", "Winter walks")):
        f = font(11, i == 0)
        colour = text if i == 0 else link
        d.text((right + 20, y), name, font=f, fill=colour)
        if i:
            d.line([(right + 20, y + 13), (right + 20 + f.getlength(name), y + 13)], fill=colour)
        y += 13 + 5
    button, mask = link_button()
    page.paste(button, (right + 11, y + 25), mask)
    return page.resize((200, 200), Image.Resampling.LANCZOS)


# ---------------------------------------------------------------------------
# Help pages (RTF)

RTF_HEAD = ("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
            "{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs16\r\n")


def rtf(paragraphs):
    """paragraphs: RTF text of each paragraph; an empty one leaves a blank line."""
    body = "".join(p + "\\par\r\n" for p in paragraphs)
    return (RTF_HEAD + body + "}\r\n").encode("ascii")


def rtf_link(target, text):
    return ('{\\field{\\*\\fldinst{HYPERLINK "%s"}}{\\fldrslt{\\ul\\cf1 %s}}}' % (target, text))


def rtf_link_without_target(text):
    """A link that names no target: the pane shows it, a click does nothing."""
    return '{\\field{\\*\\fldinst{HYPERLINK}}{\\fldrslt{\\ul\\cf1 %s}}}' % text


ABOUT = [
    rtf_link_without_target("{\\b Quorvalimbrette}") + " turns your pictures into a photo-gallery web site and publishes it "
    "to your hosting account by FTP.",
    "",
    "Each gallery holds ten pictures, each with a title and a comment. Choose the look of your "
    "pages under {\\b Appearance}, enter your hosting account under {\\b Publish Options}, then "
    "press {\\b Publish}: only what changed since the last publish is sent.",
    "",
    "Your collection is one file. Keep a copy of it with your other backups, and your galleries "
    "are safe even when the computer is not.",
    "",
    "News, questions and new versions: " + rtf_link(HOME_PAGE_URL, HOME_PAGE_URL),
]

FIELD_HELP = {
    101: ["{\\b FTP host address}", "",
          "The name of the server that receives your web site, as your hosting provider gives "
          "it, for example {\\i ftp.example.com}.", "",
          "Type the name only: no {\\i ftp://} in front of it and no folder after it."],
    102: ["{\\b Username}", "",
          "The user name of your hosting account, exactly as your provider gave it to you. "
          "Capital and small letters usually count."],
    103: ["{\\b Password}", "",
          "The password of your hosting account.", "",
          "It is kept in the program's settings on this computer, which only your own user "
          "account can read."],
    104: ["{\\b Destination folder}", "",
          "The folder on the server that your gallery pages go into, for example "
          "{\\i /photos/}. It is made when it does not exist yet.", "",
          "Leave it empty to publish into the folder you arrive in when you log in. Many "
          "providers want web pages in a folder such as {\\i /www/} or {\\i /public_html/}; "
          "ask yours when unsure."],
    201: ["{\\b Port}", "",
          "The port number of your hosting account's FTP server.", "",
          "Almost every server uses {\\b 21}. Change it only when your provider tells you to."],
    301: ["{\\b Proxy host address}", "",
          "The name of the FTP proxy that your network makes you go through, for example "
          "{\\i proxy.example.net}.", "",
          "Most home connections need no proxy. Ask your network administrator when unsure."],
    302: ["{\\b Proxy username}", "",
          "The user name the proxy asks for. Leave it empty when the proxy needs none."],
    303: ["{\\b Proxy password}", "",
          "The password the proxy asks for. Leave it empty when the proxy needs none."],
    304: ["{\\b Proxy port}", "",
          "The port number of the proxy. FTP proxies usually listen on {\\b 21}, which is also "
          "taken when this field is not a number."],
}


# ---------------------------------------------------------------------------
# Window glyphs: drawn large on a grid, scaled down by area averaging

class Canvas:
    """Drawing in grid units on a supersampled transparent picture."""

    def __init__(self, units, pixels, ss=8):
        self.units, self.pixels = units, pixels
        self.k = pixels * ss / units
        self.img = Image.new("RGBA", (pixels * ss, pixels * ss), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    def p(self, pts):
        return [(x * self.k, y * self.k) for x, y in pts]

    def w(self, width):
        return max(1, int(round(width * self.k)))

    def poly(self, pts, fill=None, outline=None, width=1):
        self.d.polygon(self.p(pts), fill=fill)
        if outline:
            pts = list(pts) + [pts[0]]
            self.line(pts, outline, width)

    def line(self, pts, colour, width=1):
        self.d.line(self.p(pts), fill=colour, width=self.w(width), joint="curve")
        r = width * self.k / 2
        for x, y in self.p([pts[0], pts[-1]]):
            self.d.ellipse([x - r, y - r, x + r, y + r], fill=colour)

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, width=1):
        box = [(cx - rx) * self.k, (cy - ry) * self.k, (cx + rx) * self.k, (cy + ry) * self.k]
        self.d.ellipse(box, fill=fill, outline=outline, width=self.w(width) if outline else 0)

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1, radius=0):
        box = [x0 * self.k, y0 * self.k, x1 * self.k, y1 * self.k]
        self.d.rounded_rectangle(box, radius=radius * self.k, fill=fill, outline=outline,
                                 width=self.w(width) if outline else 0)

    def arc(self, cx, cy, r, start, end, colour, width):
        box = [(cx - r) * self.k, (cy - r) * self.k, (cx + r) * self.k, (cy + r) * self.k]
        self.d.arc(box, start, end, fill=colour, width=self.w(width))

    def text(self, cx, cy, s, size, colour, bold=True):
        f = font(int(size * self.k), bold)
        box = self.d.textbbox((0, 0), s, font=f)
        x = cx * self.k - (box[0] + box[2]) / 2
        y = cy * self.k - (box[1] + box[3]) / 2
        self.d.text((x, y), s, font=f, fill=colour)

    def paste(self, other_img, x, y):
        self.img.alpha_composite(other_img, (int(x * self.k), int(y * self.k)))

    def done(self):
        return self.img.resize((self.pixels, self.pixels), Image.Resampling.BOX)


OUTLINE = (46, 52, 64)
BLUE, BLUE_DARK, BLUE_LIGHT = (66, 133, 210), (32, 84, 150), (150, 196, 240)
GREEN, GREEN_DARK = (86, 170, 72), (46, 112, 40)
ORANGE = (240, 140, 40)
RED, RED_DARK = (220, 60, 56), (150, 30, 30)
PAPER = (252, 252, 250)


def landscape(c, x0, y0, x1, y1):
    """A small picture: sky, sun and two hills inside the box."""
    c.rect(x0, y0, x1, y1, fill=(140, 196, 240))
    w, h = x1 - x0, y1 - y0
    c.ellipse(x0 + w * 0.72, y0 + h * 0.3, w * 0.12, w * 0.12, fill=(255, 214, 80))
    c.poly([(x0, y1), (x0, y0 + h * 0.62), (x0 + w * 0.35, y0 + h * 0.35),
            (x0 + w * 0.7, y0 + h * 0.75), (x0 + w * 0.7, y1)], fill=(96, 160, 80))
    c.poly([(x0 + w * 0.3, y1), (x0 + w * 0.68, y0 + h * 0.55), (x1, y0 + h * 0.8), (x1, y1)],
           fill=(60, 124, 64))


def globe(c, cx, cy, r):
    c.ellipse(cx, cy, r, r, fill=BLUE, outline=BLUE_DARK, width=1.2)
    for dy in (-0.5, 0, 0.5):
        half = r * math.sqrt(1 - dy * dy)
        c.line([(cx - half * 0.96, cy + dy * r), (cx + half * 0.96, cy + dy * r)], BLUE_LIGHT, 0.9)
    c.line([(cx, cy - r * 0.96), (cx, cy + r * 0.96)], BLUE_LIGHT, 0.9)
    c.d.arc([(cx - r * 0.5) * c.k, (cy - r) * c.k, (cx + r * 0.5) * c.k, (cy + r) * c.k], 0, 360,
            fill=BLUE_LIGHT, width=c.w(0.9))


def closed_curve(steps, point_at):
    """Points of a closed outline given by its point at each angle."""
    return [point_at(2 * math.pi * i / steps) for i in range(steps)]


def gear(c, cx, cy, r, colour=(120, 128, 140), dark=(70, 76, 88)):
    pts = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        rr = r if (i % 4) in (1, 2) else r * 0.74
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.poly(pts, fill=colour, outline=dark, width=1)
    c.ellipse(cx, cy, r * 0.32, r * 0.32, fill=(240, 242, 245), outline=dark, width=1)


def glyph_new():
    c = Canvas(32, 32)
    c.rect(3, 6, 26, 26, fill=PAPER, outline=OUTLINE, width=1.2, radius=1)
    landscape(c, 6, 9, 23, 23)
    c.ellipse(24, 23, 7, 7, fill=GREEN, outline=GREEN_DARK, width=1.2)
    c.line([(24, 19.2), (24, 26.8)], (255, 255, 255), 2.2)
    c.line([(20.2, 23), (27.8, 23)], (255, 255, 255), 2.2)
    return c.done()


def glyph_appearance():
    c = Canvas(32, 32)

    def rim(a):
        r = 13 + 1.2 * math.sin(3 * a)
        return 16 + r * math.cos(a), 16 + r * 0.82 * math.sin(a)

    c.poly(closed_curve(64, rim), fill=(236, 190, 120), outline=(140, 92, 44), width=1.2)
    c.ellipse(20.5, 21, 2.6, 2.2, fill=(0, 0, 0, 0), outline=(140, 92, 44), width=1.2)
    for (x, y), colour in zip([(9, 13), (14, 8.5), (20.5, 9), (25, 14), (10, 20)],
                              [RED, (250, 200, 40), GREEN, BLUE, (160, 80, 200)]):
        c.ellipse(x, y, 2.7, 2.7, fill=colour, outline=mix(colour, (0, 0, 0), 0.4), width=0.7)
    return c.done()


def glyph_publish():
    c = Canvas(32, 32)
    globe(c, 13, 17, 11)
    c.poly([(24, 5), (31, 13), (27, 13), (27, 24), (21, 24), (21, 13), (17, 13)],
           fill=ORANGE, outline=(150, 80, 20), width=1.1)
    return c.done()


def glyph_publish_options():
    c = Canvas(32, 32)
    globe(c, 12, 13, 10)
    gear(c, 22.5, 22.5, 8.5)
    return c.done()


def glyph_preferences():
    c = Canvas(32, 32)
    c.rect(3, 3, 29, 29, fill=(244, 246, 248), outline=OUTLINE, width=1.2, radius=3)
    for y, x in ((10, 19), (16, 11), (22, 22)):
        c.line([(7, y), (25, y)], (150, 156, 166), 1.6)
        c.rect(x - 2.2, y - 3.2, x + 2.2, y + 3.2, fill=BLUE, outline=BLUE_DARK, width=1, radius=1)
    return c.done()


def glyph_help():
    c = Canvas(32, 32)
    c.ellipse(16, 16, 13.5, 13.5, fill=BLUE, outline=BLUE_DARK, width=1.3)
    c.ellipse(13, 11, 7, 5, fill=(110, 168, 230))
    c.text(16, 16.5, "?", 20, (255, 255, 255))
    return c.done()


def glyph_donate():
    c = Canvas(32, 32)

    def heart(t):
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        return 16 + x * 0.84, 15 - y * 0.84

    c.poly(closed_curve(96, heart), fill=RED, outline=RED_DARK, width=1.2)
    c.ellipse(10.5, 10, 3, 2.2, fill=(240, 130, 120))
    return c.done()


def glyph_back():
    c = Canvas(32, 32)
    c.poly([(3, 16), (15, 4), (15, 11), (28, 11), (28, 21), (15, 21), (15, 28)],
           fill=GREEN, outline=GREEN_DARK, width=1.3)
    c.line([(15.5, 12.6), (26.5, 12.6)], (150, 210, 130), 1)
    return c.done()


def thumb_picture():
    c = Canvas(16, 16)
    c.rect(1, 2.5, 15, 13.5, fill=PAPER, outline=OUTLINE, width=1)
    landscape(c, 2.5, 4, 13.5, 12)
    return c.done()


def thumb_paste():
    c = Canvas(16, 16)
    c.rect(2, 2.5, 14, 15, fill=(196, 140, 80), outline=(110, 70, 30), width=1, radius=1)
    c.rect(4, 5, 12, 13.5, fill=PAPER)
    for y in (7.5, 9.5, 11.5):
        c.line([(5.5, y), (10.5, y)], (150, 156, 166), 0.8)
    c.rect(5.5, 1, 10.5, 4, fill=(170, 176, 186), outline=OUTLINE, width=0.9, radius=0.8)
    return c.done()


def page(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, fill=PAPER, outline=OUTLINE, width=1)
    for i in range(3):
        y = y0 + 2.5 + 2 * i
        if y < y1 - 1.5:
            c.line([(x0 + 2, y), (x1 - 2, y)], (150, 156, 166), 0.8)


def thumb_copy():
    c = Canvas(16, 16)
    page(c, 1.5, 1.5, 10, 11)
    page(c, 6, 5, 14.5, 14.5)
    return c.done()


def thumb_cut():
    c = Canvas(16, 16)
    c.line([(4.5, 1.5), (10.5, 11)], (150, 156, 166), 1.6)
    c.line([(11.5, 1.5), (5.5, 11)], (120, 126, 136), 1.6)
    for x in (4.5, 11.5):
        c.ellipse(x, 12.5, 2.3, 2.3, outline=RED, width=1.3)
    c.ellipse(8, 8.2, 0.8, 0.8, fill=OUTLINE)
    return c.done()


def thumb_delete():
    c = Canvas(16, 16)
    c.line([(3.5, 3.5), (12.5, 12.5)], RED_DARK, 3.4)
    c.line([(12.5, 3.5), (3.5, 12.5)], RED_DARK, 3.4)
    c.line([(3.5, 3.5), (12.5, 12.5)], RED, 2.2)
    c.line([(12.5, 3.5), (3.5, 12.5)], RED, 2.2)
    return c.done()


def thumb_rotate():
    c = Canvas(16, 16)
    c.arc(8, 8.5, 5.3, 200, 110, BLUE_DARK, 2.4)
    c.arc(8, 8.5, 5.3, 200, 110, BLUE, 1.3)
    c.poly([(0.8, 6.2), (6.4, 5.6), (3.4, 10.4)], fill=BLUE, outline=BLUE_DARK, width=0.7)
    return c.done()


def thumb_edit():
    c = Canvas(16, 16)
    c.poly([(3, 13), (3.6, 10), (11.5, 2.1), (13.9, 4.5), (6, 12.4)],
           fill=(250, 196, 60), outline=(150, 100, 20), width=0.8)
    c.poly([(3, 13), (3.6, 10), (6, 12.4)], fill=(240, 220, 190))
    c.poly([(11.5, 2.1), (13.9, 4.5), (14.6, 3.8), (12.2, 1.4)], fill=(230, 120, 130))
    return c.done()


def thumb_hide():
    c = Canvas(16, 16)
    for x in (3, 9):
        c.line([(x + 5, 3), (x, 8), (x + 5, 13)], BLUE_DARK, 2.6)
        c.line([(x + 5, 3), (x, 8), (x + 5, 13)], BLUE, 1.4)
    return c.done()


def disabled(frame):
    """The greyed frame of a disabled button."""
    out = Image.new("RGBA", frame.size)
    src, dst = frame.load(), out.load()
    for y in range(frame.size[1]):
        for x in range(frame.size[0]):
            r, g, b, a = src[x, y]
            v = int(round(140 + (0.299 * r + 0.587 * g + 0.114 * b) * 0.42))
            dst[x, y] = (v, v, v, int(round(a * 0.8)))
    return out


def strip(frame):
    """Normal and disabled frames side by side."""
    w, h = frame.size
    out = Image.new("RGBA", (w * 2, h), (0, 0, 0, 0))
    out.paste(frame, (0, 0))
    out.paste(disabled(frame), (w, 0))
    return out


def program_icon(size):
    c = Canvas(64, size, ss=max(4, 1024 // size))
    c.rect(2, 2, 62, 62, fill=(30, 64, 88), radius=11)
    bg = vertical_gradient(int(56 * c.k), int(56 * c.k), [(0, (58, 116, 150)), (1, (22, 52, 74))])
    mask = Image.new("L", bg.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, bg.size[0] - 1, bg.size[1] - 1],
                                           radius=int(9 * c.k), fill=255)
    c.img.paste(bg, (int(4 * c.k), int(4 * c.k)), mask)

    def print_layer(angle, scene_index):
        layer = Canvas(64, size, ss=max(4, 1024 // size))
        layer.rect(13, 15, 51, 47, fill=(20, 30, 40, 90), radius=1)
        layer.rect(12, 13, 50, 45, fill=PAPER, radius=1)
        pic = scene(int(32 * layer.k), int(24 * layer.k), scene_index).convert("RGBA")
        layer.paste(pic, 15, 16)
        return layer.img.rotate(angle, resample=Image.Resampling.BICUBIC,
                                center=(32 * layer.k, 30 * layer.k))

    c.img.alpha_composite(print_layer(14, 2).transform(
        c.img.size, Image.Transform.AFFINE, (1, 0, -3 * c.k, 0, 1, 2 * c.k)))
    c.img.alpha_composite(print_layer(-10, 1).transform(
        c.img.size, Image.Transform.AFFINE, (1, 0, 3 * c.k, 0, 1, 3 * c.k)))
    c.img.alpha_composite(print_layer(0, 0).transform(
        c.img.size, Image.Transform.AFFINE, (1, 0, 0, 0, 1, -4 * c.k)))
    return c.done()


def logo():
    """The 225 x 153 logo of the about box and the first-start dialog."""
    img = Image.new("RGBA", (225, 153), (0, 0, 0, 0))
    icon = program_icon(96)
    img.alpha_composite(icon, ((225 - 96) // 2, 4))
    d = ImageDraw.Draw(img)
    f = font(22, True)
    width = f.getlength("Quorvalimbrette")
    d.text(((225 - width) / 2, 104), "Quorvalimbrette", font=f, fill=(30, 52, 72))
    f = font(11)
    line = "photo galleries for the web"
    d.text(((225 - f.getlength(line)) / 2, 133), line, font=f, fill=(90, 100, 112))
    return img


def collection_file():
    c = Canvas(16, 16)
    c.poly([(2.5, 1), (10, 1), (13.5, 4.5), (13.5, 15), (2.5, 15)], fill=PAPER, outline=OUTLINE,
           width=0.9)
    c.poly([(10, 1), (10, 4.5), (13.5, 4.5)], fill=(210, 214, 220), outline=OUTLINE, width=0.7)
    landscape(c, 4.5, 7, 11.5, 12.5)
    return c.done()


def information():
    c = Canvas(16, 16)
    c.ellipse(8, 8, 7, 7, fill=BLUE, outline=BLUE_DARK, width=0.9)
    c.ellipse(8, 4.6, 1.2, 1.2, fill=(255, 255, 255))
    c.rect(7, 6.8, 9, 12.2, fill=(255, 255, 255), radius=0.4)
    return c.done()


TOOL_GLYPHS = [
    ("ToolButtonNew", glyph_new),
    ("ToolButtonEdit", glyph_appearance),
    ("ToolButtonPublish", glyph_publish),
    ("ToolButtonPublishOptions", glyph_publish_options),
    ("ToolButtonPreference", glyph_preferences),
    ("ToolButtonHelp", glyph_help),
    ("ToolButtonDonate", glyph_donate),
    ("ToolButtonBack", glyph_back),
    ("ThumbToolPicture", thumb_picture),
    ("ThumbToolPaste", thumb_paste),
    ("ThumbToolCopy", thumb_copy),
    ("ThumbToolCut", thumb_cut),
    ("ThumbToolDelete", thumb_delete),
    ("ThumbToolRotate", thumb_rotate),
    ("ThumbToolEdit", thumb_edit),
    ("ThumbToolHide", thumb_hide),
]


# ---------------------------------------------------------------------------

def make_themes():
    put(os.path.join(RESOURCES, "ThemeList.xml"), theme_list_xml())
    for t in THEMES:
        folder = os.path.join(RESOURCES, "Themes", t.id)
        images = theme_images(t)
        for key in ("pad", "outer", "head"):
            area = getattr(t, key)
            if area.image:
                save_theme_image(os.path.join(folder, area.image), images[key])
        put(os.path.join(folder, "qvl.css"), theme_css(t))
        # The window and the page show palette pictures as their colours.
        shown = {k: (v.convert("RGB") if v is not None else None) for k, v in images.items()}
        put_png(os.path.join(RESOURCES, "ThemesPreview", "qvlt_%s.png" % t.id), preview(t, shown))
    put(os.path.join(RESOURCES, "Themes", "qvl-button.gif"), link_button_gif())


def make_help_pages():
    folder = os.path.join(RESOURCES, "Information")
    put(os.path.join(folder, "aboutus.rtf"), rtf(ABOUT))
    for tag, paragraphs in sorted(FIELD_HELP.items()):
        put(os.path.join(folder, "info_%d.rvf" % tag), rtf(paragraphs))


def make_glyphs():
    names = []
    for name, make in TOOL_GLYPHS:
        put_png(os.path.join(GLYPHS, name + ".png"), strip(make()))
        names.append(name + ".png")
    extras = [("Quorvalimbrette.png", lambda: program_icon(256)),
              ("Quorvalimbrette-48.png", lambda: program_icon(48)),
              ("Logo.png", logo),
              ("CollectionFile.png", collection_file),
              ("Information.png", information),
              ("ImageLink.png", link_button_png)]
    for name, make in extras:
        put_png(os.path.join(GLYPHS, name), make())
        names.append(name)
    qrc = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/glyphs">']
    qrc += ["    <file>%s</file>" % n for n in sorted(names)]
    qrc += ["</qresource>", "</RCC>", ""]
    put(os.path.join(GLYPHS, "glyphs.qrc"), "\n".join(qrc).encode("ascii"))


def report_strays():
    """Files in the generated folders that this script did not make."""
    made = set(written)
    folders = [os.path.join(RESOURCES, f) for f in ("Themes", "ThemesPreview", "Information")]
    folders.append(GLYPHS)
    for top in folders:
        for dirpath, _, files in os.walk(top):
            for f in files:
                path = os.path.normpath(os.path.join(dirpath, f))
                if path not in made:
                    print("not made by this script: " + os.path.relpath(path, ROOT))


def main():
    make_themes()
    make_help_pages()
    make_glyphs()
    report_strays()
    verb = "differ" if CHECK_ONLY else "written"
    for path in differing:
        print("%s: %s" % (verb, path))
    print("%d files, %d %s" % (len(written), len(differing), verb))
    return 1 if CHECK_ONLY and differing else 0


if __name__ == "__main__":
    sys.exit(main())
