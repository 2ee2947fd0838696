"""Writes a PNG declaring W x H RGBA (RGB with "rgb") whose data holds ROWS
rows of zeros: a picture that claims far more pixels than its few bytes hold,
or, with ROWS = H, a sound one that is small and very large once decoded.
   png_of_zeros.py W H ROWS OUT [rgb]"""
import struct
import sys
import zlib

w, h, rows, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
channels, colour_type = (3, 2) if sys.argv[5:] == ['rgb'] else (4, 6)


def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)


c = zlib.compressobj(9)
row = bytes(1 + w * channels)
data = b''.join(c.compress(row) for _ in range(rows)) + c.flush()
with open(out, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, colour_type, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
