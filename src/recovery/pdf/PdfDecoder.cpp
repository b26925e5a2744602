/*
 * Reads a PDF that arrives in chunks, possibly damaged, and turns it into text lines and reports.
 * feed() appends to a buffer and run() drives a state machine over it: a scan finds object
 * headers, the body is parsed, stream data goes through a filter chain to a consumer, and the scan
 * resumes. Objects, CMaps and font programs gather in the store while text gathers in a log. The
 * log is resolved against the store when it grows too large and in finish(), which must be called
 * to get the remaining text and the reports. The functions at the end recognise where a PDF or one
 * of its objects starts.
 */
#include "recovery/pdf/PdfDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "recovery/pdf/ObjectStore.h"
#include "recovery/pdf/PdfObject.h"
#include "recovery/pdf/PdfText.h"
#include "recovery/pdf/StreamRouting.h"

namespace glimwick::recovery {
namespace {

// The damage a stream's deflate data met, at offsets in the input; where
// its checksum set a bit of its header right, that mend.
std::vector<InflateDamage> damageOf(const pdf::FilterChain& chain, const DamagedInflater& inflater,
                                    std::uint64_t streamOffset) {
    std::vector<InflateDamage> damage = inflater.damage();
    // A mended header bit replaces the inflater's list by a single entry. Bit 13, for example,
    // lies in byte 1.
    if (const std::optional<std::uint64_t> bit = chain.mendedHeaderBit()) {
        InflateDamage mend;
        mend.damagedAt = *bit / 8;
        mend.resumed = true;
        mend.resumedAtBit = *bit;
        mend.mended = true;
        damage.assign(1, mend);
    }
    // Until here the offsets count from the first byte the inflater was given; the sum makes them
    // offsets in the whole input.
    for (InflateDamage& d : damage)
        d.damagedAt += streamOffset + chain.inflaterInputOffset();
    return damage;
}

using namespace pdf;

// The largest value of its type, so that std::min in scan() prefers a real offset to it.
constexpr std::size_t kNotFound = std::string::npos;
// Bytes kept before the scanning position, to read an object header backwards.
constexpr std::size_t kLookBehind = 64;
// An object body (its dictionary) longer than this is read as cut there.
constexpr std::size_t kMaxBody = 1u << 20;
// This much without anything of a PDF ends it: it was cut, and what follows is another file.
constexpr std::uint64_t kMaxJunk = 4u << 20;
// After "%%EOF", whitespace up to this length may come before an update.
constexpr std::size_t kMaxTrailingWhite = 4096;
// The data of a stream whose header is lost is looked for in this much
// before its "endstream"; its deflate data within this much of its start.
constexpr std::uint64_t kMaxOrphan = 16u << 20;
constexpr std::size_t kZlibSearch = 4096;
// Held CMaps, font programs and object streams.
constexpr std::size_t kMaxHeldStream = 64u << 20;
// Budget for the parsed values in store_; its CMaps and font programs are limited by count, not by
// these bytes.
constexpr std::size_t kMaxStoredBytes = 128u << 20;
// Streams past this number are still decoded and counted; only their own reports are dropped.
constexpr std::size_t kMaxStreamReports = 100000;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWhite(char c) {
    return isPdfWhite(static_cast<unsigned char>(c));
}

// Reads "N G" backwards from the end of s (s ends just before "obj", with
// whitespace between). Returns where N starts, or kNotFound.
std::size_t headerStartBefore(std::string_view s, std::uint32_t& number, std::uint16_t& gen) {
    // For "7\n12 0 " the steps are white, generation 0, white, number 12, and the result is 2,
    // where "12" starts. Demanding white first is what turns down "endobj".
    std::size_t i = s.size();
    auto skipWhite = [&] {
        const std::size_t before = i;
        while (i > 0 && isWhite(s[i - 1]))
            --i;
        return i < before;
    };
    auto digits = [&](std::uint64_t& value, std::size_t maxDigits) {
        const std::size_t end = i;
        // One digit more than allowed is read, so that a longer run is refused and not cut to its
        // last digits: 123456 as a generation fails, it does not become 23456.
        while (i > 0 && isDigit(s[i - 1]) && end - i < maxDigits + 1)
            --i;
        if (i == end || end - i > maxDigits)
            return false;
        value = 0;
        for (std::size_t k = i; k < end; ++k)
            value = value * 10 + std::uint64_t(s[k] - '0');
        return true;
    };
    std::uint64_t g = 0, n = 0;
    // Ten digits can exceed 32 bits, hence the last test. number and gen are written only once all
    // checks have passed.
    if (!skipWhite() || !digits(g, 5) || g > 65535 || !skipWhite() || !digits(n, 10) ||
        n > 0xFFFFFFFFu)
        return kNotFound;
    const char before = i > 0 ? s[i - 1] : ' ';
    if ((before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') || before == '.' ||
        before == '-' || before == '+')
        return kNotFound;  // the number is the tail of a name or another number
    number = std::uint32_t(n);
    gen = std::uint16_t(g);
    return i;
}

// Whether s ends in a cross-reference table entry ("0000012345 00000 n"), so
// that a long table is not taken for the junk after a cut PDF.
bool endsInCrossReference(std::string_view s) {
    // The 17 bytes before the letter must be ten digits, a space, five digits and a space. Up to
    // three bytes may follow the letter, which leaves room for a line end.
    const std::size_t entry = s.find_last_of("nf");
    if (entry == std::string_view::npos || entry < 17 || s.size() - entry > 4)
        return false;
    const std::string_view e = s.substr(entry - 17, 17);
    for (std::size_t i = 0; i < 17; ++i) {
        const bool space = i == 10 || i == 16;
        if (space ? e[i] != ' ' : !isDigit(e[i]))
            return false;
    }
    return true;
}

enum class Continuation { Yes, No, Maybe };

// Whether rest (what follows "%%EOF" and whitespace) goes on with the PDF:
// an object of an incremental update, a cross-reference table, a trailer,
// a comment. Maybe while rest is too short to tell; decided on as few bytes
// as possible, so that where the PDF ends rarely waits for more.
Continuation continuesPdf(std::string_view rest) {
    if (rest.empty())
        return Continuation::Maybe;
    for (const std::string_view keyword :
         {std::string_view("xref"), std::string_view("trailer"), std::string_view("startxref")}) {
        if (rest.substr(0, keyword.size()) == keyword)
            return Continuation::Yes;
        if (rest.size() < keyword.size() && keyword.substr(0, rest.size()) == rest)
            return Continuation::Maybe;
    }
    if (rest[0] == '%') {
        const std::string_view header = "%PDF-";  // another PDF begins
        // A short rest waits only while it can still grow into "%PDF-": "%PD" is Maybe, "%ab" is
        // already a comment.
        if (rest.size() < header.size())
            return header.substr(0, rest.size()) == rest ? Continuation::Maybe : Continuation::Yes;
        return rest.substr(0, header.size()) == header ? Continuation::No : Continuation::Yes;
    }
    // "N G obj", read as far as rest goes.
    std::size_t i = 0;
    // Two runs of one to ten digits, each followed by white. Running out of bytes is Maybe, since
    // the next chunk may go on with the digits or the white: "12 0" waits, while "12," is No.
    for (int part = 0; part < 2; ++part) {
        const std::size_t start = i;
        while (i < rest.size() && isDigit(rest[i]) && i - start <= 10)
            ++i;
        if (i == rest.size())
            return Continuation::Maybe;
        if (i == start || i - start > 10)
            return Continuation::No;
        const std::size_t white = i;
        while (i < rest.size() && isWhite(rest[i]))
            ++i;
        if (i == rest.size())
            return Continuation::Maybe;
        if (i == white)
            return Continuation::No;
    }
    const std::string_view obj = "obj";
    const std::string_view tail = rest.substr(i, obj.size());
    if (obj.substr(0, tail.size()) != tail)
        return Continuation::No;
    // The byte after "obj" is needed too: "12 0 obj" waits, "12 0 obj<" is Yes and "12 0 object"
    // is No.
    if (rest.size() <= i + obj.size())
        return Continuation::Maybe;
    return isPdfRegular(static_cast<unsigned char>(rest[i + obj.size()])) ? Continuation::No
                                                                          : Continuation::Yes;
}

// Finds a pattern in a growing buffer without searching the same bytes twice.
class Finder {
public:
    // The pattern is kept as a view, so its bytes must outlive the Finder; PdfDecoder passes
    // literals.
    explicit Finder(std::string_view pattern) : pattern_(pattern) {}
    // Absolute offset of the first occurrence at or after from, or kNotFound.
    std::uint64_t find(std::string_view buffer, std::uint64_t bufferStart, std::uint64_t from) {
        // A match still ahead is handed out again without a search. When from falls back, as in
        // scan(), which restarts at pos_, matches already passed over do not return: the answer is
        // found_, or the search resumes at searchedTo_.
        if (found_ != kNotFound && found_ >= from)
            return found_;
        const std::uint64_t start = std::max(from, searchedTo_);
        if (start < bufferStart + buffer.size()) {
            const std::size_t at = buffer.find(pattern_, std::size_t(start - bufferStart));
            if (at != std::string_view::npos) {
                found_ = bufferStart + at;
                return found_;
            }
        }
        found_ = kNotFound;
        const std::uint64_t end = bufferStart + buffer.size();
        // The last bytes may begin a match that the next chunk completes. With "obj" and a buffer
        // ending at offset 100 the search resumes at 98, so an "ob" at 98 is seen again. Offsets
        // are absolute, so trim() does not upset them.
        searchedTo_ = end >= pattern_.size() ? end - pattern_.size() + 1 : 0;
        return kNotFound;
    }

private:
    std::string_view pattern_;
    std::uint64_t found_ = kNotFound;
    std::uint64_t searchedTo_ = 0;
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

class PdfDecoder final : public RawPartDecoder {
public:
    PdfDecoder(LineSink& lines, PartReporter* parts, std::uint64_t offset, const PdfLimits& limits)
        : lines_(lines),
          parts_(parts),
          offset_(offset),
          limits_(limits),
          store_(limits.maxObjects, kMaxStoredBytes) {}

    std::size_t feed(std::string_view data) override;
    void finish() override;

private:
    // Scan leads to Body at an object header, to AfterEof at "%%EOF" and to Ended after too much
    // junk. Body leads to StreamData or back to Scan, StreamData back to Scan, and AfterEof to
    // Scan or Ended. Nothing leaves Ended.
    enum class State { Scan, AfterEof, Body, StreamData, Ended };

    std::uint64_t absolute(std::size_t pos) const { return bufStart_ + pos; }
    void run(bool final);
    bool scan(bool final);
    bool afterEof(bool final);
    bool body(bool final);
    bool streamData(bool final);
    void toScan();
    void trim();
    void decodeOrphan(std::string_view region, std::uint64_t at);
    void keepProduct(StreamKind kind, const StreamConsumer& consumer);
    void endPart(std::uint64_t at);

    void beginStream(PdfValue dict, std::size_t dataStart);
    void feedStream(std::string_view data);
    void endStream(bool cut);
    void readObjectStream(const PdfValue& dict, std::string_view data);
    void flushHeldText();
    void report();

    // lines_ and parts_ are borrowed and must outlive the decoder; parts_ may be null, and then
    // nothing is reported.
    LineSink& lines_;
    PartReporter* parts_;
    std::uint64_t offset_;
    PdfLimits limits_;
    ObjectStore store_;
    TextLog log_;
    TextNotes notes_;
    std::uint64_t textBytes_ = 0;

    std::string buf_;
    std::uint64_t bufStart_ = 0;  // offset in the part of buf_[0]
    std::size_t pos_ = 0;         // where processing goes on in buf_
    // Bytes of the part accepted so far, processed or still waiting in buf_. When the PDF ends
    // inside a chunk, feed() cuts it back to that end.
    std::uint64_t taken_ = 0;
    State state_ = State::Scan;
    // Where the PDF ended, as an offset in the part; it means something only once state_ is Ended.
    std::uint64_t endAt_ = 0;
    // Offset in the part up to which something of a PDF was last seen; scan() measures junk from
    // here.
    std::uint64_t lastSyntax_ = 0;
    bool sawHeader_ = false;
    bool sawEof_ = false;
    Finder objFinder_{"obj"};
    Finder eofFinder_{"%%EOF"};
    Finder endstreamFinder_{"endstream"};
    std::uint64_t orphanStart_ = 0;  // where the data of a stream whose header is lost would start

    // The object being read.
    ObjectId current_;
    // An index into buf_, unlike orphanStart_, so trim() has to shift it together with pos_.
    std::size_t bodyStart_ = 0;
    std::size_t nextAttempt_ = 0;   // body length at which to try parsing again
    std::size_t bodySearched_ = 0;  // body length searched for its end so far

    // The stream being read.
    PdfValue streamDict_;
    // consumer_ and chain_ are set together, or both null for a stream that is passed over without
    // decoding. chain_ writes into consumer_.
    std::unique_ptr<StreamConsumer> consumer_;
    std::unique_ptr<FilterChain> chain_;
    PartReport streamReport_;
    std::vector<PartReport> streamReports_;
    std::size_t streams_ = 0;
    std::size_t damagedStreams_ = 0;
    std::size_t lostHeaders_ = 0;
};

// Returns how many bytes of data belong to the PDF: all of them while it goes on, perhaps fewer in
// the chunk where its end is found, and 0 afterwards.
std::size_t PdfDecoder::feed(std::string_view data) {
    if (state_ == State::Ended || data.empty())
        return 0;
    const std::uint64_t chunkStart = taken_;
    buf_.append(data);
    taken_ += data.size();
    // The header may come in pieces, so it is tried again with each chunk until it is found or
    // trim() has dropped the first bytes.
    if (bufStart_ == 0 && !sawHeader_)
        sawHeader_ = isPdfHeader(buf_);
    run(false);
    if (state_ != State::Ended) {
        trim();
        return data.size();
    }
    // The end can lie before this chunk when earlier bytes were held undecided. With 1000 bytes
    // taken before, an end at 1200 gives 200 of a 500 byte chunk, and an end at 990 gives 0.
    const std::uint64_t mine = endAt_ > chunkStart ? endAt_ - chunkStart : 0;
    taken_ = chunkStart + std::min<std::uint64_t>(mine, data.size());
    buf_.clear();
    return std::size_t(taken_ - chunkStart);
}

void PdfDecoder::finish() {
    if (state_ != State::Ended) {
        run(true);
        // Here the data ran out inside an object. endStream() goes back to Scan, so the branch for
        // Body does not run after it.
        if (state_ == State::StreamData)
            endStream(true);
        if (state_ == State::Body) {
            // A body cut short: whatever it held so far.
            Lexer lexer(std::string_view(buf_).substr(bodyStart_));
            PdfValue value;
            parsePdfValue(lexer, value);
            store_.put(current_, std::move(value));
        }
        endPart(taken_);
    }
    buf_.clear();
    buf_.shrink_to_fit();
    // The text comes before the report, which reads the byte count and the font notes of this
    // step.
    flushHeldText();
    report();
}

void PdfDecoder::endPart(std::uint64_t at) {
    state_ = State::Ended;
    endAt_ = at;
}

// A handler returns true after it changed the state or moved pos_ past something, and false when
// it needs more bytes or the PDF has ended. Returning true without progress would loop forever.
// final says that no more bytes will come, so that a handler decides on what it has.
void PdfDecoder::run(bool final) {
    bool progress = true;
    while (progress && state_ != State::Ended) {
        switch (state_) {
            case State::Scan:
                progress = scan(final);
                break;
            case State::AfterEof:
                progress = afterEof(final);
                break;
            case State::Body:
                progress = body(final);
                break;
            case State::StreamData:
                progress = streamData(final);
                break;
            case State::Ended:
                progress = false;
                break;
        }
    }
}

void PdfDecoder::trim() {
    // keep counts the bytes to drop from the front, not those that stay. The 64 bytes before pos_
    // stay for headerStartBefore(), as do the body being read and the data that an "endstream"
    // without a header may still claim. With pos_ at 100000 and neither of these, 99936 bytes can
    // go.
    std::size_t keep = pos_ > kLookBehind ? pos_ - kLookBehind : 0;
    if (state_ == State::Body)
        keep = std::min(keep, bodyStart_);
    if (state_ == State::Scan && orphanStart_ >= bufStart_)
        keep = std::min<std::size_t>(keep, std::size_t(orphanStart_ - bufStart_));
    // Erasing moves the remaining bytes, so it waits until 64 KiB or half the buffer can go;
    // otherwise small chunks would copy the same bytes over and over.
    if (keep < 64 * 1024 && keep < buf_.size() / 2)
        return;  // not worth moving the rest yet
    buf_.erase(0, keep);
    bufStart_ += keep;
    pos_ -= keep;
    if (state_ == State::Body)
        bodyStart_ -= keep;
}

bool PdfDecoder::scan(bool final) {
    const std::string_view buf(buf_);
    const std::uint64_t from = absolute(pos_);
    std::uint64_t obj = objFinder_.find(buf, bufStart_, from);
    const std::uint64_t eof = eofFinder_.find(buf, bufStart_, from);
    const std::uint64_t orphanEnd = endstreamFinder_.find(buf, bufStart_, from);
    // The nearest of the three marks decides: a header counts only if it comes before both the
    // next "%%EOF" and the next "endstream".
    const std::uint64_t before = std::min(eof, orphanEnd);
    while (obj != kNotFound && obj < before) {
        const std::size_t at = std::size_t(obj - bufStart_);
        if (at + 3 >= buf.size() && !final) {
            // pos_ stays at or before this "obj", so that the Finder hands out the same match when
            // the next chunk is there.
            pos_ = std::max(pos_, at > 16 ? at - 16 : 0);
            return false;  // the byte after "obj" decides
        }
        std::uint32_t number = 0;
        std::uint16_t gen = 0;
        const std::size_t start = headerStartBefore(buf.substr(0, at), number, gen);
        const bool ends =
            at + 3 >= buf.size() || !isPdfRegular(static_cast<unsigned char>(buf[at + 3]));
        if (start != kNotFound && ends) {
            current_ = {number, gen};
            bodyStart_ = at + 3;
            nextAttempt_ = 0;
            bodySearched_ = 0;
            pos_ = bodyStart_;
            lastSyntax_ = absolute(pos_);
            state_ = State::Body;
            return true;
        }
        // This "obj" belongs to an "endobj" or to some other word, so the search goes on behind
        // it.
        obj = objFinder_.find(buf, bufStart_, obj + 1);
    }
    if (orphanEnd != kNotFound && orphanEnd < eof) {
        // A stream whose object header is lost: its data lies between the
        // end of the object before and this "endstream".
        const std::uint64_t start = std::max(orphanStart_, bufStart_);
        const std::size_t at = std::size_t(start - bufStart_);
        decodeOrphan(buf.substr(at, std::size_t(orphanEnd - start)), start);
        // 9 is the length of "endstream". pos_ has to be past it before toScan() starts the next
        // such region there.
        pos_ = std::size_t(orphanEnd - bufStart_) + 9;
        toScan();
        return true;
    }
    if (eof != kNotFound) {
        sawEof_ = true;
        pos_ = std::size_t(eof - bufStart_) + 5;
        lastSyntax_ = eof;
        state_ = State::AfterEof;
        return true;
    }
    // Nothing yet: keep the tail, which may begin a header.
    pos_ = std::max(pos_, buf.size() > 32 ? buf.size() - 32 : 0);
    // Only the last 16 MiB before pos_ stay open to a stream without a header, which lets trim()
    // drop older bytes.
    if (absolute(pos_) > orphanStart_ + kMaxOrphan)
        orphanStart_ = absolute(pos_) - kMaxOrphan;
    if (endsInCrossReference(buf))
        lastSyntax_ = absolute(pos_);
    // lastSyntax_ is renewed by object headers, stream data, "%%EOF" and table entries, so it
    // takes more than 4 MiB without them to end the part.
    if (absolute(pos_) > lastSyntax_ + kMaxJunk) {
        endPart(absolute(pos_));
        return false;
    }
    return false;
}

// pos_ must be set before the call: it becomes the earliest place where the data of a stream
// without a header can start.
void PdfDecoder::toScan() {
    state_ = State::Scan;
    orphanStart_ = absolute(pos_);
    lastSyntax_ = std::max(lastSyntax_, absolute(pos_));
}

bool PdfDecoder::afterEof(bool final) {
    // An incremental update or the rest of a linearized file may follow; anything else ends the
    // PDF.
    const std::string_view buf(buf_);
    std::size_t i = pos_;
    if (i < buf.size() && buf[i] == '\r')
        ++i;
    if (i < buf.size() && buf[i] == '\n')
        ++i;
    // One line end after "%%EOF", be it CR, LF or both, still belongs to the PDF. White beyond it
    // does so only if the PDF goes on.
    const std::size_t endOfLine = i;
    while (i < buf.size() && i - pos_ < kMaxTrailingWhite && isWhite(buf[i]))
        ++i;
    const std::string_view rest = buf.substr(i);
    const bool whiteRunsOn = i - pos_ >= kMaxTrailingWhite;
    Continuation next = whiteRunsOn ? Continuation::No : continuesPdf(rest);
    // At the end of the data an undecided rest counts as not belonging to the PDF.
    if (next == Continuation::Maybe && !final)
        return false;  // a few more bytes decide
    const bool goesOn = next == Continuation::Yes;
    if (goesOn) {
        pos_ = i;
        toScan();
        return true;
    }
    endPart(absolute(endOfLine));
    return false;
}

bool PdfDecoder::body(bool final) {
    const std::string_view text = std::string_view(buf_).substr(bodyStart_);
    const bool cut = final || text.size() > kMaxBody;
    // Parsed again only when the body has doubled or an object's end
    // ("endobj", "stream", the next "obj", the cross-reference table,
    // trailer or end of file after an object that lost its end) may have
    // arrived: linear in all, and the PDF ends where it would fed whole.
    const std::size_t from = bodySearched_ > 8 ? bodySearched_ - 8 : 0;
    const bool ending = text.find("obj", from) != std::string_view::npos ||
                        text.find("stream", from) != std::string_view::npos ||
                        text.find("xref", from) != std::string_view::npos ||
                        text.find("trailer", from) != std::string_view::npos ||
                        text.find("%%EOF", from) != std::string_view::npos;
    bodySearched_ = text.size();
    if (!cut && !ending && text.size() < nextAttempt_)
        return false;
    // After a try at 300 bytes the next one without a keyword comes at 600; below 128 bytes the
    // next is at 256.
    nextAttempt_ = std::max<std::size_t>(text.size() * 2, 256);
    Lexer lexer(cut ? text.substr(0, kMaxBody) : text, cut);
    PdfValue value;
    // If no more data comes, finish() parses this body once more and stores what it held.
    if (parsePdfValue(lexer, value) == ParseStatus::Incomplete)
        return false;
    const Token t = lexer.next();
    // A last token such as "endo" may still become a keyword. Taking it for junk now would make
    // the result depend on where the chunks were cut.
    const std::string_view partial = lexer.data().substr(t.start);
    if (t.type == TokenType::Incomplete &&
        (mayStillBe(partial, "stream") || mayStillBe(partial, "endobj")))
        return false;
    const bool isStream = t.type == TokenType::Keyword && t.text == "stream";
    const bool isEndobj = t.type == TokenType::Keyword && t.text == "endobj";
    // The scan goes on past "stream", "endobj" or the data's end; junk after
    // the value is not the PDF's syntax, and the scan goes on from its start.
    const std::size_t after =
        bodyStart_ +
        (isStream || isEndobj || t.type == TokenType::End ? lexer.position() : t.start);
    lastSyntax_ = absolute(after);
    if (isStream) {
        std::size_t i = after;
        // Two bytes are awaited because the data may start after CR LF; deciding on the CR alone
        // would leave the LF in the data.
        if (i + 2 > buf_.size() && !final)
            return false;
        if (i < buf_.size() && buf_[i] == '\r')
            ++i;
        if (i < buf_.size() && buf_[i] == '\n')
            ++i;
        beginStream(std::move(value), i);
        return true;
    }
    store_.put(current_, std::move(value));
    pos_ = after;
    toScan();
    return true;
}

void PdfDecoder::beginStream(PdfValue dict, std::size_t dataStart) {
    // The plan is made from dict, so it has to come before dict is moved away.
    const StreamPlan plan = planStream(dict, store_);
    streamDict_ = std::move(dict);
    streamReport_ = PartReport{};
    streamReport_.offset = offset_ + absolute(dataStart);
    streamReport_.depth = 1;
    streamReport_.kind = "pdf stream";
    streamReport_.name = "object " + std::to_string(current_.number);
    consumer_.reset();
    chain_.reset();
    if (plan.decode) {
        consumer_ = std::make_unique<StreamConsumer>(plan.kind, current_, log_, kMaxHeldStream);
        chain_ = std::make_unique<FilterChain>(plan.filters, *consumer_, limits_.maxStreamOutput);
    } else {
        streamReport_.note = std::string(streamKindName(plan.kind)) + ", not decoded";
    }
    pos_ = dataStart;
    state_ = State::StreamData;
}

void PdfDecoder::feedStream(std::string_view data) {
    // Counted even when there is no chain, so that streams passed over still report their size.
    streamReport_.bytesRead += data.size();
    if (chain_ && !data.empty())
        chain_->input().bytes(data);
}

bool PdfDecoder::streamData(bool final) {
    // The data ends at "endstream", or at "endobj" where that was lost.
    const std::string_view buf(buf_);
    // The bytes alone decide where the data ends; no length from the dictionary is consulted. Both
    // keywords begin with "end", so one search serves for both.
    std::size_t from = pos_;
    while (true) {
        const std::size_t at = buf.find("end", from);
        if (at == std::string_view::npos)
            break;
        const std::string_view rest = buf.substr(at);
        const bool isEndStream = rest.substr(0, 9) == "endstream";
        if (isEndStream || rest.substr(0, 6) == "endobj") {
            feedStream(buf.substr(pos_, at - pos_));
            // "endstream" is passed over, while "endobj" is left to the scan, which finds no
            // header in it.
            pos_ = at + (isEndStream ? 9 : 0);
            lastSyntax_ = absolute(pos_);
            endStream(false);
            return true;
        }
        if (rest.size() < 9 && !final)
            break;  // may be the start of either
        from = at + 1;
    }
    // The last 8 bytes are held back, as they may be "endstream" without its last letter. With
    // 1000 bytes in the buffer and "ends" at 996, the chain gets those before 992. pos_ then moves
    // there, so no byte is fed twice.
    const std::size_t limit =
        final ? buf.size() : std::max(pos_, buf.size() > 8 ? buf.size() - 8 : 0);
    feedStream(buf.substr(pos_, limit - pos_));
    pos_ = limit;
    lastSyntax_ = absolute(pos_);
    return false;
}

// cut means that the data ran out before an end keyword; such a stream is never reported whole.
void PdfDecoder::endStream(bool cut) {
    toScan();
    ++streams_;
    StreamKind kind = StreamKind::Other;
    if (chain_) {
        chain_->input().finish();
        kind = consumer_->kind();
        streamReport_.bytesProduced = consumer_->produced();
        if (const DamagedInflater* inflater = chain_->inflater()) {
            streamReport_.whole = inflater->whole() && !cut;
            streamReport_.damage = damageOf(*chain_, *inflater, streamReport_.offset);
            if (inflater->capped())
                streamReport_.note = "output capped";
            // A failed checksum overrides the verdict of the inflater and replaces a note about
            // capped output.
            if (chain_->checksumFailed()) {
                streamReport_.whole = false;
                streamReport_.note = kChecksumMismatch;
            }
        } else {
            streamReport_.whole = !cut && !consumer_->lost();
        }
        if (streamReport_.note.empty())
            streamReport_.note = streamKindName(kind);
    } else {
        streamReport_.whole = !cut;
    }
    if (!streamReport_.whole)
        ++damagedStreams_;
    // The dictionary goes in first because keepProduct() fetches it back by number to unpack an
    // object stream. keepProduct() in turn reads the bytes the consumer holds, so the resets come
    // after it.
    store_.put(current_, std::move(streamDict_));
    if (chain_)
        keepProduct(kind, *consumer_);
    consumer_.reset();
    chain_.reset();
    streamDict_ = PdfValue{};
    if (streamReports_.size() < kMaxStreamReports)
        streamReports_.push_back(std::move(streamReport_));
    // This bounds the held text at a price: what is flushed here is resolved with the objects and
    // fonts seen so far, not with later ones.
    if (log_.size() > limits_.maxHeldText)
        flushHeldText();
}

void PdfDecoder::keepProduct(StreamKind kind, const StreamConsumer& consumer) {
    const std::string& held = consumer.held();
    if (kind == StreamKind::CMap) {
        auto cmap = std::make_unique<CMapProduct>();
        parseCMap(held, cmap->toUnicode, &cmap->cids);
        store_.putCMap(current_.number, std::move(cmap));
    } else if (kind == StreamKind::FontProgram) {
        store_.putFontProgram(current_.number,
                              std::make_unique<FontProgramInfo>(readFontProgram(held)));
    } else if (kind == StreamKind::ObjectStream) {
        if (const PdfValue* dict = store_.object(current_.number))
            readObjectStream(*dict, held);
    }
}

// Whether a zlib stream starts at data's first byte: its header checks and
// its first bytes inflate.
bool zlibStartsAt(std::string_view data) {
    // The first two bytes, read as one number, must be a multiple of 31: 0x78 0x9C is 30876, or 31
    // times 996.
    if (data.size() < 8 || static_cast<unsigned char>(data[0]) != 0x78 ||
        (static_cast<unsigned char>(data[0]) * 256 + static_cast<unsigned char>(data[1])) % 31 != 0)
        return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    unsigned char out[4096];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(std::min<std::size_t>(data.size(), 2048));
    zs.next_out = out;
    zs.avail_out = sizeof out;
    const int rc = inflate(&zs, Z_SYNC_FLUSH);
    // Two bytes can pass the header test by chance, so a trial on up to 2048 bytes has to confirm
    // it: either the stream ends properly or at least 32 bytes come out.
    const bool clean =
        rc == Z_STREAM_END || ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.total_out >= 32);
    inflateEnd(&zs);
    return clean;
}

void PdfDecoder::decodeOrphan(std::string_view region, std::uint64_t at) {
    std::size_t skip = 0;
    while (skip < region.size() && isWhite(region[skip]))
        ++skip;
    region.remove_prefix(skip);
    // at has to follow the first byte of region, since the report's offset is built from it.
    at += skip;
    if (region.size() < 8)
        return;
    std::size_t start = kNotFound;
    // Bytes before the data, such as the rest of a damaged dictionary, are stepped over; the first
    // place that inflates is taken.
    for (std::size_t i = 0; i < region.size() && i < kZlibSearch; ++i) {
        if (zlibStartsAt(region.substr(i))) {
            start = i;
            break;
        }
    }
    if (start == kNotFound)
        return;  // not deflated data: nothing to tell it from the bytes around
    // The object's number is unknown, so keepProduct() files a CMap or font program from here
    // under 0.
    current_ = {0, 0};
    PartReport report;
    report.offset = offset_ + at + start;
    report.depth = 1;
    report.kind = "pdf stream";
    report.name = "header lost";
    // No dictionary tells the kind, so it goes in as Unknown and is asked of the consumer once the
    // data is through.
    StreamConsumer consumer(StreamKind::Unknown, current_, log_, kMaxHeldStream);
    FilterChain chain({Filter::Flate}, consumer, limits_.maxStreamOutput);
    const std::string_view data = region.substr(start);
    chain.input().bytes(data);
    chain.input().finish();
    report.bytesRead = data.size();
    report.bytesProduced = consumer.produced();
    if (const DamagedInflater* inflater = chain.inflater()) {
        report.whole = inflater->whole() && !chain.checksumFailed();
        report.damage = damageOf(chain, *inflater, report.offset);
    }
    report.note = streamKindName(consumer.kind());
    ++streams_;
    ++lostHeaders_;
    if (!report.whole)
        ++damagedStreams_;
    keepProduct(consumer.kind(), consumer);
    if (streamReports_.size() < kMaxStreamReports)
        streamReports_.push_back(std::move(report));
}

void PdfDecoder::readObjectStream(const PdfValue& dict, std::string_view data) {
    long long count = 0, first = 0;
    const PdfValue* n = store_.lookup(&dict, "N");
    const PdfValue* f = store_.lookup(&dict, "First");
    // First may equal the size of data, which leaves no objects to read; anything larger would
    // make the substr() calls below throw.
    if (!n || !f || !n->asInt(count) || !f->asInt(first) || count <= 0 || first < 0 ||
        std::uint64_t(first) > data.size())
        return;
    // The header: pairs of object number and offset from First.
    Lexer header(data.substr(0, std::size_t(first)));
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;
    // The count comes from the PDF and is only an upper limit: maxObjects and the first pair that
    // is not two numbers in range stop the loop too. The header "11 0 12 40" puts object 11 at
    // First + 0 and object 12 at First + 40.
    while (entries.size() < std::size_t(count) && entries.size() < limits_.maxObjects) {
        const Token number = header.next();
        const Token offset = header.next();
        if (number.type != TokenType::Number || offset.type != TokenType::Number ||
            number.number < 0 || offset.number < 0 || number.number > 0xFFFFFFFFu)
            break;
        entries.emplace_back(std::uint32_t(number.number), std::size_t(offset.number));
    }
    const std::string_view objects = data.substr(std::size_t(first));
    for (const auto& [number, offset] : entries) {
        // An offset past the held data, as in a stream cut short, costs only this object; the
        // others are still read.
        if (offset >= objects.size())
            continue;
        Lexer lexer(objects.substr(offset));
        PdfValue value;
        parsePdfValue(lexer, value);
        // put() may replace the very entry that dict lies in, so dict, n and f must not be used
        // from here on.
        store_.put({number, 0}, std::move(value));
    }
}

void PdfDecoder::flushHeldText() {
    if (log_.empty())
        return;
    CountingSink counter(lines_);
    writePdfText(store_, log_, counter, notes_, limits_.solveLostFonts);
    textBytes_ += counter.bytes();
    // Cleared so that the next flush does not write the same text again, while textBytes_ adds up
    // over the flushes.
    log_.clear();
}

void PdfDecoder::report() {
    if (!parts_)
        return;
    PartReport pdf;
    pdf.offset = offset_;
    pdf.kind = "pdf";
    pdf.bytesRead = taken_;
    pdf.bytesProduced = textBytes_;
    // One damaged stream, one lost object header, or a missing head or "%%EOF" is enough to make
    // the whole PDF count as damaged.
    pdf.whole = sawHeader_ && sawEof_ && damagedStreams_ == 0 && lostHeaders_ == 0;
    // The note grows by what went wrong, for example "12 streams, 1 damaged; cut short".
    std::string note = std::to_string(streams_) + " streams";
    if (damagedStreams_ > 0)
        note += ", " + std::to_string(damagedStreams_) + " damaged";
    if (lostHeaders_ > 0)
        note += ", " + std::to_string(lostHeaders_) + " without their object header";
    if (!sawHeader_)
        note += "; head lost";
    if (!sawEof_)
        note += "; cut short";
    if (!notes_.solvedFonts.empty())
        note += "; fonts solved from the text: " + joined(notes_.solvedFonts);
    if (!notes_.guessedFonts.empty())
        note += "; fonts matched to a surviving map: " + joined(notes_.guessedFonts);
    if (!notes_.unreadFonts.empty())
        note += "; fonts left unread: " + joined(notes_.unreadFonts);
    pdf.note = note;
    parts_->part(pdf);
    for (const PartReport& stream : streamReports_)
        parts_->part(stream);
}

}  // namespace

std::unique_ptr<RawPartDecoder> makePdfDecoder(LineSink& lines, PartReporter* parts,
                                               std::uint64_t offset, const PdfLimits& limits) {
    return std::make_unique<PdfDecoder>(lines, parts, offset, limits);
}

bool isPdfHeader(std::string_view data) {
    return data.size() >= 6 && data.substr(0, 5) == "%PDF-" && isDigit(data[5]);
}

bool isPdfObjectStart(std::string_view data) {
    std::size_t i = 0;
    auto digits = [&](std::size_t maxDigits) {
        const std::size_t start = i;
        // Takes one digit too many if there is one, so that a longer run fails the length test
        // below.
        while (i < data.size() && isDigit(data[i]) && i - start <= maxDigits)
            ++i;
        return i > start && i - start <= maxDigits;
    };
    auto white = [&] {
        const std::size_t start = i;
        while (i < data.size() && isWhite(data[i]))
            ++i;
        return i > start;
    };
    if (!digits(10) || !white() || !digits(5) || !white())
        return false;
    if (data.substr(i, 3) != "obj")
        return false;
    i += 3;
    // Whitespace and comments, then a dictionary.
    while (i < data.size()) {
        if (isWhite(data[i])) {
            ++i;
        } else if (data[i] == '%') {
            while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                ++i;
        } else {
            break;
        }
    }
    // "12 0 obj <<" passes and "12 0 obj [" does not. Data that stops before the "<<" fails as
    // well.
    return data.substr(i, 2) == "<<";
}

std::optional<std::size_t> findPdfObjectStart(std::string_view data) {
    for (std::size_t at = data.find("obj"); at != std::string_view::npos;
         at = data.find("obj", at + 1)) {
        std::uint32_t number = 0;
        std::uint16_t gen = 0;
        // Reading backwards finds where the number starts, and the check forwards from there
        // demands a dictionary, so "endobj" and ordinary words with "obj" are passed over. For
        // "ab\n12 0 obj<<" the result is 3.
        const std::size_t start = headerStartBefore(data.substr(0, at), number, gen);
        if (start != kNotFound && isPdfObjectStart(data.substr(start)))
            return start;
    }
    return std::nullopt;
}

}  // namespace glimwick::recovery
