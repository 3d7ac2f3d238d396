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

write('xml_reader', 'document.xml',
      b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
      b'<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t xml:space="preserve"> lo</w:t>'
      b'<w:tab/><w:br/></w:r><w:r><w:drawing><w:t>x</w:t></w:drawing></w:r></w:p>'
      b'<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>')
write('xml_reader', 'sheet.xml',
      b'<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><f>1+1</f><v>2</v></c>'
      b'<c t="inlineStr"><is><t>in &amp; line</t></is></c></row></sheetData></worksheet>')
write('xml_reader', 'shared-strings.xml',
      b'<sst count="2"><si><t>one</t></si><si><r><t>rich</t></r></si></sst>')
write('xml_reader', 'workbook.xml',
      b'<workbook><sheets><sheet name="Alpha" sheetId="1"/><sheet name="B\xc3\xa9ta"/></sheets></workbook>')
write('xml_reader', 'content.xml',
      b'<?xml version="1.0" encoding="ISO-8859-1"?><office:document-content><office:body><office:spreadsheet>'
      b'<table:table table:name="S\xe9"><table:table-row><table:table-cell><text:p>a</text:p>'
      b'</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>'
      b'</office:document-content>')
write('xml_reader', 'cut-off.xml', b'<a><b>text</b><c x="1">more')
# Namespaces under prefixes of the writer's choosing, a prefix redeclared inside, a foreign default.
write('xml_reader', 'renamed-document.xml',
      b'<ns0:document xmlns:ns0="http://purl.oclc.org/ooxml/wordprocessingml/main"><ns0:body><ns0:p><ns0:r>'
      b'<ns0:t xml:space="preserve">Hel</ns0:t></ns0:r><ns0:r xmlns:ns0="urn:foreign"><ns0:t>x</ns0:t></ns0:r>'
      b'<w:r xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:t>lo</w:t></w:r></ns0:p>'
      b'</ns0:body></ns0:document>')
write('xml_reader', 'renamed-sheet.xml',
      b'<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row>'
      b'<x:c t="s"><x:v>0</x:v></x:c><c xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><v>2</v>'
      b'</c><x:c><x:is xmlns=""><t>in</t></x:is></x:c><c xmlns="urn:foreign"><v>3</v></c></x:row></x:sheetData>'
      b'</x:worksheet>')
write('xml_reader', 'renamed-content.xml',
      b'<ns0:document-content xmlns:ns0="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      b'xmlns:ns1="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><ns0:body><ns0:spreadsheet>'
      b'<ns1:table ns1:name="Sheet"><ns1:table-row><ns1:table-cell>'
      b'<p xmlns="urn:oasis:names:tc:opendocument:xmlns:text:1.0">a<span>b</span></p></ns1:table-cell></ns1:table-row>'
      b'</ns1:table></ns0:spreadsheet></ns0:body></ns0:document-content>')
# Namespaces the reader does not know read as written: a pre-release workbook's default namespace, and a
# usual prefix beside a known default namespace.
write('xml_reader', 'prerelease-sheet.xml',
      b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/7/main"><sheetData><row>'
      b'<c t="s"><v>0</v></c><x:c xmlns:x="http://schemas.microsoft.com/office/excel/2006/2"><x:v>1</x:v></x:c>'
      b'</row></sheetData></worksheet>')
write('xml_reader', 'unknown-under-w.xml',
      b'<document xmlns="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:w="urn:foreign">'
      b'<body><p><r><t>Hel</t></r><w:r><w:t>lo</w:t></w:r></p><w:p xmlns="urn:foreign"><r><t>x</t></r></w:p>'
      b'</body></document>')


# Workbook streams of BIFF8 records, for the record layer read without its compound file.
def rec(code, body=b''):
    return struct.pack('<HH', code, len(body)) + body


def bof(kind):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


def s8(text):
    return struct.pack('<HB', len(text), 0) + text


def cell(row, col):
    return struct.pack('<HHH', row, col, 15)


sheet = (bof(0x10) + rec(0x0203, cell(0, 0) + struct.pack('<d', 0.1)) + rec(0x027E, cell(0, 1) + struct.pack('<I', 402)) +
         rec(0x00BD, struct.pack('<HH', 1, 0) + struct.pack('<HIHI', 15, 6, 15, 7) + struct.pack('<H', 1)) +
         rec(0x0204, cell(2, 0) + s8(b'label')) + rec(0x00FD, cell(2, 1) + struct.pack('<I', 1)) +
         rec(0x0006, cell(3, 0) + b'\x00\x00\x00\x00\x00\x00\xff\xff' + struct.pack('<HIH', 0, 0, 3) + b'\x1e\x01\x00') +
         rec(0x04BC, bytes(10)) + rec(0x0207, s8(b'result')) + rec(0x000A))
sst = rec(0x00FC, struct.pack('<II', 3, 3) + s8(b'one') + struct.pack('<HB', 4, 0) + b'tw') + rec(0x003C, b'\x01' + 'o!'.encode('utf-16-le'))
names = rec(0x0085, struct.pack('<IHBB', 0, 0, 5, 0) + b'Sheet')
globals_size = len(bof(5)) + len(names) + len(sst) + len(rec(0x0022, b'\x00\x00')) + len(rec(0x000A))
names = rec(0x0085, struct.pack('<IHBB', globals_size, 0, 5, 0) + b'Sheet')
write('biff_workbook', 'sheet.biff', bof(5) + names + sst + rec(0x0022, b'\x00\x00') + rec(0x000A) + sheet)
write('biff_workbook', 'encrypted.biff', bof(5) + rec(0x002F, b'\x00\x00') + rec(0x000A))

