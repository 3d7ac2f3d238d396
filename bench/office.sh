#!/usr/bin/env bash
# Office Open XML and OpenDocument reading through the converter, beside docx2txt, xlsx2csv and odt2txt
# in one run: a generated word-processing document whose document.xml is over 50 MB, a workbook of
# 1,000,000 cells and an OpenDocument text of the same paragraphs; then hostile documents (bombs,
# deep nesting, empty cells, a lying directory), each timed and measured alone.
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
if [ ! -f "$out/sizes.txt" ]; then
  python3 - "$out" <<'PY'
import sys, zipfile, zlib, struct
out = sys.argv[1]
words = ("the quarterly figures show steady growth across every region while costs fell slightly and "
         "the board approved the plan for next year with a few changes to the budget").split()

def paragraphs(n):
    for i in range(n):
        text = " ".join(words[(i + k) % len(words)] for k in range(24))
        yield i, text

sizes = []
# Word-processing: 60,000 paragraphs marked up as a word processor writes them (revision ids, run
# properties), a bold run and a plain run each: about a quarter of the XML is text.
with zipfile.ZipFile(f"{out}/big.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    size = 0
    with z.open("word/document.xml", "w", force_zip64=False) as f:
        def put(s):
            global size
            b = s.encode()
            size += len(b)
            f.write(b)
        put('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>')
        rpr = '<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Calibri"/><w:color w:val="1F3864"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr>'
        for i, text in paragraphs(60000):
            put(f'<w:p w:rsidR="00{i % 9973:06X}" w:rsidRDefault="00A1B2C3" w:rsidP="00D4E5F6"><w:pPr><w:pStyle w:val="BodyText"/><w:spacing w:before="120" w:after="120" w:line="276" w:lineRule="auto"/><w:jc w:val="both"/>{rpr}</w:pPr>'
                f'<w:r w:rsidRPr="00B7C8D9"><w:rPr><w:b/><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="22"/></w:rPr><w:t xml:space="preserve">Item {i}: </w:t></w:r>'
                f'<w:r w:rsidRPr="00B7C8D9">{rpr}<w:t>{text}.</w:t></w:r><w:bookmarkStart w:id="{i}" w:name="_Ref{i}"/><w:bookmarkEnd w:id="{i}"/></w:p>')
        put('</w:body></w:document>')
    sizes.append(("big.docx", size))

# OpenDocument text: the same paragraphs.
with zipfile.ZipFile(f"{out}/big.odt", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
    z.writestr("META-INF/manifest.xml", '<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    size = 0
    with z.open("content.xml", "w") as f:
        def put(s):
            global size
            b = s.encode()
            size += len(b)
            f.write(b)
        put('<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"><office:body><office:text>')
        for i, text in paragraphs(60000):
            put(f'<text:p text:style-name="Standard"><text:span text:style-name="T1">Item {i}: </text:span>{text}.</text:p>')
        put('</office:text></office:body></office:document-content>')
    sizes.append(("big.odt", size))

# Workbook: 100,000 rows of 10 cells, numbers and shared strings.
with zipfile.ZipFile(f"{out}/big.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    workbook = '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'
    z.writestr("xl/workbook.xml", workbook)
    size = len(workbook)
    cols = "ABCDEFGHIJ"
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        def put(s):
            global size
            b = s.encode()
            size += len(b)
            f.write(b)
        put('<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
        for r in range(1, 100001):
            cells = []
            for c in range(10):
                ref = f"{cols[c]}{r}"
                if c % 2 == 0:
                    cells.append(f'<c r="{ref}" t="s"><v>{(r * 10 + c) % 1000}</v></c>')
                else:
                    cells.append(f'<c r="{ref}"><v>{(r * 7919 + c * 31) % 100000 / 100}</v></c>')
            put(f'<row r="{r}">' + "".join(cells) + "</row>")
        put("</sheetData></worksheet>")
    strings = ('<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1000" uniqueCount="1000">' +
               "".join(f"<si><t>{words[i % len(words)]} {i}</t></si>" for i in range(1000)) + "</sst>")
    z.writestr("xl/sharedStrings.xml", strings)
    size += len(strings)
    sizes.append(("big.xlsx", size))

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
# The text cap in small pieces: 4.7 million strings of 36 letters (170 MB of text), then a 32 MiB one.
small = b"<si><t>abcdefghijklmnopqrstuvwxyz0123456789</t></si>" * 65536
archive(f"{out}/string-bomb.xlsx", [("xl/sharedStrings.xml",
        repeated(b"<sst>", small, 72, b"<si><t>" + b"c" * (32 << 20) + b"</t></si></sst>"))])
archive(f"{out}/text-bomb.docx", [("word/document.xml", repeated(b"<w:document><w:body><w:p><w:r><w:t>", mib, 3072, b""))])
# Two sheets of 3 GiB of whitespace between elements: no text, so only the decoded budget stops them.
space = b" " * (1 << 20)
sheet = repeated(b"<worksheet><sheetData>", space, 3072, b"</sheetData></worksheet>")
archive(f"{out}/decoded-bomb.xlsx", [("xl/worksheets/sheet1.xml", sheet), ("xl/worksheets/sheet2.xml", sheet)])
archive(f"{out}/empty-cells.xlsx", [("xl/worksheets/sheet1.xml",
        repeated(b"<worksheet><sheetData><row>", b"<c/>" * 250000, 40, b"</row></sheetData></worksheet>"))])
archive(f"{out}/deep-nesting.docx", [("word/document.xml",
        repeated(b"<w:document><w:body><w:p>", b"<w:r>" * 200000, 5, b""))])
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
for doc in big.docx big.xlsx big.odt; do
  mb=$(xml_mb "$doc")
  measure "$quorvex" "$doc"; row "quorvex $doc" "$mb"
  case $doc in
    *.docx) measure docx2txt "$doc" "$out/peer.txt"; row "docx2txt $doc" "$mb" ;;
    *.xlsx) measure xlsx2csv -a "$doc" "$out/peer.csv"; row "xlsx2csv -a $doc" "$mb" ;;
    *.odt) measure sh -c "odt2txt '$doc' > '$out/peer.txt'"; row "odt2txt $doc" "$mb" ;;
  esac
done

echo
printf '%-34s %8s %8s %9s  %s\n' "hostile document (one run)" "CPU s" "wall s" "peak MiB" "warning"
for doc in text-bomb.docx string-bomb.xlsx decoded-bomb.xlsx empty-cells.xlsx deep-nesting.docx lying-size.docx; do
  runs=1 measure "$quorvex" "$doc"
  warning=$(grep -F "[ WARN]" quorvex.log | sed 's/.* -- //' | head -n 1 || true)  # none is an answer too
  printf '%-34s %8s %8s %9s  %s\n' "quorvex $doc" "$cpu_s" "$wall_s" "$((peak_kib / 1024))" "${warning:-none}"
done
