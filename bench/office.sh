#!/usr/bin/env bash
# Office Open XML and OpenDocument reading through the converter, beside docx2txt, xlsx2csv and odt2txt
# in one run: a generated word-processing document whose document.xml is over 50 MB, a workbook of
# 1,000,000 cells, an element-dense workbook (1,000,000 empty styled cells and 1,000,000 numbers) and
# an OpenDocument text of the same paragraphs; then hostile documents (bombs, deep nesting, empty
# cells, a lying directory, entity expansion, overlapping records, long tokens), each timed and
# measured alone.
# Reports seconds (best of RUNS), MB/s of decoded XML and peak resident memory (/usr/bin/time).
# Needs: a built build/quorvex (RelWithDebInfo or Release), python3, docx2txt, xlsx2csv, odt2txt.
# Writes only under bench/out/office/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quorvex=${QUORVEX:-$here/build/quorvex}
out=$here/bench/out/office
runs=${RUNS:-3}

for tool in python3 docx2txt xlsx2csv odt2txt; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$quorvex" ] || { echo "bench: $quorvex is missing: build it first" >&2; exit 1; }
mkdir -p "$out"

# Documents, made once and kept. The XML sizes land in sizes.txt (name, decoded XML bytes).
if [ ! -f "$out/sizes.txt" ] || [ ! -f "$out/dense.xlsx" ]; then
  python3 - "$out" <<'PY'
import sys, zipfile, zlib, struct
out = sys.argv[1]
words = ("the quarterly figures show steady growth across every region while costs fell slightly and "
         "the board approved the plan for next year with a few changes to the budget").split()

def paragraphs(n):
    for i in range(n):
        text = " ".join(words[(i + k) % len(words)] for k in range(24))
        yield i, text

def xml_member(z, name, pieces):
    # Writes the pieces into member name of z as they are made; returns the bytes written.
    size = 0
    with z.open(name, "w", force_zip64=False) as f:
        for piece in pieces:
            b = piece.encode()
            size += len(b)
            f.write(b)
    return size

