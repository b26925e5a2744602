"""Where the words of an undamaged document lie in its file.

Shared by tests/recovery/fixtures/make-fixtures (to cut a document inside a
given word and tell which text survives) and bench/recovery-score (to tell
which words of a document lie outside a damaged stretch of its file).

A document is read into parts; each part is a list of tokens in the order the
part holds them, each token with the stretch of file bytes [lo, hi] that it
comes from.  A token is a run of letters (of any script) or a run of digits.

- Zip documents (.docx, .odt, .epub and any other zip): the text parts are
  found through the central directory; a deflated part is inflated with
  zlib (the system's libz through ctypes, for its Z_BLOCK stops, which tell
  where each deflate block starts) one input byte at a time, which tells for
  every output byte the input byte whose arrival let zlib emit it.  A token spans from the input byte
  that emitted its first character, less 6 bytes (the longest deflate symbol
  with its extra bits is 48 bits, so the bits of that symbol may start up to
  6 bytes earlier), to the byte that emitted its last character.  A token
  made by a back-reference lies where the reference is, not where the
  referenced text was first written.  Tokens are the text nodes of the XML
  (entities are separators).
- PDF: the page content streams (found through /Contents of the page
  objects) are inflated the same way and their text-showing operators
  (Tj TJ ' ") decoded through each font's ToUnicode map, the stream offset of
  every code kept.  Text positioning (BT ET Td TD Tm T*) separates tokens.
- RTF: the file is the part.  Control words are skipped, \\'hh and \\uN
  decoded, groups of non-text destinations (font and colour tables, style
  sheet, info, pictures, \\* destinations except footnotes) left out.
- .doc (and anything else): runs of at least 16 UTF-16LE characters, at
  either byte alignment, as Word keeps its text (its paragraphs are one run,
  joined by their CRs); code units beyond U+024F (other than punctuation and
  the euro sign) end a run, so binary data and the short names in Word's
  tables give no tokens.
- Flat XML (.fodt, .xml): as a zip's text part, uncompressed.
"""

import bisect
import ctypes
import ctypes.util
import io
import re
import struct
import zipfile
from array import array

TOKEN = re.compile(r"[^\W\d_]+|\d+")
# The longest deflate symbol: a 15-bit length code with 5 extra bits, then a
# 15-bit distance code with 13 extra bits.
SYMBOL_BYTES = 6


class Part:
    def __init__(self, name):
        self.name = name
        self.tokens = []  # (text, lo, hi): hi is the last byte, inclusive
        # For a deflated part: (file bit offset, index of the first token
        # that starts in it) of every deflate block; None when not deflated.
        self.blocks = None
        # For a deflated part, beside each token: (Trace of its stream, output
        # offsets of its first and last characters); None when not deflated.
        self.traced = None

    def left(self, stretches):
        """The tokens none of whose characters depends on a damaged file
        stretch [start, end): through a back-reference either, where the
        part is deflated."""
        if self.traced is None:
            return [t for t in self.tokens if not any(t[1] < end and t[2] >= start for start, end in stretches)]
        damaged = {}
        out = []
        for token, (trace, first, last) in zip(self.tokens, self.traced):
            if id(trace) not in damaged:
                damaged[id(trace)] = trace.damaged(stretches)
            if not any(damaged[id(trace)][first : last + 1]):
                out.append(token)
        return out

    def set_blocks(self, base, blocks, first_outputs):
        """blocks: (bit offset in the part's data, output offset) as
        inflate_mapped gives them; first_outputs: the output offset of the
        first character of every token."""
        self.blocks = [(8 * base + bit, bisect.bisect_left(first_outputs, out)) for bit, out in blocks]

    def __repr__(self):
        return f"Part({self.name!r}, {len(self.tokens)} tokens)"


def tokens_of(text):
    return TOKEN.findall(text)


# --- inflating with a map from output bytes to input bytes -----------------


