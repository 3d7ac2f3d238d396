#!/usr/bin/env python3
"""Writes the tiny seed inputs of the fuzz targets whose formats have no test fixtures of their own."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), 'wb') as f:
        f.write(data)


def wp_header(document_offset, major, minor, index_offset=0):
    # signature, where the document area starts, product 1 (WordPerfect), file type 10 (document),
    # version, no encryption key, the index header's offset
    return (b'\xffWPC' + struct.pack('<I', document_offset) + bytes([1, 10, major, minor]) +
            struct.pack('<HH', 0, index_offset))


# WordPerfect 5.1: the document area follows the header at once; 0x0A ends a line.
write('wpd_reader', 'wp5.wpd', wp_header(16, 0, 1) + b'Hello fuzz world\x0asecond line\x0a')
# WordPerfect 6: an empty index header (no packets) lies between the header and the document area.
index = b'\x02\x00' + struct.pack('<H', 0) + bytes(10)
write('wpd_reader', 'wp6.wpd', wp_header(16 + len(index), 2, 1, 16) + index + b'Hello six world')

write('csv_reader', 'plain.csv', b'a,b,c\n1,2,3\n')
write('csv_reader', 'quoted-bom-crlf.csv', b'\xef\xbb\xbf"name","note, with comma"\r\n"x","say ""hi"""\r\n')
write('csv_reader', 'blank-lines-nul.csv', b'\n\nfirst\x00hidden\n\nlast')