sizes = []
# Word-processing: 60,000 paragraphs marked up as a word processor writes them (revision ids, run
# properties), a bold run and a plain run each: about a quarter of the XML is text.
with zipfile.ZipFile(f"{out}/big.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    def document():
        yield '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
        rpr = '<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:color w:val="1F3864"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr>'
        for i, text in paragraphs(60000):
            yield (f'<w:p w:rsidR="00{i % 9973:06X}" w:rsidRDefault="00A1B2C3" w:rsidP="00D4E5F6"><w:pPr><w:pStyle w:val="BodyText"/><w:spacing w:before="120" w:after="120" w:line="276" w:lineRule="auto"/><w:jc w:val="both"/>{rpr}</w:pPr>'
                   f'<w:r w:rsidRPr="00B7C8D9"><w:rPr><w:b/><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="22"/></w:rPr><w:t xml:space="preserve">Item {i}: </w:t></w:r>'
                   f'<w:r w:rsidRPr="00B7C8D9">{rpr}<w:t>{text}.</w:t></w:r><w:bookmarkStart w:id="{i}" w:name="_Ref{i}"/><w:bookmarkEnd w:id="{i}"/></w:p>')
        yield '</w:body></w:document>'
    size = xml_member(z, "word/document.xml", document())
    sizes.append(("big.docx", size))

# OpenDocument text: the same paragraphs.
with zipfile.ZipFile(f"{out}/big.odt", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
    z.writestr("META-INF/manifest.xml", '<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    def content():
        yield '<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"><office:body><office:text>'
        for i, text in paragraphs(60000):
            yield f'<text:p text:style-name="Standard"><text:span text:style-name="T1">Item {i}: </text:span>{text}.</text:p>'
        yield '</office:text></office:body></office:document-content>'
    size = xml_member(z, "content.xml", content())
    sizes.append(("big.odt", size))

# Workbook: 100,000 rows of 10 cells, numbers and shared strings.
with zipfile.ZipFile(f"{out}/big.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    workbook = '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'
    z.writestr("xl/workbook.xml", workbook)
    size = len(workbook)
    def sheet():
        cols = "ABCDEFGHIJ"
        yield '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        for r in range(1, 100001):
            cells = []
            for c in range(10):
                ref = f"{cols[c]}{r}"
                if c % 2 == 0:
                    cells.append(f'<c r="{ref}" t="s"><v>{(r * 10 + c) % 1000}</v></c>')
                else:
                    cells.append(f'<c r="{ref}"><v>{(r * 7919 + c * 31) % 100000 / 100}</v></c>')
            yield f'<row r="{r}">' + "".join(cells) + "</row>"
        yield "</sheetData></worksheet>"
    size += xml_member(z, "xl/worksheets/sheet1.xml", sheet())
    strings = ('<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1000" uniqueCount="1000">' +
               "".join(f"<si><t>{words[i % len(words)]} {i}</t></si>" for i in range(1000)) + "</sst>")
    z.writestr("xl/sharedStrings.xml", strings)
    size += len(strings)
    sizes.append(("big.xlsx", size))

# Element-dense workbook: 1,000,000 rows, each an empty styled cell and a small number: little text,
# a start and an end for every few bytes.
with zipfile.ZipFile(f"{out}/dense.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    workbook = '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="Dense" sheetId="1"/></sheets></workbook>'
    z.writestr("xl/workbook.xml", workbook)
    size = len(workbook)
    def sheet():
        yield '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        for r in range(1, 1000001):
            yield f'<row r="{r}"><c r="A{r}" s="{1 + r % 3}"/><c r="B{r}"><v>{(r * 31) % 1000}</v></c></row>'
        yield "</sheetData></worksheet>"
    size += xml_member(z, "xl/worksheets/sheet1.xml", sheet())
    sizes.append(("dense.xlsx", size))

# Hostile documents. A deflated part of gigabytes costs a few megabytes: one block compressed with a
# full flush is byte-aligned and refers to nothing before it, so its copies are a valid stream.
def repeated(head, block, copies, tail):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    once = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    data += once * copies + c.compress(tail) + c.flush(zlib.Z_FINISH)
    crc = zlib.crc32(head)
    for _ in range(copies):
        crc = zlib.crc32(block, crc)
    crc = zlib.crc32(tail, crc)
    return data, crc, len(head) + len(block) * copies + len(tail)

def archive(path, entries):
    # Hand-written headers: python's zipfile would compress the gigabytes itself.
    body, central = b"", b""
    for name, (data, crc, size) in entries:
        n = name.encode()
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0, crc, len(data), size, len(n), 0) + n + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(data), size,
                               len(n), 0, 0, 0, 0, 0, offset) + n
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    open(path, "wb").write(body + central + end)

mib = b"a" * (1 << 20)
# The worst case for the text budget: 16.7 Mi characters in small strings, then a 32 MiB string.
small = b"<si><t>ab</t></si>" * 65536
archive(f"{out}/string-bomb.xlsx", [("xl/sharedStrings.xml",
        repeated(b"<sst>", small, 85, b"<si><t>" + b"c" * (32 << 20) + b"</t></si></sst>"))])
archive(f"{out}/text-bomb.docx", [("word/document.xml", repeated(b"<w:document><w:body><w:p><w:r><w:t>", mib, 3072, b""))])
# The text cap: 160 MiB of text in one run, stored as it is, so no inflate ratio stops it first.
text = b"<w:document><w:body><w:p><w:r><w:t>" + mib * 160 + b"</w:t></w:r></w:p></w:body></w:document>"
with open(f"{out}/text-at-cap.docx", "wb") as f:
    n, crc = b"word/document.xml", zlib.crc32(text)
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, len(text), len(text), len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, crc, len(text), len(text),
                          len(n), 0, 0, 0, 0, 0, 0) + n
    f.write(local + text + central +
            struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(text), 0))
del text
# Two sheets of 3 GiB of whitespace between elements: no text, so only the decoded budget stops them.
space = b" " * (1 << 20)
sheet = repeated(b"<worksheet><sheetData>", space, 3072, b"</sheetData></worksheet>")
archive(f"{out}/decoded-bomb.xlsx", [("xl/worksheets/sheet1.xml", sheet), ("xl/worksheets/sheet2.xml", sheet)])
archive(f"{out}/empty-cells.xlsx", [("xl/worksheets/sheet1.xml",
        repeated(b"<worksheet><sheetData><row>", b"<c/>" * 250000, 40, b"</row></sheetData></worksheet>"))])
archive(f"{out}/deep-nesting.docx", [("word/document.xml",
        repeated(b"<w:document><w:body><w:p>", b"<w:r>" * 200000, 5, b""))])
# Entities nine levels deep behind blanks in the document type declaration ("billion laughs").
def laughs(filler):
    xml = '<?xml version="1.0"?><!DOCTYPE w:document [' + " " * filler + '<!ENTITY l0 "ha">'
    for i in range(1, 10):
        xml += f'<!ENTITY l{i} "' + f"&l{i - 1};" * 10 + '">'
    return (xml + "]><w:document><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>").encode()

def with_records(path, name, entry, copies):
    # copies central-directory records, all pointing at the one local header.
    data, crc, size = entry
    n = name.encode()
    body = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0, crc, len(data), size, len(n), 0) + n + data
    record = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(data), size,
                         len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, copies, copies, len(record) * copies, len(body), 0)
    open(path, "wb").write(body + record * copies + end)

