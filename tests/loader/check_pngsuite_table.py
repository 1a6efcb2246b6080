#!/usr/bin/env python3
"""Checks the loader's PngSuite output with a decoder that shares no code with it.

    loader_print_pngsuite_table DIR > table.txt   # also writes DIR/NAME.rgb, DIR/libpng-version
    check_pngsuite_table.py SUITE_DIR DIR [TABLE]

Decodes every accepted file here (zlib, unfiltering, Adam7, bit unpacking) and
applies the conversions the loader asks libpng for: 16-bit samples cut to the
high byte, palette and grey to RGB, grey below 8 bits scaled to 0-255, bKGD
compositing in the file's gamma, gAMA correction for a screen gamma of 2.2,
alpha dropped when there is no bKGD. Samples that went through 8-bit gamma or
partial compositing may differ by a rounding step from libpng's tables; all
others must match exactly, including 16-bit samples corrected for gamma on
their way to 8 bits, which are worked out the way libpng builds that table
for the libpng release named in DIR/libpng-version (see gamma_16_to_8).
Prints one line per file that does not match.

With TABLE (pngsuite_table.txt), also checks the table itself: for every row
of a file whose pixels this decoder predicts exactly, the row's hash must be
the hash of the predicted bytes under each libpng behaviour that the row's
release range covers, so that a file whose pixels differ between libpng
releases cannot be recorded with one row for both.
"""
import math
import os
import struct
import sys
import zlib

SCREEN_GAMMA = 2.2
SCREEN_GAMMA_FIXED = 220000  # libpng's fixed point: 1.0 is 100000
MAX_GAMMA_8 = 11  # input bits libpng's 16-to-8 gamma table keeps, at most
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


# The release whose gamma tables gamma_16_to_8 follows from: libpng 1.6.47
# reworked gAMA handling for the precedence rules of PNG's third edition, and
# since then the table takes its exponent as the reciprocal of the rounded
# correction instead of the product of the two gammas (see pngsuite_table.txt).
RECIPROCAL_EXPONENT_SINCE = 10647
# One release on either side, to try each behaviour on the table's rows.
BEHAVIOURS = {"before 1.6.47": 10646, "from 1.6.47": 10647}


def round_half_up(value):
    return math.floor(value + .5)


def gamma_16_to_8(file_gamma, shift, libpng):
    """libpng's table from a 16-bit sample (indexed by sample >> shift) to the
    8-bit output of gamma correction for SCREEN_GAMMA, as png_build_16to8_table
    fills it: for each output byte, the input at which the next one begins."""
    if libpng < RECIPROCAL_EXPONENT_SINCE:
        exponent = round_half_up(file_gamma * 1e-5 * SCREEN_GAMMA_FIXED)  # png_product2
    else:
        correction = round_half_up(1e15 / SCREEN_GAMMA_FIXED / file_gamma)  # png_reciprocal2
        exponent = round_half_up(1e10 / correction)  # png_reciprocal
    size = 1 << (16 - shift)
    table = []
    for out in range(255):
        boundary = out * 257 + 128
        boundary = round_half_up(65535 * (boundary / 65535) ** (exponent * 1e-5))
        end = (boundary * (size - 1) + 32768) // 65535 + 1
        table.extend([out] * max(0, min(end, size) - len(table)))
    table.extend([255] * (size - len(table)))
    return table


