#!/usr/bin/env python3
"""Lays out a ProDOS volume in block order (a .po image) holding the files
given, so that the demo and the benchmark have an Apple II disk of their own.

    make_disk.py OUT.po [--blocks N] [--volume NAME] FILE[=PATH#ttaaaa] ...

Each FILE goes on the disk under PATH (ProDOS names, '/' between folders)
with file type tt and aux type aaaa; without '=' the file's own name is used,
which must then end in its '#ttaaaa' suffix. Folders are made as needed.
Files up to 128K are stored as seedling or sapling files.
"""
import os
import re
import struct
import sys

BLOCK = 512
ENTRY = 0x27
PER_BLOCK = 13
NAME_RE = re.compile(r"^[A-Z][A-Z0-9.]{0,14}$")


class Disk:
    def __init__(self, blocks, volume):
        self.blocks = blocks
        self.data = bytearray(blocks * BLOCK)
        self.used = set(range(0, 7))  # boot blocks, the volume directory (2-5), the bit map (6)
        self.next = 7
        self.dirs = {"": Directory(self, 2, volume, None, [3, 4, 5])}

    def alloc(self):
        while self.next in self.used:
            self.next += 1
        if self.next >= self.blocks:
            sys.exit("make_disk: the volume is full")
        self.used.add(self.next)
        return self.next

    def put(self, block, offset, raw):
        at = block * BLOCK + offset
        self.data[at:at + len(raw)] = raw

    def directory(self, path):
        if path in self.dirs:
            return self.dirs[path]
        parent_path, _, name = path.rpartition("/")
        parent = self.directory(parent_path)
        key = self.alloc()
        slot = parent.add_entry(0xD, name, 0x0F, key, 1, BLOCK, 0)
        d = Directory(self, key, name, (parent, slot), [])
        self.dirs[path] = d
        return d

    def add_file(self, path, type_, aux, content):
        folder, _, name = path.rpartition("/")
        d = self.directory(folder)
        if len(content) > 256 * BLOCK:
            sys.exit("make_disk: %s is larger than 128K" % path)
        if len(content) <= BLOCK:
            key = self.alloc()
            self.put(key, 0, content)
            d.add_entry(1, name, type_, key, 1, len(content), aux)
            return
        index = self.alloc()
        count = (len(content) + BLOCK - 1) // BLOCK
        for k in range(count):
            b = self.alloc()
            self.put(b, 0, content[k * BLOCK:(k + 1) * BLOCK])
            self.put(index, k, bytes([b & 0xFF]))
            self.put(index, 256 + k, bytes([b >> 8]))
        d.add_entry(2, name, type_, index, count + 1, len(content), aux)

    def finish(self):
        bitmap = bytearray(BLOCK)
        for b in range(self.blocks):
            if b not in self.used:
                bitmap[b // 8] |= 0x80 >> (b % 8)
        self.put(6, 0, bitmap)
        for d in self.dirs.values():
            d.write_header()
        return bytes(self.data)


class Directory:
    def __init__(self, disk, key, name, parent, more_blocks):
        self.disk, self.key, self.name, self.parent = disk, key, name, parent
        self.blocks = [key] + more_blocks
        self.count = 0
        self.slot = 1  # entry 0 of the key block is the header

    def add_entry(self, storage, name, type_, key, used, eof, aux):
        if not NAME_RE.match(name):
            sys.exit("make_disk: %r is not a ProDOS name" % name)
        index = self.slot // PER_BLOCK
        while index >= len(self.blocks):
            self.blocks.append(self.disk.alloc())
        block, k = self.blocks[index], self.slot % PER_BLOCK
        raw = bytearray(ENTRY)
        raw[0] = storage << 4 | len(name)
        raw[1:1 + len(name)] = name.encode("ascii")
        raw[0x10] = type_
        struct.pack_into("<HH", raw, 0x11, key, used)
        raw[0x15:0x18] = struct.pack("<I", eof)[:3]
        raw[0x1E] = 0xE3  # access: read, write, rename, destroy
        struct.pack_into("<H", raw, 0x1F, aux)
        struct.pack_into("<H", raw, 0x25, self.key)  # the directory holding the entry
        self.disk.put(block, 4 + k * ENTRY, raw)
        self.slot += 1
        self.count += 1
        return (block, k)

    def write_header(self):
        for i, b in enumerate(self.blocks):
            prev = self.blocks[i - 1] if i else 0
            nxt = self.blocks[i + 1] if i + 1 < len(self.blocks) else 0
            self.disk.put(b, 0, struct.pack("<HH", prev, nxt))
        raw = bytearray(ENTRY)
        raw[0] = (0xF if self.parent is None else 0xE) << 4 | len(self.name)
        raw[1:1 + len(self.name)] = self.name.encode("ascii")
        raw[0x1C] = 0  # version, min version
        raw[0x1E] = 0xE3
        raw[0x1F], raw[0x20] = ENTRY, PER_BLOCK
        struct.pack_into("<H", raw, 0x21, self.count)
        if self.parent is None:
            struct.pack_into("<HH", raw, 0x23, 6, self.disk.blocks)
        else:
            raw[0x10] = 0x75
            (block, k), parent = self.parent[1], self.parent[0]
            struct.pack_into("<HBB", raw, 0x23, block, k + 1, ENTRY)
            # the parent's entry counts the blocks this directory uses
            self.disk.put(block, 4 + k * ENTRY + 0x13, struct.pack("<H", len(self.blocks)))
            self.disk.put(block, 4 + k * ENTRY + 0x15, struct.pack("<I", len(self.blocks) * BLOCK)[:3])
        self.disk.put(self.key, 4, raw)


def main(argv):
    blocks, volume, files = 280, "KELVARO", []
    args = iter(argv[2:])
    for a in args:
        if a == "--blocks":
            blocks = int(next(args))
        elif a == "--volume":
            volume = next(args)
        else:
            files.append(a)
    if len(argv) < 2 or not NAME_RE.match(volume):
        sys.exit(__doc__)
    disk = Disk(blocks, volume)
    for f in files:
        src, _, path = f.partition("=")
        path = path or os.path.basename(src)
        m = re.match(r"^(.*)#([0-9a-fA-F]{2})([0-9a-fA-F]{4})$", path)
        if not m:
            sys.exit("make_disk: %s needs a #ttaaaa suffix" % path)
        with open(src, "rb") as fh:
            disk.add_file(m.group(1), int(m.group(2), 16), int(m.group(3), 16), fh.read())
    with open(argv[1], "wb") as out:
        out.write(disk.finish())


if __name__ == "__main__":
    main(sys.argv)