class _ZStream(ctypes.Structure):
    _fields_ = [
        ("next_in", ctypes.c_void_p),
        ("avail_in", ctypes.c_uint),
        ("total_in", ctypes.c_ulong),
        ("next_out", ctypes.c_void_p),
        ("avail_out", ctypes.c_uint),
        ("total_out", ctypes.c_ulong),
        ("msg", ctypes.c_char_p),
        ("state", ctypes.c_void_p),
        ("zalloc", ctypes.c_void_p),
        ("zfree", ctypes.c_void_p),
        ("opaque", ctypes.c_void_p),
        ("data_type", ctypes.c_int),
        ("adler", ctypes.c_ulong),
        ("reserved", ctypes.c_ulong),
    ]


_Z_OK, _Z_BUF_ERROR, _Z_BLOCK = 0, -5, 5
_OUT_ROOM = 1 << 16
_zlib = None


def _libz():
    global _zlib
    if _zlib is None:
        _zlib = ctypes.CDLL(ctypes.util.find_library("z") or "libz.so.1")
        _zlib.zlibVersion.restype = ctypes.c_char_p
    return _zlib


def inflate_mapped(data, raw=True):
    """Inflates data (a raw deflate stream, or a zlib stream when raw is
    false) with zlib, one input byte at a time. Returns (output, emitted,
    blocks): emitted[j] is the index of the input byte whose arrival made
    zlib emit output byte j; blocks lists (bit offset in data, output
    offset) of the start of every deflate block, from zlib's own Z_BLOCK
    stops. Stops quietly at the end of the stream or at the first error."""
    z = _libz()
    s = _ZStream()
    if z.inflateInit2_(ctypes.byref(s), -15 if raw else 15, z.zlibVersion(), ctypes.sizeof(s)) != _Z_OK:
        raise RuntimeError("inflateInit2 failed")
    source = ctypes.create_string_buffer(bytes(data), len(data))
    room = ctypes.create_string_buffer(_OUT_ROOM)
    out = bytearray()
    emitted = array("I")
    blocks = [(0 if raw else 16, 0)]
    try:
        ret = _Z_OK
        for i in range(len(data)):
            s.next_in = ctypes.addressof(source) + i
            s.avail_in = 1
            while True:
                s.next_out = ctypes.addressof(room)
                s.avail_out = _OUT_ROOM
                before = (s.total_in, s.total_out)
                ret = z.inflate(ctypes.byref(s), _Z_BLOCK)
                produced = _OUT_ROOM - s.avail_out
                if produced:
                    out += room.raw[:produced]
                    emitted.extend([i] * produced)
                if s.data_type & 128 and not s.data_type & 64 and ret == _Z_OK:
                    at = (s.total_in * 8 - (s.data_type & 7), s.total_out)
                    if at != blocks[-1]:
                        blocks.append(at)
                if ret != _Z_OK or (s.avail_in == 0 and (s.total_in, s.total_out) == before):
                    break
            if ret not in (_Z_OK, _Z_BUF_ERROR):  # Z_BUF_ERROR: waits for the next byte
                break
    finally:
        z.inflateEnd(ctypes.byref(s))
    return bytes(out), emitted, blocks


# The deflate format's tables (RFC 1951, 3.2.5 and 3.2.7).
_LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
                131, 163, 195, 227, 258]
_LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
_DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
              2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
_DIST_EXTRA = [0, 0, 0, 0] + [k for k in range(1, 14) for _ in (0, 1)]
_CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class _Bits:
    def __init__(self, data, bit=0):
        self.data = data
        self.pos = bit  # bits read

    def get(self, n):
        v = 0
        for k in range(n):
            byte = self.data[self.pos >> 3] if (self.pos >> 3) < len(self.data) else 0
            v |= ((byte >> (self.pos & 7)) & 1) << k
            self.pos += 1
        return v


def _huffman(lengths):
    """{(length, code as read bit by bit): symbol} of a canonical code."""
    table = {}
    code = 0
    for length in range(1, 16):
        for symbol, n in enumerate(lengths):
            if n == length:
                reversed_code = int(format(code, f"0{length}b")[::-1], 2)
                table[(length, reversed_code)] = symbol
                code += 1
        code <<= 1
    return table