def expected_rgb(path, libpng):
    """The loader's RGB bytes as floats, each with whether it is exact (a
    rounding step of libpng's may make the others differ by 1)."""
    width, height, depth, colour, pixels, info = decode(path)
    top = (1 << depth) - 1
    palette = info.get("PLTE", b"")
    trns = info.get("tRNS")
    file_gamma = struct.unpack(">I", info["gAMA"])[0] if "gAMA" in info else None
    gamma = file_gamma / 100000 if file_gamma is not None else None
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
    # 16-bit samples corrected for gamma go through libpng's 16-to-8 table.
    table_16_to_8 = None
    if depth == 16 and gamma is not None:
        significant = info.get("sBIT", b"")
        bits = max(significant[:1 if colour in (0, 4) else 3], default=0)
        shift = 16 - bits if 0 < bits < 16 else 0
        shift = min(8, max(shift, 16 - MAX_GAMMA_8))
        table_16_to_8 = (gamma_16_to_8(file_gamma, shift, libpng), shift)
    # Fully transparent 16-bit samples take the background, which libpng
    # corrects for the screen at 16 bits (png_gamma_16bit_correct) before the
    # high byte is kept.
    background_16_to_8 = None
    if table_16_to_8 is not None and background is not None:
        exponent = round_half_up(1e15 / file_gamma / SCREEN_GAMMA_FIXED) * 1e-5  # png_reciprocal2
        stored = struct.unpack(">H", info["bKGD"]) * 3 if colour in (0, 4) else struct.unpack(">HHH", info["bKGD"])
        background_16_to_8 = [(round_half_up(65535 * (v / 65535) ** exponent) if 0 < v < 65535 else v) >> 8
                              for v in stored]

    out, exact = [], []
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
            if table_16_to_8 is not None and (alpha == 1.0 or background is None):
                # Opaque, or alpha to be dropped: only the table applies.
                table, shift = table_16_to_8
                out.extend(table[v >> shift] for v in colour_samples)
                exact.extend([True] * 3)
                continue
            if background_16_to_8 is not None and alpha == 0.0:
                out.extend(background_16_to_8)
                exact.extend([True] * 3)
                continue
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
            exact.extend([background is None and gamma is None] * 3)
    return width, height, out, exact


def fnv1a(data):
    """The table's hash: 64-bit FNV-1a, as 16 hex digits."""
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return f"{value:016x}"


def version_number(text):
    """'1.6.47' as libpng numbers its releases: 10647."""
    major, minor, release = (int(part) for part in text.split("."))
    return major * 10000 + minor * 100 + release


def in_range(libpng, release_range):
    """Whether a table row's release column ('' for every release,
    'libpng<1.6.47' or 'libpng>=1.6.47') covers the release number libpng."""
    if not release_range:
        return True
    for operator, test in (("<", lambda a, b: a < b), (">=", lambda a, b: a >= b)):
        prefix = "libpng" + operator
        if release_range.startswith(prefix) and release_range[len(prefix):][:1].isdigit():
            return test(libpng, version_number(release_range[len(prefix):]))
    raise ValueError(f"unknown libpng release range {release_range!r}")


def check_table(suite, table_path):
    """Compares the table's accepted rows with the bytes predicted exactly."""
    problems = checked = 0
    for line in open(table_path):
        fields = line.split()
        if not fields or fields[0].startswith("#") or fields[3] != "accepted":
            continue
        file, recorded, release_range = fields[0], fields[4], (fields[5] if len(fields) > 5 else "")
        for behaviour, libpng in BEHAVIOURS.items():
            if not in_range(libpng, release_range):
                continue
            _, _, want, exact = expected_rgb(os.path.join(suite, file), libpng)
            if not all(exact):
                continue
            checked += 1
            predicted = fnv1a(bytes(int(round(w)) for w in want))
            if predicted != recorded:
                print(f"{file} {release_range or '(every release)'}: the table has {recorded}, "
                      f"libpng {behaviour} gives {predicted}")
                problems += 1
    print(f"compared {checked} table rows with exact predictions (each once per libpng behaviour it covers), "
          f"{problems} differ")
    return problems


def main():
    suite, dumped = sys.argv[1], sys.argv[2]
    libpng = int(open(os.path.join(dumped, "libpng-version")).read())
    problems = checked = 0
    for name in sorted(os.listdir(dumped)):
        if not name.endswith(".rgb"):
            continue
        file = name[:-len(".rgb")]
        loaded = open(os.path.join(dumped, name), "rb").read()
        width, height, want, exact = expected_rgb(os.path.join(suite, file), libpng)
        if len(loaded) != width * height * 3:
            print(f"{file}: {len(loaded)} bytes, expected {width * height * 3}")
            problems += 1
            checked += 1
            continue
        wrong = [i for i, (got, w, e) in enumerate(zip(loaded, want, exact))
                 if (got != round(w) if e else abs(got - w) > 1.5)]
        if wrong:
            first = wrong[0]
            print(f"{file}: {len(wrong)} samples differ, the first is byte {first}: {loaded[first]}, "
                  f"expected {want[first]:.2f}{'' if exact[first] else ' within 1'}")
            problems += 1
        checked += 1
    print(f"checked {checked} files against libpng {libpng // 10000}.{libpng // 100 % 100}.{libpng % 100}, "
          f"{problems} differ")
    if len(sys.argv) > 3:
        problems += check_table(suite, sys.argv[3])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
