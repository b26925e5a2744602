"""Writer documents from a small text markup, converted by LibreOffice headless.

Shared by tests/recovery/fixtures/make-fixtures and bench/recovery-corpus, so
that fixtures and corpus are written the same way.

The markup, one paragraph to a line (blank lines are ignored):

    # Heading            a heading of level 1 (## level 2, ### level 3)
    - item               a bulleted list item
    1. item              a numbered list item (any number)
    | a | b | c |        a table row; consecutive rows make one table
    text[^note] text     a paragraph; [^...] is a footnote at that place

A tab character inside a line is kept as a tab.  The document's title is its
first heading, so that the title LibreOffice writes into an EPUB's navigation
and metadata holds only words of the text.
"""

import os
import re
import shutil
import subprocess
import tempfile
from xml.sax.saxutils import escape

FOOTNOTE = re.compile(r"\[\^([^\]]*)\]")
NUMBERED = re.compile(r"^\d+\.\s+")

# LibreOffice's filter names for each file name extension.
FILTERS = {
    "odt": "odt:writer8",
    "fodt": "fodt:OpenDocument Text Flat XML",
    "docx": "docx:MS Word 2007 XML",
    "doc": "doc:MS Word 97",
    "rtf": "rtf:Rich Text Format",
    "epub": "epub:EPUB",
    "pdf": "pdf:writer_pdf_Export",
}


def parse(markup):
    """Blocks of the markup: (kind, data) with kind heading, para, bullet,
    number or table; data is (level, text), text, or a list of rows."""
    blocks = []
    for line in markup.splitlines():
        if not line.strip():
            continue
        if line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            blocks.append(("heading", (level, line[level:].strip())))
        elif line.startswith("- "):
            blocks.append(("bullet", line[2:]))
        elif NUMBERED.match(line):
            blocks.append(("number", NUMBERED.sub("", line)))
        elif line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if blocks and blocks[-1][0] == "table":
                blocks[-1][1].append(cells)
            else:
                blocks.append(("table", [cells]))
        else:
            blocks.append(("para", line))
    return blocks


def plain_text(markup):
    """The text of the document, one paragraph to a line: headings, list
    items and table cells each on a line of their own, each footnote on the
    line after its paragraph, tabs kept."""
    lines = []

    def add(text):
        notes = FOOTNOTE.findall(text)
        lines.append(FOOTNOTE.sub("", text))
        lines.extend(notes)

    for kind, data in parse(markup):
        if kind == "heading":
            add(data[1])
        elif kind == "table":
            for row in data:
                for cell in row:
                    add(cell)
        else:
            add(data)
    return "\n".join(lines) + "\n"


def title(markup):
    for kind, data in parse(markup):
        if kind == "heading":
            return FOOTNOTE.sub("", data[1])
    return ""


def _inline(text, notes):
    """Paragraph content: escaped text, tabs and footnotes."""
    out = []
    pos = 0
    for m in FOOTNOTE.finditer(text):
        out.append(_text(text[pos : m.start()]))
        notes[0] += 1
        n = notes[0]
        out.append(
            f'<text:note text:id="ftn{n}" text:note-class="footnote">'
            f"<text:note-citation>{n}</text:note-citation><text:note-body>"
            f'<text:p text:style-name="Footnote">{_text(m.group(1))}</text:p>'
            "</text:note-body></text:note>"
        )
        pos = m.end()
    out.append(_text(text[pos:]))
    return "".join(out)


def _text(s):
    return "<text:tab/>".join(escape(part) for part in s.split("\t"))


def _body(markup):
    out = []
    notes = [0]
    tables = 0
    blocks = parse(markup)
    i = 0
    while i < len(blocks):
        kind, data = blocks[i]
        if kind == "heading":
            level, text = data
            out.append(
                f'<text:h text:style-name="Heading_20_{level}" '
                f'text:outline-level="{level}">{_inline(text, notes)}</text:h>'
            )
        elif kind == "para":
            out.append(
                f'<text:p text:style-name="Text_20_body">{_inline(data, notes)}</text:p>'
            )
        elif kind in ("bullet", "number"):
            style = "Bullets" if kind == "bullet" else "Numbers"
            out.append(f'<text:list text:style-name="{style}">')
            while i < len(blocks) and blocks[i][0] == kind:
                out.append(
                    "<text:list-item>"
                    f'<text:p text:style-name="List">{_inline(blocks[i][1], notes)}</text:p>'
                    "</text:list-item>"
                )
                i += 1
            out.append("</text:list>")
            continue
        elif kind == "table":
            tables += 1
            columns = max(len(row) for row in data)
            out.append(f'<table:table table:name="Table{tables}" table:style-name="Table">')
            out.append(f'<table:table-column table:number-columns-repeated="{columns}"/>')
            for row in data:
                out.append("<table:table-row>")
                for cell in row + [""] * (columns - len(row)):
                    out.append(
                        '<table:table-cell table:style-name="Cell" office:value-type="string">'
                        f'<text:p text:style-name="Table_20_Contents">{_inline(cell, notes)}</text:p>'
                        "</table:table-cell>"
                    )
                out.append("</table:table-row>")
            out.append("</table:table>")
        i += 1
    return "\n".join(out)


