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