def _decode_symbol(bits, table):
    code = 0
    for length in range(1, 16):
        code |= bits.get(1) << (length - 1)
        symbol = table.get((length, code))
        if symbol is not None:
            return symbol
    raise ValueError("no such code")


_FIXED = None


def _fixed_tables():
    global _FIXED
    if _FIXED is None:
        _FIXED = (_huffman([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8), _huffman([5] * 30))
    return _FIXED


class Trace:
    """What each output byte of a deflate stream comes from: the bytes of
    its symbol in the file ([lo[j], hi[j]]), and for a byte a back-reference
    copied, the output byte it copies (src[j], else -1). The stream (at file
    offset base; a zlib stream when raw is false) is decoded the first time
    a damaged stretch asks: only zeroed and flipped files need it."""

    def __init__(self, data, base, raw=True):
        self._stream = (data, base, raw)
        self.lo = array("I")
        self.hi = array("I")
        self.src = array("i")

    def damaged(self, stretches):
        """Per output byte, whether its value depends on a damaged file
        stretch [start, end): its own symbol lies there, or (for a copy)
        the byte it copies is damaged."""
        if self._stream is not None:
            _trace_stream(self, *self._stream)
            self._stream = None
        out = bytearray(len(self.src))
        for j in range(len(out)):
            lo, hi = self.lo[j], self.hi[j]
            if any(lo < end and hi >= start for start, end in stretches):
                out[j] = 1
            else:
                s = self.src[j]
                out[j] = out[s] if s >= 0 else 0
        return out


def _trace_stream(trace, data, base, raw):
    """Decodes a deflate stream (a zlib stream when raw is false) that lies
    at file offset base, filling trace (see Trace). Stops quietly at the
    first error or at the end of the data."""
    bits = _Bits(data, 0 if raw else 16)
    out = bytearray()

    def emit(byte, start_bit, source):
        out.append(byte)
        trace.lo.append(base + start_bit // 8)
        trace.hi.append(base + max(start_bit, bits.pos - 1) // 8)
        trace.src.append(source)

    try:
        final = 0
        while not final:
            final = bits.get(1)
            kind = bits.get(2)
            if kind == 0:
                bits.pos = (bits.pos + 7) & ~7
                length = bits.get(16)
                bits.get(16)
                for _ in range(length):
                    start = bits.pos
                    emit(bits.get(8), start, -1)
                continue
            if kind == 1:
                literals, distances = _fixed_tables()
            elif kind == 2:
                nlit, ndist, nclen = bits.get(5) + 257, bits.get(5) + 1, bits.get(4) + 4
                clen = [0] * 19
                for i in range(nclen):
                    clen[_CODE_LENGTH_ORDER[i]] = bits.get(3)
                table = _huffman(clen)
                lengths = []
                while len(lengths) < nlit + ndist:
                    sym = _decode_symbol(bits, table)
                    if sym < 16:
                        lengths.append(sym)
                    elif sym == 16:
                        lengths += [lengths[-1]] * (3 + bits.get(2))
                    elif sym == 17:
                        lengths += [0] * (3 + bits.get(3))
                    else:
                        lengths += [0] * (11 + bits.get(7))
                literals, distances = _huffman(lengths[:nlit]), _huffman(lengths[nlit:])
            else:
                break
            while True:
                start = bits.pos
                sym = _decode_symbol(bits, literals)
                if sym < 256:
                    emit(sym, start, -1)
                elif sym == 256:
                    break
                else:
                    i = sym - 257
                    length = _LENGTH_BASE[i] + bits.get(_LENGTH_EXTRA[i])
                    d = _decode_symbol(bits, distances)
                    distance = _DIST_BASE[d] + bits.get(_DIST_EXTRA[d])
                    if distance > len(out):
                        raise ValueError("distance too far back")
                    for _ in range(length):
                        emit(out[len(out) - distance], start, len(out) - distance)
    except (ValueError, IndexError):
        pass


def _span(emitted, base, first, last):
    """File bytes [lo, hi] of the output bytes first..last of a part whose
    compressed data starts at file offset base."""
    return base + max(0, emitted[first] - SYMBOL_BYTES), base + emitted[last]


# --- XML text nodes ---------------------------------------------------------

_TEXT_NODE = re.compile(rb">([^<>]+)")
_ENTITY_OR_TOKEN = re.compile(r"&[#\w]*;?|[^\W\d_]+|\d+")


def xml_tokens(xml):
    """Tokens of the text nodes of (possibly truncated) XML bytes, with
    their byte offsets [first, last] in xml."""
    out = []
    for m in _TEXT_NODE.finditer(xml):
        text = m.group(1).decode("utf-8", "replace")  # the files are undamaged
        # byte offset of every character of the node
        offsets = []
        pos = m.start(1)
        for ch in text:
            offsets.append(pos)
            pos += len(ch.encode("utf-8", "replace"))
        offsets.append(pos)
        for t in _ENTITY_OR_TOKEN.finditer(text):
            if t.group().startswith("&"):
                continue
            out.append((t.group(), offsets[t.start()], offsets[t.end()] - 1))
    return out


# Parts of zip documents that hold the document's text; styles, settings,
# metadata, relationships and manifests do not.
_TEXT_PARTS = re.compile(
    r"(^word/(document|footnotes|endnotes|comments|header\d*|footer\d*)\.xml$)"
    r"|(^(content|styles)\.xml$)"
    r"|(\.(xhtml|html|htm)$)"
)


def zip_parts(data):
    """Text parts of a zip, located through its central directory."""
    parts = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            if not _TEXT_PARTS.search(info.filename):
                continue
            h = info.header_offset
            name_len, extra_len = struct.unpack_from("<HH", data, h + 26)
            base = h + 30 + name_len + extra_len
            raw = data[base : base + info.compress_size]
            part = Part(info.filename)
            if info.compress_type == zipfile.ZIP_STORED:
                for text, first, last in xml_tokens(raw):
                    part.tokens.append((text, base + first, base + last))
            else:
                xml, emitted, blocks = inflate_mapped(raw)
                trace = Trace(raw, base)
                found = xml_tokens(xml)
                part.traced = []
                for text, first, last in found:
                    lo, hi = _span(emitted, base, first, last)
                    part.tokens.append((text, lo, hi))
                    part.traced.append((trace, first, last))
                part.set_blocks(base, blocks, [first for _, first, _ in found])
            parts.append(part)
    return parts


def xml_parts(data):
    part = Part("xml")
    part.tokens = xml_tokens(data)
    return [part]


# --- PDF ----------------------------------------------------------------------

_OBJ = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")
_STREAM = re.compile(rb"stream\r?\n")


class _PdfObject:
    def __init__(self, number, start, end, data):
        self.number = number
        self.head = data[start:end]  # up to "stream" or "endobj"
        self.stream_start = None


def _pdf_objects(data):
    objects = {}
    for m in _OBJ.finditer(data):
        end = data.find(b"endobj", m.end())
        if end < 0:
            end = len(data)
        s = _STREAM.search(data, m.end(), end)
        obj = _PdfObject(int(m.group(1)), m.end(), s.start() if s else end, data)
        if s:
            obj.stream_start = s.end()
        objects[obj.number] = obj
    return objects


def _ref(head, key):
    m = re.search(rb"/" + key + rb"\s*(\d+)\s+\d+\s+R", head)
    return int(m.group(1)) if m else None


def _stream_bytes(objects, obj, data):
    m = re.search(rb"/Length\s+(\d+)(\s+\d+\s+R)?", obj.head)
    if not m:
        return b""
    length = int(m.group(1))
    if m.group(2):
        target = objects.get(length)
        length = int(re.search(rb"\d+", target.head).group()) if target else 0
    return data[obj.stream_start : obj.stream_start + length]


def _decoded(objects, obj, data):
    """(decoded bytes, emitted, blocks) of a stream; see inflate_mapped."""
    raw = _stream_bytes(objects, obj, data)
    if b"/FlateDecode" in obj.head:
        return inflate_mapped(raw, raw=False)
    return raw, array("I", range(len(raw))), None


def _hex_codes(s):
    s = re.sub(rb"\s", b"", s)
    return int(s, 16), len(s) // 2


def _cmap(text):
    """A ToUnicode CMap as (code length in bytes, {code: text})."""
    mapping = {}
    width = 1
    m = re.search(rb"begincodespacerange\s*<([0-9A-Fa-f]+)>", text)
    if m:
        width = max(1, len(m.group(1)) // 2)

    def unicode_of(h):
        raw = bytes.fromhex(h.decode())
        return raw.decode("utf-16-be", "replace")

    for block in re.findall(rb"beginbfchar(.*?)endbfchar", text, re.S):
        for code, uni in re.findall(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            mapping[int(code, 16)] = unicode_of(uni)
    for block in re.findall(rb"beginbfrange(.*?)endbfrange", text, re.S):
        for lo, hi, dst in re.findall(
            rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[[^\]]*\])", block
        ):
            lo, hi = int(lo, 16), int(hi, 16)
            if dst.startswith(b"["):
                for i, u in enumerate(re.findall(rb"<([0-9A-Fa-f]+)>", dst)):
                    mapping[lo + i] = unicode_of(u)
            else:
                start = bytes.fromhex(dst[1:-1].decode())
                base = int.from_bytes(start, "big")
                for i in range(hi - lo + 1):
                    v = (base + i).to_bytes(len(start), "big")
                    mapping[lo + i] = v.decode("utf-16-be", "replace")
    return width, mapping


_CONTENT_TOKEN = re.compile(
    rb"\s+|%[^\r\n]*|<<|>>|\[|\]|\{|\}|<[0-9A-Fa-f\s]*>|/[^\s/\[\]()<>{}%]*"
    rb"|[-+]?(?:\d+\.?\d*|\.\d+)|[^\s/\[\]()<>{}%]+|\(|."
)
_ESCAPES = {b"n": 10, b"r": 13, b"t": 9, b"b": 8, b"f": 12}


def _literal(data, i):
    """Literal string starting after '(' at i: (bytes with their offsets,
    index after the closing parenthesis)."""
    depth = 1
    out = []
    while i < len(data):
        c = data[i : i + 1]
        if c == b"\\":
            n = data[i + 1 : i + 2]
            if n in _ESCAPES:
                out.append((_ESCAPES[n], i))
                i += 2
            elif n.isdigit():
                m = re.match(rb"[0-7]{1,3}", data[i + 1 : i + 4])
                out.append((int(m.group(), 8) & 0xFF, i))
                i += 1 + len(m.group())
            elif n in (b"\r", b"\n"):
                i += 2
            else:
                out.append((n[0], i + 1) if n else (0, i))
                i += 2
            continue
        if c == b"(":
            depth += 1
        elif c == b")":
            depth -= 1
            if depth == 0:
                return out, i + 1
        out.append((c[0], i))
        i += 1
    return out, i


def content_chars(content, fonts):
    """(character, stream offset) of the text shown by a content stream,
    with '\\n' (offset -1) where text positioning separates it."""
    chars = []
    stack = []
    font = None
    i = 0
    while i < len(content):
        m = _CONTENT_TOKEN.match(content, i)
        tok = m.group()
        if tok == b"(":
            string, i = _literal(content, m.end())
            stack.append(("str", string))
            continue
        i = m.end()
        if tok[:1].isspace() or tok.startswith(b"%"):
            continue
        if tok.startswith(b"<") and tok != b"<<":
            digits = [(j, b) for j, b in enumerate(tok[1:-1], m.start() + 1) if not chr(b).isspace()]
            if len(digits) % 2:
                digits.append((digits[-1][0], ord("0")))
            codes = [
                (int(bytes([digits[k][1], digits[k + 1][1]]), 16), digits[k][0])
                for k in range(0, len(digits), 2)
            ]
            stack.append(("str", codes))
        elif tok in (b"[", b"<<", b"{"):
            stack.append(("mark", tok))
        elif tok in (b"]", b">>", b"}"):
            items = []
            while stack and stack[-1][0] != "mark":
                items.append(stack.pop())
            if stack:
                stack.pop()
            stack.append(("array", list(reversed(items))))
        elif tok.startswith(b"/"):
            stack.append(("name", tok[1:]))
        elif re.fullmatch(rb"[-+]?(?:\d+\.?\d*|\.\d+)", tok):
            stack.append(("num", tok))
        else:
            op = tok
            if op == b"Tf" and len(stack) >= 2 and stack[-2][0] == "name":
                font = fonts.get(stack[-2][1])
            elif op in (b"BT", b"ET", b"Td", b"TD", b"Tm", b"T*", b"'", b'"'):
                chars.append(("\n", -1))
            if op in (b"Tj", b"'", b'"') and stack and stack[-1][0] == "str":
                chars.extend(_show(stack[-1][1], font))
            elif op == b"TJ" and stack and stack[-1][0] == "array":
                for kind, value in stack[-1][1]:
                    if kind == "str":
                        chars.extend(_show(value, font))
            if op not in (b"BI",):
                stack.clear()
            else:  # an inline image: skip to EI
                end = content.find(b"EI", i)
                i = len(content) if end < 0 else end + 2
    return chars


def _show(codes, font):
    if font is None:
        return []
    width, mapping = font
    out = []
    for k in range(0, len(codes) - width + 1, width):
        code = 0
        for b, _ in codes[k : k + width]:
            code = code << 8 | b
        text = mapping.get(code, "")
        for ch in text:
            out.append((ch, codes[k][1]))
    return out


def pdf_parts(data):
    objects = _pdf_objects(data)
    fonts_by_object = {}
    for obj in objects.values():
        if re.search(rb"/Type\s*/Font\b", obj.head):
            tu = _ref(obj.head, b"ToUnicode")
            if tu in objects and objects[tu].stream_start is not None:
                text, _, _ = _decoded(objects, objects[tu], data)
                fonts_by_object[obj.number] = _cmap(text)
    # Font resource names: /Font dictionaries inline or by reference.
    fonts = {}

    def add_font_dict(body):
        for name, number in re.findall(rb"/([^\s/<>\[\]()]+)\s*(\d+)\s+\d+\s+R", body):
            if int(number) in fonts_by_object:
                fonts[name] = fonts_by_object[int(number)]

    for obj in objects.values():
        for m in re.finditer(rb"/Font\s*(<<.*?>>|\d+\s+\d+\s+R)", obj.head, re.S):
            body = m.group(1)
            if body.startswith(b"<<"):
                add_font_dict(body)
            else:
                target = objects.get(int(body.split()[0]))
                if target:
                    add_font_dict(target.head)
    parts = []
    for obj in sorted(objects.values(), key=lambda o: o.stream_start or 0):
        if not re.search(rb"/Type\s*/Page\b", obj.head):
            continue
        m = re.search(rb"/Contents\s*(\[[^\]]*\]|\d+\s+\d+\s+R)", obj.head)
        if not m:
            continue
        for number in re.findall(rb"(\d+)\s+\d+\s+R", m.group(1)):
            stream = objects.get(int(number))
            if not stream or stream.stream_start is None:
                continue
            content, emitted, blocks = _decoded(objects, stream, data)
            part = Part(f"page content {int(number)}")
            if blocks is not None:
                trace = Trace(_stream_bytes(objects, stream, data), stream.stream_start, raw=False)
                part.traced = []
            chars = content_chars(content, fonts)
            text = "".join(c for c, _ in chars)
            firsts = []
            for t in TOKEN.finditer(text):
                first = chars[t.start()][1]
                last = chars[t.end() - 1][1]
                if blocks is not None:
                    lo, hi = _span(emitted, stream.stream_start, first, last)
                else:
                    lo, hi = stream.stream_start + first, stream.stream_start + last
                part.tokens.append((t.group(), lo, hi))
                if part.traced is not None:
                    part.traced.append((trace, first, last))
                firsts.append(first)
            if blocks is not None:
                part.set_blocks(stream.stream_start, blocks, firsts)
            parts.append(part)
    parts.sort(key=lambda p: p.tokens[0][1] if p.tokens else 0)
    return parts


# --- RTF --------------------------------------------------------------------------

# Destinations whose text is not document text.
_RTF_SKIP = {
    b"fonttbl", b"colortbl", b"stylesheet", b"info", b"pict", b"listtable",
    b"listoverridetable", b"rsidtbl", b"generator", b"xmlnstbl", b"themedata",
    b"colorschememapping", b"datastore", b"latentstyles", b"pgdsctbl", b"fldinst",
    b"objdata", b"filetbl", b"revtbl", b"listtext", b"pntext", b"bkmkstart", b"bkmkend",
    b"nonshppict", b"header", b"footer", b"ftnsep", b"ftnsepc", b"aftnsep", b"aftnsepc",
}
# Ignorable destinations that still hold document text.
_RTF_TEXT_DESTINATIONS = {b"footnote", b"shppict", b"shptxt"}
_RTF_BREAKS = {b"par", b"line", b"tab", b"cell", b"row", b"sect", b"page", b"nestcell", b"emdash", b"endash"}
_RTF_CONTROL = re.compile(rb"\\([a-zA-Z]+)(-?\d+)? ?|\\'([0-9a-fA-F]{2})|\\(.)", re.S)


def rtf_chars(data):
    """(character, file offset) of the document text of RTF bytes, with
    '\\n' at paragraph, line, tab and cell breaks."""
    m = re.search(rb"\\ansicpg(\d+)", data[:4096])
    codepage = f"cp{m.group(1).decode()}" if m else "cp1252"
    try:
        b"".decode(codepage)
    except LookupError:
        codepage = "cp1252"
    chars = []
    skip_stack = [False]
    uc_stack = [1]
    pending_skip = 0  # fallback characters still to skip after \uN
    group_start = False
    ignorable = False
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if c == 0x7B:  # {
            skip_stack.append(skip_stack[-1])
            uc_stack.append(uc_stack[-1])
            group_start, ignorable = True, False
            pending_skip = 0
            i += 1
            continue
        if c == 0x7D:  # }
            if len(skip_stack) > 1:
                skip_stack.pop()
                uc_stack.pop()
            group_start = ignorable = False
            pending_skip = 0
            i += 1
            continue
        if c == 0x5C:  # backslash
            m = _RTF_CONTROL.match(data, i)
            if not m:
                i += 1
                continue
            i = m.end()
            word, param, hexbyte, symbol = m.groups()
            if symbol == b"*":
                ignorable = True
                continue
            if word is not None:
                if group_start:
                    if word in _RTF_TEXT_DESTINATIONS:
                        pass
                    elif word in _RTF_SKIP or ignorable:
                        skip_stack[-1] = True
                group_start = ignorable = False
                if skip_stack[-1]:
                    continue
                if word == b"uc" and param is not None:
                    uc_stack[-1] = int(param)
                elif word == b"u" and param is not None:
                    v = int(param)
                    if v < 0:
                        v += 65536
                    chars.append((chr(v), m.start()))
                    pending_skip = uc_stack[-1]
                elif word in _RTF_BREAKS:
                    chars.append(("\n", m.start()))
                continue
            group_start = ignorable = False
            if skip_stack[-1]:
                continue
            if pending_skip:
                pending_skip -= 1
                continue
            if hexbyte is not None:
                chars.append((bytes([int(hexbyte, 16)]).decode(codepage, "replace"), m.start()))
            elif symbol in (b"\r", b"\n"):
                chars.append(("\n", m.start()))
            elif symbol == b"~":
                chars.append((" ", m.start()))
            elif symbol in (b"\\", b"{", b"}"):
                chars.append((symbol.decode(), m.start()))
            continue
        group_start = ignorable = False
        i += 1
        if c in (0x0D, 0x0A) or skip_stack[-1]:
            continue
        if pending_skip:
            pending_skip -= 1
            continue
        chars.append((bytes([c]).decode(codepage, "replace"), i - 1))
    return chars


def rtf_parts(data):
    chars = rtf_chars(data)
    text = "".join(c for c, _ in chars)
    part = Part("rtf")
    for t in TOKEN.finditer(text):
        part.tokens.append((t.group(), chars[t.start()][1], chars[t.end() - 1][1]))
    return [part]


# --- UTF-16LE text (.doc) -----------------------------------------------------------


def _text_unit(u):
    return (
        # Word's own marks: footnote reference, cell end, page break,
        # section break, field marks, hyphens
        u in (2, 7, 9, 10, 11, 12, 13, 14, 19, 20, 21, 30, 31)
        or 0x20 <= u <= 0x7E
        or 0xA0 <= u <= 0x24F
        or 0x2000 <= u <= 0x206F
        or u == 0x20AC
    )


# Word's text is one long run; the names in its tables are short ones.
_LONG_RUN = re.compile(r"[^\0]{16,}")


def utf16_parts(data):
    part = Part("utf-16le")
    for align in (0, 1):
        units = array("H")
        units.frombytes(data[align : align + (len(data) - align) // 2 * 2])
        if units.itemsize != 2:
            raise RuntimeError("array('H') is not 16 bits here")
        text = "".join(chr(u) if _text_unit(u) else "\0" for u in units)
        for run in _LONG_RUN.finditer(text):
            for t in TOKEN.finditer(run.group()):
                lo = align + 2 * (run.start() + t.start())
                part.tokens.append((t.group(), lo, lo + 2 * (t.end() - t.start()) - 1))
    part.tokens.sort(key=lambda x: x[1])
    return [part]


def document_parts(data, extension):
    """The parts of an undamaged document, by its file name extension."""
    extension = extension.lower().lstrip(".")
    if extension in ("docx", "odt", "epub", "zip", "xlsx", "ods", "odp", "pptx"):
        return zip_parts(data)
    if extension == "pdf":
        return pdf_parts(data)
    if extension == "rtf":
        return rtf_parts(data)
    if extension in ("fodt", "xml", "xhtml", "html"):
        return xml_parts(data)
    return utf16_parts(data)


def after_lost_head(parts, lost):
    """The tokens that can come back when the first lost bytes of the file
    are gone: in a deflated part, those of the blocks that start at or after
    the loss (the Huffman tables of an earlier block are lost with its
    header); elsewhere, those whose bytes lie after it."""
    out = []
    for part in parts:
        if part.blocks is None:
            out.extend(t for t in part.tokens if t[1] >= lost)
            continue
        for bit, index in part.blocks:
            if bit >= 8 * lost:
                out.extend(part.tokens[index:])
                break
    return out


# --- text that survives damage ---------------------------------------------------------


def part_runs(parts, alive):
    """For each part, the tokens that survive, and whether the part is
    truncated: something survives and its last token does not. alive(lo, hi)
    tells whether a token at file bytes [lo, hi] survives."""
    runs = []
    for part in parts:
        run = [t for t, lo, hi in part.tokens if alive(lo, hi)]
        runs.append((run, bool(run) and not alive(*part.tokens[-1][1:])))
    return runs


def surviving_lines(parts, lines, alive):
    """The lines (of the document's plain text) that survive in parts; see
    lines_in_runs."""
    return lines_in_runs(part_runs(parts, alive), lines)


def lines_in_runs(runs, lines):
    """The lines whose tokens all survive, in order, as a contiguous run of
    one part. Where a truncation ends a part inside a line, the surviving
    beginning of that line (up to its last whole token) takes its place."""
    out = []
    for line in lines:
        want = tokens_of(line)
        if not want:
            continue
        if any(_contains(run, want) for run, _ in runs):
            out.append(line)
            continue
        best = 0
        for run, truncated in runs:
            if not truncated:
                continue
            for k in range(min(len(want), len(run)), 0, -1):
                if run[-k:] == want[:k]:
                    best = max(best, k)
                    break
        if best:
            out.append(_prefix(line, best))
    return out


def _contains(run, want):
    n = len(want)
    first = want[0]
    for i in range(len(run) - n + 1):
        if run[i] == first and run[i : i + n] == want:
            return True
    return False


def _prefix(line, k):
    """line up to the end of its k-th token."""
    ends = [m.end() for m in TOKEN.finditer(line)]
    return line[: ends[k - 1]]