_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:meta><dc:title>{title}</dc:title><dc:language>{language}</dc:language></office:meta>
<office:font-face-decls>
<style:font-face style:name="DejaVu Serif" svg:font-family="'DejaVu Serif'" style:font-family-generic="roman"/>
<style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'" style:font-family-generic="swiss"/>
</office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph">
<style:paragraph-properties style:tab-stop-distance="1.25cm"/>
<style:text-properties style:font-name="DejaVu Serif" fo:font-size="11pt" fo:language="{lang}" fo:country="{country}" fo:hyphenate="false"/>
</style:default-style>
<style:style style:name="Standard" style:family="paragraph" style:class="text"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph" style:parent-style-name="Standard" style:class="text">
<style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0.25cm"/>
</style:style>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:default-outline-level="1" style:class="text">
<style:paragraph-properties fo:margin-top="0.42cm" fo:margin-bottom="0.21cm" fo:keep-with-next="always"/>
<style:text-properties style:font-name="DejaVu Sans" fo:font-size="16pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:default-outline-level="2" style:class="text">
<style:paragraph-properties fo:margin-top="0.42cm" fo:margin-bottom="0.21cm" fo:keep-with-next="always"/>
<style:text-properties style:font-name="DejaVu Sans" fo:font-size="13pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="Heading_20_3" style:display-name="Heading 3" style:family="paragraph" style:parent-style-name="Standard" style:next-style-name="Text_20_body" style:default-outline-level="3" style:class="text">
<style:paragraph-properties fo:margin-top="0.42cm" fo:margin-bottom="0.21cm" fo:keep-with-next="always"/>
<style:text-properties style:font-name="DejaVu Sans" fo:font-size="11pt" fo:font-weight="bold"/>
</style:style>
<style:style style:name="List" style:family="paragraph" style:parent-style-name="Text_20_body" style:class="list"/>
<style:style style:name="Table_20_Contents" style:display-name="Table Contents" style:family="paragraph" style:parent-style-name="Standard" style:class="extra"/>
<style:style style:name="Footnote" style:family="paragraph" style:parent-style-name="Standard" style:class="extra">
<style:text-properties fo:font-size="9pt"/>
</style:style>
<text:list-style style:name="Bullets">
<text:list-level-style-bullet text:level="1" text:bullet-char="•">
<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.635cm" fo:text-indent="-0.635cm" fo:margin-left="0.635cm"/>
</style:list-level-properties>
</text:list-level-style-bullet>
</text:list-style>
<text:list-style style:name="Numbers">
<text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
<style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
<style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.635cm" fo:text-indent="-0.635cm" fo:margin-left="0.635cm"/>
</style:list-level-properties>
</text:list-level-style-number>
</text:list-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="Table" style:family="table">
<style:table-properties style:width="16cm" table:align="margins"/>
</style:style>
<style:style style:name="Cell" style:family="table-cell">
<style:table-cell-properties fo:padding="0.1cm" fo:border="0.5pt solid #000000"/>
</style:style>
</office:automatic-styles>
<office:body><office:text>
"""

_TAIL = """
</office:text></office:body></office:document>
"""


def fodt(markup, language="en-GB"):
    """The flat OpenDocument text of the markup."""
    lang, _, country = language.partition("-")
    head = _HEAD.format(
        title=escape(title(markup)), language=language, lang=lang, country=country or "none"
    )
    return head + _body(markup) + _TAIL


class LibreOffice:
    """LibreOffice headless with a profile of its own, so that it neither
    waits for nor disturbs any other LibreOffice on the machine; the profile
    is made once and kept for every conversion of one run."""

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="lo-profile-")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.profile, ignore_errors=True)

    def convert(self, sources, extension, outdir):
        """Converts the given .fodt files to one format in one run.
        Returns the paths written."""
        os.makedirs(outdir, exist_ok=True)
        subprocess.run(
            [
                "soffice",
                f"-env:UserInstallation=file://{self.profile}",
                "--headless",
                "--norestore",
                "--convert-to",
                FILTERS[extension],
                "--outdir",
                outdir,
                *sources,
            ],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        written = []
        for source in sources:
            stem = os.path.splitext(os.path.basename(source))[0]
            path = os.path.join(outdir, f"{stem}.{extension}")
            if not os.path.isfile(path):
                raise RuntimeError(f"LibreOffice did not write {path}")
            written.append(path)
        return written
