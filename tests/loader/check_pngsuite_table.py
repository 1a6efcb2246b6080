#!/usr/bin/env python3
"""Checks the loader's PngSuite output with a decoder that shares no code with it.

    loader_print_pngsuite_table DIR > table.txt   # also writes DIR/NAME.rgb
    check_pngsuite_table.py SUITE_DIR DIR

Decodes every accepted file here (zlib, unfiltering, Adam7, bit unpacking) and
applies the conversions the loader asks libpng for: 16-bit samples cut to the
high byte, palette and grey to RGB, grey below 8 bits scaled to 0-255, bKGD
compositing in the file's gamma, gAMA correction for a screen gamma of 2.2,
alpha dropped when there is no bKGD. Samples that went through gamma or
compositing may differ by a rounding step from libpng's tables; all others
must match exactly. Prints one line per file that does not match.
"""
import os
import struct
import sys
import zlib

SCREEN_GAMMA = 2.2
GAMMA_THRESHOLD = 0.05  # libpng leaves gamma alone when file * screen is this close to 1
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    at = 8
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind.decode("latin-1"), data[at + 8:at + 8 + length]
        at += 12 + length


def unfilter(raw, width, height, bits_per_pixel, at):
    stride = (width * bits_per_pixel + 7) // 8
    step = max(1, bits_per_pixel // 8)
    rows, previous = [], bytearray(stride)
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return rows, at


def samples_of(row, count, depth):
    if depth == 16:
        return [(row[2 * i] << 8) | row[2 * i + 1] for i in range(count)]
    if depth == 8:
        return list(row[:count])
    per_byte = 8 // depth
    return [(row[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & ((1 << depth) - 1) for i in range(count)]


def decode(path):
    """Returns width, height and one list of stored samples per pixel, plus the chunks."""
    data = open(path, "rb").read()
    info, idat = {}, b""
    for kind, body in chunks(data):
        if kind == "IDAT":
            idat += body
        elif kind not in info:
            info[kind] = body
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", info["IHDR"])
    channels = CHANNELS[colour]
    raw = zlib.decompress(idat)
    pixels = [[None] * width for _ in range(height)]
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    at = 0
    for x0, y0, dx, dy in passes:
        pass_width = (width - x0 + dx - 1) // dx
        pass_height = (height - y0 + dy - 1) // dy
        if pass_width == 0 or pass_height == 0:
            continue
        rows, at = unfilter(raw, pass_width, pass_height, depth * channels, at)
        for j, row in enumerate(rows):
            values = samples_of(row, pass_width * channels, depth)
            for i in range(pass_width):
                pixels[y0 + j * dy][x0 + i * dx] = values[i * channels:(i + 1) * channels]
    return width, height, depth, colour, pixels, info


def expected_rgb(path):
    """The loader's RGB bytes as floats, and whether rounding may differ."""
    width, height, depth, colour, pixels, info = decode(path)
    top = (1 << depth) - 1
    palette = info.get("PLTE", b"")
    trns = info.get("tRNS")
    gamma = struct.unpack(">I", info["gAMA"])[0] / 100000 if "gAMA" in info else None
    if gamma is not None and abs(gamma * SCREEN_GAMMA - 1) < GAMMA_THRESHOLD:
        gamma = None
    background = None
    if "bKGD" in info:
        body = info["bKGD"]
        if colour == 3:
            index = body[0]
            background = [palette[3 * index + k] / 255 for k in range(3)]
        elif colour in (0, 4):
            background = [struct.unpack(">H", body)[0] / top] * 3
        else:
            background = [v / top for v in struct.unpack(">HHH", body)]

    out = []
    for row in pixels:
        for stored in row:
            if colour == 3:
                index = stored[0]
                rgb = [palette[3 * index + k] / 255 for k in range(3)]
                alpha = trns[index] / 255 if trns is not None and index < len(trns) else 1.0
            else:
                colour_samples = stored[:1] * 3 if colour in (0, 4) else stored[:3]
                if depth == 16:
                    # The high byte is what survives; compositing and gamma
                    # work at 16 bits in libpng, so keep the full value there.
                    rgb = [v / 65535 for v in colour_samples]
                else:
                    rgb = [v / top for v in colour_samples]
                if colour in (4, 6):
                    alpha = stored[-1] / top
                elif trns is not None:
                    key = struct.unpack(">H", trns)[0:1] * 3 if colour == 0 else struct.unpack(">HHH", trns)
                    alpha = 0.0 if list(key) == list(stored[:1] * 3 if colour == 0 else stored[:3]) else 1.0
                else:
                    alpha = 1.0
            if background is not None:
                rgb = [alpha * c + (1 - alpha) * b for c, b in zip(rgb, background)]
                if depth <= 8 and gamma is not None and 0 < alpha < 1:
                    # libpng composites 8-bit data in 8-bit linear steps
                    # before its gamma table, which is coarse near black.
                    rgb = [round(c * 255) / 255 for c in rgb]
            if gamma is not None:
                rgb = [c ** (1 / (gamma * SCREEN_GAMMA)) for c in rgb]
            if depth == 16:
                out.extend(int(c * 65535 + 0.5) >> 8 for c in rgb)  # the high byte
            else:
                out.extend(c * 255 for c in rgb)
    approximate = background is not None or gamma is not None
    return width, height, out, approximate


def main():
    suite, dumped = sys.argv[1], sys.argv[2]
    problems = checked = 0
    for name in sorted(os.listdir(dumped)):
        file = name[:-len(".rgb")]
        loaded = open(os.path.join(dumped, name), "rb").read()
        width, height, want, approximate = expected_rgb(os.path.join(suite, file))
        tolerance = 1 if approximate else 0
        worst = max((abs(got - w) for got, w in zip(loaded, want)), default=0) if approximate else 0
        if len(loaded) != width * height * 3:
            print(f"{file}: {len(loaded)} bytes, expected {width * height * 3}")
            problems += 1
        elif approximate:
            if worst > tolerance + 0.5:
                print(f"{file}: off by up to {worst:.2f}")
                problems += 1
        elif list(loaded) != [int(round(w)) for w in want]:
            first = next(i for i, (g, w) in enumerate(zip(loaded, want)) if g != round(w))
            print(f"{file}: byte {first} is {loaded[first]}, expected {want[first]:.0f}")
            problems += 1
        checked += 1
    print(f"checked {checked} files, {problems} differ")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
