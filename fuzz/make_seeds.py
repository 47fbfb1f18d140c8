#!/usr/bin/env python3
"""Writes the small seed corpus of each fuzz harness (run from anywhere)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def layer_file(width, height, wkt=b"", no_data=-9999.0, version=1, cells=None):
    data = struct.pack("<i", version) + struct.pack("<6d", 100, 10, 0, 230, 0, -10)
    data += struct.pack("<i", len(wkt)) + wkt
    data += struct.pack("<iif", width, height, no_data)
    values = cells if cells is not None else [float(i) for i in range(width * height)]
    return data + struct.pack("<%df" % len(values), *values)


WKT = b'PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984"]]]'
write("layer_file_fuzzer", "small", layer_file(3, 2))
write("layer_file_fuzzer", "projected", layer_file(4, 3, WKT, cells=[1, 2, -9999, 4, 5.5, 6, 7, 8, 9, 10, 11, 12]))
write("layer_file_fuzzer", "empty_rows", layer_file(0, 3))
write("layer_file_fuzzer", "negative_length", layer_file(2, 1)[:52] + struct.pack("<i", -5) + struct.pack("<iif", 2, 1, 0) + struct.pack("<2f", 1, 2))
write("layer_file_fuzzer", "truncated", layer_file(3, 2)[:-3])
write("layer_file_fuzzer", "nan_cells", layer_file(2, 2, cells=[float("nan"), float("inf"), -0.0, 1e30]))


def float_grid(header, cells, big_endian=False):
    text = header.encode()
    order = ">" if big_endian else "<"
    return struct.pack("<H", len(text)) + text + struct.pack(order + "%df" % len(cells), *cells)


WORKED = "ncols 4\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n"
TWELVE = [float(i) for i in range(12)]
write("float_grid_fuzzer", "worked", float_grid(WORKED, TWELVE))
write("float_grid_fuzzer", "big_endian", float_grid(WORKED + "byteorder MSBFIRST\n", TWELVE, True))
write("float_grid_fuzzer", "crlf_blanks", float_grid(WORKED.replace("\n", " \t\r\n") + "\n\n single\n", TWELVE))
write("float_grid_fuzzer", "no_cellsize", float_grid("ncols 2\nnrows 2\nxllcorner 1.5e3\nyllcorner -0x1p4\n", [1, 2, 3, 4]))
write("float_grid_fuzzer", "short_data", float_grid(WORKED, TWELVE[:7]))
write("float_grid_fuzzer", "long_line", float_grid("x" * 300 + " ncols 2\nnrows 1\nbyteorder LSBFIRST\n", [1, 2]))
EHDR = ("BYTEORDER      I\nLAYOUT         BIL\nNROWS          3\nNCOLS          4\nNBANDS         1\n"
        "NBITS          32\nBANDROWBYTES   16\nTOTALROWBYTES  16\nPIXELTYPE      FLOAT\n"
        "ULXMAP         105.25\nULYMAP         226.75\nXDIM           10\nYDIM           7.5\n"
        "NODATA         -9999\n")
write("float_grid_fuzzer", "ehdr", float_grid(EHDR, TWELVE))
write("float_grid_fuzzer", "ehdr_skip_big_endian",
      float_grid("NCOLS 4\nNROWS 3\nSKIPBYTES 4\nBYTEORDER M\nXLLCORNER 1\nYLLCENTER 2\n", [0.0] + TWELVE, True))


# ---- GeoTIFF: small files written byte by byte, so the seeds need no GDAL ----
TIFF_TYPES = {"B": 1, "A": 2, "H": 3, "I": 4, "d": 12}
SAMPLE = {"u8": ("B", 8, 1), "i16": ("h", 16, 2), "u16": ("H", 16, 1), "i32": ("i", 32, 2),
          "f32": ("f", 32, 3), "f64": ("d", 64, 3)}


def tiff(width, height, kind, cells, *, big_endian=False, tile=None, packbits=False,
         no_data=None, georef=True, bands=1, planar=1):
    """A classic TIFF of one strip (or tiles of `tile` pixels), uncompressed or PackBits."""
    order = ">" if big_endian else "<"
    code, bits, sample_format = SAMPLE[kind]

    def pixels(values):
        return struct.pack(order + "%d%s" % (len(values), code), *values)

    if tile:
        chunks = []
        for ty in range(0, height, tile):
            for tx in range(0, width, tile):
                block = []
                for y in range(ty, ty + tile):
                    for x in range(tx, tx + tile):
                        inside = x < width and y < height
                        for b in range(bands):
                            block.append(cells[(y * width + x) * bands + b] if inside else 0)
                chunks.append(pixels(block))
    else:
        chunks = [pixels(cells)]
    if packbits:
        # Literal runs of at most 128 bytes.
        packed = []
        for chunk in chunks:
            out = b""
            for i in range(0, len(chunk), 128):
                part = chunk[i:i + 128]
                out += bytes([len(part) - 1]) + part
            packed.append(out)
        chunks = packed

    tags = {256: ("I", [width]), 257: ("I", [height]), 258: ("H", [bits] * bands),
            259: ("H", [32773 if packbits else 1]), 262: ("H", [1]), 277: ("H", [bands]),
            284: ("H", [planar]), 339: ("H", [sample_format] * bands)}
    if no_data is not None:
        tags[42113] = ("A", no_data.encode() + b"\0")
    if georef:
        tags[33550] = ("d", [10.0, 10.0, 0.0])
        tags[33922] = ("d", [0.0, 0.0, 0.0, 500000.0, 4500000.0, 0.0])
        # Projected, UTM 33N on WGS84, metres.
        tags[34735] = ("H", [1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32633])
    offsets_tag, counts_tag = (324, 325) if tile else (273, 279)
    if tile:
        tags[322] = ("H", [tile])
        tags[323] = ("H", [tile])
    else:
        tags[278] = ("I", [height])
    tags[offsets_tag] = ("I", [0] * len(chunks))
    tags[counts_tag] = ("I", [len(c) for c in chunks])

    def encode(kind_code, values):
        if kind_code == "A":
            return values
        return struct.pack(order + "%d%s" % (len(values), kind_code), *values)

    entries = sorted(tags.items())
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    # Out-of-line values after the directory, then the pixel chunks.
    extra = b""
    layout = []
    for tag, (kind_code, values) in entries:
        raw = encode(kind_code, values)
        if len(raw) > 4:
            layout.append((tag, kind_code, values, data_at + len(extra)))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
        else:
            layout.append((tag, kind_code, values, None))
    chunk_at = data_at + len(extra)
    starts = []
    for c in chunks:
        starts.append(chunk_at)
        chunk_at += len(c)
    # Rewrite the offsets now that they are known.
    extra = b""
    final = []
    for tag, kind_code, values, _ in layout:
        if tag == offsets_tag:
            values = starts
        raw = encode(kind_code, values)
        if len(raw) > 4:
            final.append((tag, kind_code, len(values), struct.pack(order + "I", data_at + len(extra))))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
        else:
            final.append((tag, kind_code, len(values), raw.ljust(4, b"\0")))
    head = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    ifd = struct.pack(order + "H", len(final))
    for tag, kind_code, count, value in final:
        ifd += struct.pack(order + "HHI", tag, TIFF_TYPES[kind_code], count) + value
    ifd += struct.pack(order + "I", 0)
    return head + ifd + extra + b"".join(chunks)


SIX = [1.0, 2.0, -9999.0, 4.0, 5.5, 6.0]
write("geotiff_fuzzer", "float_strip", tiff(3, 2, "f32", SIX, no_data="-9999"))
write("geotiff_fuzzer", "float_big_endian", tiff(3, 2, "f32", SIX, big_endian=True))
write("geotiff_fuzzer", "int16_nodata", tiff(4, 3, "i16", list(range(-6, 6)), no_data="-32768"))
write("geotiff_fuzzer", "byte_classes", tiff(5, 2, "u8", [0, 1, 2, 3, 254, 255, 7, 8, 9, 10], georef=False))
write("geotiff_fuzzer", "int32_classes", tiff(3, 3, "i32", [-9999, 1, 256, 257, 5, 6, 7, 8, 9], no_data="-9999"))
write("geotiff_fuzzer", "tiled_packbits", tiff(20, 18, "u16", [i % 300 for i in range(360)], tile=16, packbits=True))
write("geotiff_fuzzer", "float64_two_bands", tiff(2, 2, "f64", [1, 10, 2, 20, 3, 30, 4, 40], bands=2))
write("geotiff_fuzzer", "float_nan", tiff(2, 2, "f32", [float("nan"), float("inf"), -0.0, 1e30], no_data="nan"))


def range_figures(cells, lo, hi, *, width=None, height=1, no_data=-9999.0, lowest=0, span=1024,
                  pick=0, whole=False):
    width = width if width is not None else len(cells)
    head = struct.pack("<BBB", pick | (0x10 if whole else 0), width - 1, height - 1)
    head += struct.pack("<fffii", lo, hi, no_data, lowest, span)
    return head + struct.pack("<%d%s" % (len(cells), "h" if whole else "f"), *cells)


INF, NAN = float("inf"), float("nan")
MIXED = [-2.0, 0.5, 3.0, INF, -INF, NAN, -9999.0, 0.25, -0.0, 1.0]
write("range_figures_fuzzer", "far_below", range_figures([-1e6], 0, 1, width=64))
for pick in range(4):
    write("range_figures_fuzzer", "mixed_set%d" % pick, range_figures(MIXED, 0, 1, width=130, height=2, pick=pick))
write("range_figures_fuzzer", "nan_range", range_figures(MIXED, NAN, 1, width=65))
write("range_figures_fuzzer", "infinite_range", range_figures(MIXED, -INF, INF, width=128))
write("range_figures_fuzzer", "reversed_range", range_figures(MIXED, 1, 0, width=63))
write("range_figures_fuzzer", "zero_span", range_figures(MIXED, 0.5, 0.5, width=64))
write("range_figures_fuzzer", "huge_span", range_figures([-3.4e38, 0, 3.4e38, 1e37], -3.4e38, 3.4e38, width=200))
write("range_figures_fuzzer", "denormal_span", range_figures([1e-45, 3e-45, -1e-45, 0.0], 0, 1e-44, width=96))
DEM = [100 + (i * 37) % 300 for i in range(64)]
write("range_figures_fuzzer", "whole_dem", range_figures(DEM, 100, 399, width=256, height=4, whole=True))
write("range_figures_fuzzer", "whole_past_table", range_figures(DEM, 100, 399, width=70, lowest=200, whole=True))
write("range_figures_fuzzer", "whole_no_table", range_figures(DEM, 100, 399, width=70, span=0, whole=True))
write("range_figures_fuzzer", "whole_near_int32_top",
      range_figures([2147483520.0, 2147483648.0, 2147483904.0], 2147483520.0, 2147483904.0, width=66,
                    lowest=2147483520, span=512))
write("range_figures_fuzzer", "count_table_overflow",
      range_figures([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 0, 1, width=8)[:23]
      + struct.pack("<4q", 2**63 - 1, 1, -1, 5))
