#!/usr/bin/env python3
"""A file whose drive fails part-way: mounts a one-file FUSE file system at
MOUNTPOINT holding NAME, with the bytes of SOURCE, whose reads fail with EIO
(as a failing disk's do) from byte FAIL_AT on.

   eio_fuse.py MOUNTPOINT SOURCE NAME FAIL_AT

Returns once the file system is mounted and serves it from a child process
until it is unmounted. Needs a mount namespace of its own (unshare -Urm) or
root. Speaks the kernel's FUSE protocol itself (no libfuse).
"""
import ctypes
import errno
import os
import struct
import sys

LOOKUP, FORGET, GETATTR, OPEN, READ, STATFS, RELEASE, FLUSH, INIT = 1, 2, 3, 14, 15, 17, 18, 25, 26
OPENDIR, READDIR, RELEASEDIR, ACCESS, INTERRUPT, DESTROY, BATCH_FORGET = 27, 28, 29, 34, 36, 38, 42
NO_REPLY = {FORGET, BATCH_FORGET, INTERRUPT}
ROOT, FILE = 1, 2
IN_HEADER = struct.Struct("<IIQQIIII")  # len, opcode, unique, nodeid, uid, gid, pid, padding
OUT_HEADER = struct.Struct("<IiQ")      # len, error, unique


def attr(node, size):
    mode = 0o40555 if node == ROOT else 0o100444
    # ino, size, blocks, atime, mtime, ctime, three nanoseconds, mode, nlink,
    # uid, gid, rdev, blksize, flags
    return struct.pack("<QQQQQQIIIIIIIIII", node, size, (size + 511) // 512, 0, 0, 0, 0, 0, 0, mode,
                       2 if node == ROOT else 1, 0, 0, 0, 4096, 0)


def serve(fd, data, name, fail_at):
    def reply(unique, error=0, body=b""):
        os.write(fd, OUT_HEADER.pack(OUT_HEADER.size + len(body), -error, unique) + body)

    while True:
        try:
            msg = os.read(fd, 1 << 21)
        except OSError as e:
            if e.errno in (errno.EINTR, errno.EAGAIN):
                continue
            return  # ENODEV: unmounted
        if not msg:
            return
        _, op, unique, node, *_ = IN_HEADER.unpack_from(msg)
        arg = msg[IN_HEADER.size:]
        if op in NO_REPLY:
            continue
        if op == INIT:
            major, minor, readahead, _flags = struct.unpack_from("<IIII", arg)
            body = struct.pack("<IIIIHHIIHHI", 7, min(minor, 31), readahead, 0, 16, 12, 65536, 1, 32, 0, 0)
            reply(unique, 0, body + b"\0" * 28)
        elif op == LOOKUP:
            if node == ROOT and arg.rstrip(b"\0") == name:
                reply(unique, 0, struct.pack("<QQQQII", FILE, 0, 3600, 3600, 0, 0) + attr(FILE, len(data)))
            else:
                reply(unique, errno.ENOENT)
        elif op == GETATTR:
            reply(unique, 0, struct.pack("<QII", 3600, 0, 0) + attr(node, len(data) if node == FILE else 0))
        elif op in (OPEN, OPENDIR):
            reply(unique, 0, struct.pack("<QII", 0, 0, 0))
        elif op == READ:
            _fh, offset, size = struct.unpack_from("<QQI", arg)
            if offset + size > fail_at and offset < len(data):
                reply(unique, errno.EIO)
            else:
                reply(unique, 0, data[offset:offset + size])
        elif op == READDIR:
            reply(unique, 0, b"")
        elif op == STATFS:
            reply(unique, 0, b"\0" * 80)
        elif op in (RELEASE, RELEASEDIR, FLUSH, ACCESS):
            reply(unique)
        elif op == DESTROY:
            reply(unique)
            return
        else:
            reply(unique, errno.ENOSYS)


def main():
    mountpoint, source, name, fail_at = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4])
    with open(source, "rb") as f:
        data = f.read()
    fd = os.open("/dev/fuse", os.O_RDWR)
    libc = ctypes.CDLL(None, use_errno=True)
    options = f"fd={fd},rootmode=40000,user_id={os.getuid()},group_id={os.getgid()},allow_other".encode()
    ms_nosuid, ms_nodev = 2, 4
    if libc.mount(b"eio", mountpoint.encode(), b"fuse", ms_nosuid | ms_nodev, options) != 0:
        err = ctypes.get_errno()
        sys.exit(f"eio_fuse: cannot mount: {os.strerror(err)}")
    if os.fork() == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for std in (0, 1, 2):
            os.dup2(devnull, std)
        serve(fd, data, name, fail_at)
        os._exit(0)


if __name__ == "__main__":
    main()