archive(f"{out}/entity-expansion.docx", [("word/document.xml", repeated(laughs(4 << 20), b"", 0, b""))])
archive(f"{out}/entity-expansion-32.docx", [("word/document.xml", repeated(laughs(32 << 20), b"", 0, b""))])
with_records(f"{out}/entity-records-100.docx", "word/document.xml", repeated(laughs(4 << 20), b"", 0, b""), 100)
empty = b"<x/>" * (1 << 18)
with_records(f"{out}/overlap-40.docx", "word/document.xml",
             repeated(b"<w:document><w:body>", empty, 1, b"</w:body></w:document>"), 40)
with_records(f"{out}/overlap-1100.docx", "word/document.xml",
             repeated(b"<w:document><w:body>", empty, 1, b"</w:body></w:document>"), 1100)
archive(f"{out}/empty-elements-32.docx", [("word/document.xml",
        repeated(b"<w:document><w:body>", empty, 32, b"</w:body></w:document>"))])
archive(f"{out}/empty-elements-1000.docx", [("word/document.xml",
        repeated(b"<w:document><w:body>", empty, 1000, b"</w:body></w:document>"))])
archive(f"{out}/long-attribute-300.docx", [("word/document.xml",
        repeated(b'<w:document><w:body><w:p><w:r w:x="', mib, 300, b'"/></w:p></w:body></w:document>'))])
archive(f"{out}/long-attribute-600.docx", [("word/document.xml",
        repeated(b'<w:document><w:body><w:p><w:r w:x="', mib, 600, b'"/></w:p></w:body></w:document>'))])
with open(f"{out}/sizes.txt", "w") as f:
    for name, size in sizes:
        f.write(f"{name} {size}\n")
PY
  cp "$here/common/ContentProvider/tests/fixtures/office/lying-size.docx" "$out/"
fi

# Runs the command $runs times; leaves the best CPU seconds (user + system: the machine may be shared,
# so wall time says little), the wall seconds and the peak resident set (KiB) of that run in $cpu_s,
# $wall_s and $peak_kib.
measure() {
  local e u s m c
  cpu_s=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$out/rss" "$@" >/dev/null 2>&1 || true
    read -r e u s m < <(tail -n 1 "$out/rss")
    c=$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%.2f", a + b }')
    if [ -z "$cpu_s" ] || awk -v a="$c" -v b="$cpu_s" 'BEGIN { exit !(a < b) }'; then
      cpu_s=$c; wall_s=$e; peak_kib=$m
    fi
  done
}
xml_mb() { awk -v f="$1" '$1 == f { printf "%.1f", $2 / 1000000 }' "$out/sizes.txt"; }
row() {  # row <label> <decoded XML MB>
  printf '%-34s %7s %8s %8s %9s %9s\n' "$1" "$2" "$cpu_s" "$wall_s" \
    "$(awk -v a="$2" -v b="$cpu_s" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 0.01) }')" "$((peak_kib / 1024))"
}

cd "$out"  # quorvex writes its log into the working folder
printf '%-34s %7s %8s %8s %9s %9s\n' "run (best of $runs)" "XML MB" "CPU s" "wall s" "MB/s CPU" "peak MiB"
for doc in big.docx big.xlsx dense.xlsx big.odt; do
  mb=$(xml_mb "$doc")
  measure "$quorvex" "$doc"; row "quorvex $doc" "$mb"
  case $doc in
    *.docx) measure docx2txt "$doc" "$out/peer.txt"; row "docx2txt $doc" "$mb" ;;
    *.xlsx) measure xlsx2csv -a "$doc" "$out/peer.csv"; row "xlsx2csv -a $doc" "$mb" ;;
    *.odt) measure sh -c "odt2txt '$doc' > '$out/peer.txt'"; row "odt2txt $doc" "$mb" ;;
  esac
done

echo
printf '%-34s %8s %8s %9s %6s  %s\n' "hostile document (one run)" "CPU s" "wall s" "peak MiB" "lines" "first warning"
for doc in text-bomb.docx text-at-cap.docx string-bomb.xlsx decoded-bomb.xlsx empty-cells.xlsx deep-nesting.docx lying-size.docx \
           entity-expansion.docx entity-expansion-32.docx entity-records-100.docx overlap-40.docx overlap-1100.docx \
           empty-elements-32.docx empty-elements-1000.docx long-attribute-300.docx long-attribute-600.docx; do
  rm -f quorvex.log
  runs=1 measure "$quorvex" "$doc"
  warning=$({ grep -F "[ WARN]" quorvex.log || true; } | sed 's/.* -- //' | head -n 1 | cut -c1-90)
  printf '%-34s %8s %8s %9s %6s  %s\n' "quorvex $doc" "$cpu_s" "$wall_s" "$((peak_kib / 1024))" \
    "$(wc -l < quorvex.log)" "${warning:-none}"
done
