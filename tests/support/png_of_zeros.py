"""Writes a PNG declaring W x H RGBA whose data holds ROWS rows of zeros: a
picture that claims far more pixels than its few bytes hold.
   png_of_zeros.py W H ROWS OUT"""
import struct
import sys
import zlib

w, h, rows, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]


def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)


c = zlib.compressobj(9)
row = bytes(1 + w * 4)
data = b''.join(c.compress(row) for _ in range(rows)) + c.flush()
with open(out, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
