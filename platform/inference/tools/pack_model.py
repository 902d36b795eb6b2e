#!/usr/bin/python3
"""Packs a model file into the factory's model container.

Usage: pack_model.py MODEL OUT.data [--header TEXT]

Layout: 96 bytes of header text (NUL padded, not read by the loader), the model
size as a little-endian int32, then the model bytes.
"""
import argparse
import struct

HEADER_SIZE = 96


def pack(model_bytes, header=b"zorv model container"):
    head = header[:HEADER_SIZE].ljust(HEADER_SIZE, b"\0")
    return head + struct.pack("<i", len(model_bytes)) + model_bytes


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("model")
    p.add_argument("out")
    p.add_argument("--header", default="zorv model container")
    args = p.parse_args()
    with open(args.model, "rb") as f:
        data = f.read()
    with open(args.out, "wb") as f:
        f.write(pack(data, args.header.encode()))


if __name__ == "__main__":
    main()