# Three worksheets, the second one's offset 20 bytes short of its BOF, and two empty strings whose
# records end before their option byte: the last shared string and a label.
damaged_sheets = [bof(0x10) + rec(0x0203, cell(0, 0) + struct.pack('<d', 1)) + rec(0x0204, cell(1, 0) + b'\x00\x00') +
                  rec(0x000A) for _ in range(3)]
damaged_sst = rec(0x00FC, struct.pack('<II', 2, 2) + s8(b'one') + b'\x00\x00')
damaged_globals = len(bof(5)) + 3 * len(rec(0x0085, struct.pack('<IHBB', 0, 0, 1, 0) + b'S')) + len(damaged_sst) + len(rec(0x000A))
damaged_names = b''
for i in range(3):
    at = damaged_globals + sum(len(s) for s in damaged_sheets[:i]) - (20 if i == 1 else 0)
    damaged_names += rec(0x0085, struct.pack('<IHBB', at, 0, 1, 0) + b'S')
write('biff_workbook', 'damaged-sheets.biff', bof(5) + damaged_names + damaged_sst + rec(0x000A) + b''.join(damaged_sheets))

# Excel 95 globals (a sheet name without its option byte) before a worksheet whose BOF claims BIFF8.
excel95_sheet = bof(0x10) + rec(0x0203, cell(0, 0) + struct.pack('<d', 1)) + rec(0x000A)
excel95_globals = (rec(0x0809, struct.pack('<HHHHII', 0x0500, 5, 0x0DBB, 0x07CC, 0, 6)) +
                   rec(0x00FC, struct.pack('<II', 1, 1) + s8(b'one')))
excel95_at = len(excel95_globals) + len(rec(0x0085, struct.pack('<IHB', 0, 0, 1) + b'S')) + len(rec(0x000A))
write('biff_workbook', 'excel95-biff8-sheets.biff',
      excel95_globals + rec(0x0085, struct.pack('<IHB', excel95_at, 0, 1) + b'S') + rec(0x000A) + excel95_sheet)

# Three worksheets, the first two without their EOF record, the second with an embedded chart.
no_eof_sheets = [bof(0x10) + rec(0x0203, cell(0, 0) + struct.pack('<d', 1)),
                 bof(0x10) + rec(0x027E, cell(0, 0) + struct.pack('<I', 402)) + bof(0x20) +
                 rec(0x0203, cell(0, 0) + struct.pack('<d', 2)) + rec(0x000A),
                 bof(0x10) + rec(0x0204, cell(0, 0) + s8(b'last')) + rec(0x000A)]
no_eof_globals = len(bof(5)) + 3 * len(rec(0x0085, struct.pack('<IHBB', 0, 0, 1, 0) + b'S')) + len(rec(0x000A))
no_eof_names = b''.join(rec(0x0085, struct.pack('<IHBB', no_eof_globals + sum(len(s) for s in no_eof_sheets[:i]), 0, 1, 0) + b'S')
                        for i in range(3))
write('biff_workbook', 'sheets-without-eof.biff', bof(5) + no_eof_names + rec(0x000A) + b''.join(no_eof_sheets))


# One shared string of 32,770 characters (a count read unsigned), spread over CONTINUE records of at most
# 8,224 bytes as Excel writes them, the last one in 16-bit characters.
def long_sst(text):
    out = b''
    body = struct.pack('<IIH', 1, 1, len(text))
    at = 0
    while at < len(text) or not out:
        room = 8224 - len(body) - 1
        n = min(room, len(text) - at)
        wide = any(ord(c) > 0xFF for c in text[at:at + n])
        if wide:
            n = min(room // 2, len(text) - at)
        body += bytes([1 if wide else 0]) + text[at:at + n].encode('utf-16-le' if wide else 'latin-1')
        at += n
        out += rec(0x003C if out else 0x00FC, body)
        body = b''
    return out


write('biff_workbook', 'long-string.biff',
      bof(5) + long_sst(''.join(chr(ord('a') + i % 26) for i in range(30000)) + '\u4e2d' * 2770) + rec(0x000A))


def record(rec_type, body=b'', length=None, ver_instance=0):
    return struct.pack('<HHI', ver_instance, rec_type, len(body) if length is None else length) + body


def utf16(text):
    return text.encode('utf-16-le')


# PowerPoint record streams (the walk without a compound file around them): a slide's texts in
# containers, an odd-length UTF-16 record, a skipped record, a record that runs past the end.
write('ppt_records', 'slide.bin',
      record(1000, record(1001, bytes(8)) + record(1016, record(4000, utf16('Title\r')) +
                                                    record(4008, b'Body\x0btext'))))
write('ppt_records', 'odd-and-skipped.bin',
      record(2000, record(4026, utf16('ab') + b'X', 5) + record(0x1234, b'unknown') + record(4008, b'tail')))
write('ppt_records', 'past-end.bin', record(1000, record(4008, b'short', 100)))
