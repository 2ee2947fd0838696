"""Writes a gzip tar for the update tests.

usage: make_tar.py OUT KIND [VERSION]

good      a program folder: velk-pdf-toolkit (prints VERSION and its
          arguments, also to standard error), lib/data.txt,
          lib/link -> data.txt
dotdot    also holds ../evil
absolute  also holds /tmp/velk-evil-<pid>
escape    also holds a link lib/out -> ../../outside
device    also holds a character device
"""
import io
import os
import sys
import tarfile

out, kind = sys.argv[1:3]
version = sys.argv[3] if len(sys.argv) > 3 else "0"


def add_file(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    tar.addfile(info, io.BytesIO(data))


def add_link(tar, name, target):
    info = tarfile.TarInfo(name)
    info.type = tarfile.SYMTYPE
    info.linkname = target
    tar.addfile(info)


with tarfile.open(out, "w:gz") as tar:
    add_file(tar, "velk-pdf-toolkit", f"#!/bin/sh\necho {version} \"$@\"\necho {version} \"$@\" >&2\n".encode(), 0o755)
    add_file(tar, "lib/data.txt", b"data")
    add_link(tar, "lib/link", "data.txt")
    if kind == "dotdot":
        add_file(tar, "../evil", b"evil")
    elif kind == "absolute":
        add_file(tar, f"/tmp/velk-evil-{os.getpid()}", b"evil")
    elif kind == "escape":
        add_link(tar, "lib/out", "../../outside")
    elif kind == "device":
        info = tarfile.TarInfo("lib/null")
        info.type = tarfile.CHRTYPE
        info.devmajor, info.devminor = 1, 3
        tar.addfile(info)
