/*
 * Builds repeatable marked-up text and packs it into bare deflate streams. The two text makers
 * draw from a std::mt19937 seeded by the caller, whose sequence the C++ standard fixes, so the
 * same size and seed give the same text everywhere. rawDeflate compresses a text in one stream,
 * with the level, strategy, memory level and flush interval taken from DeflateOptions, so a test
 * can choose the kinds and sizes of block it gets. Nothing is shared between calls.
 */
#pragma once

// Texts and raw deflate streams made with zlib, for the inflater's tests.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace glimwick::recovery::test {

// Markup like a word processor's document part: paragraphs of made-up
// words (so that a run of text is found in one place only), numbered.
inline std::string sampleXml(std::size_t size, unsigned seed = 1) {
    static const char* kSyllables[] = {"ka", "lo",   "mi", "ne",  "tur", "sa",  "ve", "dor",
                                       "pi", "quen", "ra", "bel", "xo",  "fim", "gu", "han"};
    std::mt19937 random(seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body>";
    // The size is checked only before each paragraph, so it is a lower bound: the text runs past
    // it by up to one paragraph and the closing tags.
    for (unsigned paragraph = 1; text.size() < size; ++paragraph) {
        // The attribute cycles through 37 values, from 001000 to 001036, so these tags repeat
        // while the numbered text in them doesn't.
        text += "<w:p w:rsidR=\"00" + std::to_string(1000 + paragraph % 37) +
                "\"><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t xml:space=\"preserve\">";
        text += "Paragraph " + std::to_string(paragraph) + ":";
        // Gives 8 to 37 words, each of one to three syllables.
        const unsigned words = 8 + random() % 30;
        for (unsigned w = 0; w < words; ++w) {
            text += ' ';
            const unsigned syllables = 1 + random() % 3;
            for (unsigned s = 0; s < syllables; ++s)
                text += kSyllables[random() % 16];
        }
        text += ".</w:t></w:r></w:p>";
    }
    text += "</w:body></w:document>";
    return text;
}

// Markup like a word processor's, around sentences of common words: text
// whose copies are less regular than sampleXml's.
inline std::string sampleProse(std::size_t size, unsigned seed = 1) {
    static const char* kWords[] = {
        "the",     "of",       "and",       "to",       "in",         "a",       "is",
        "that",    "for",      "it",        "as",       "was",        "with",    "be",
        "by",      "on",       "not",       "he",       "this",       "are",     "or",
        "his",     "from",     "at",        "which",    "but",        "have",    "an",
        "had",     "they",     "you",       "were",     "their",      "one",     "all",
        "we",      "can",      "her",       "has",      "there",      "been",    "if",
        "more",    "when",     "will",      "would",    "who",        "so",      "no",
        "program", "license",  "source",    "work",     "copy",       "terms",   "any",
        "may",     "under",    "other",     "such",     "covered",    "version", "code",
        "rights",  "software", "public",    "general",  "conditions", "modify",  "distribute",
        "notice",  "object",   "form",      "provided", "including",  "without", "permission",
        "written", "document", "paragraph", "chapter",  "section",    "figure",  "table",
        "river",   "mountain", "garden",    "window",   "morning",    "evening", "letter",
        "account", "harbour",  "village"};
    constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
    std::mt19937 random(seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body>";
    while (text.size() < size) {
        text += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t>";
        const unsigned sentences = 1 + random() % 4;
        for (unsigned k = 0; k < sentences; ++k) {
            const unsigned words = 5 + random() % 15;
            for (unsigned w = 0; w < words; ++w) {
                // A copy, since a sentence's first word gets a capital; the sum below relies on
                // each word starting with a lower-case ASCII letter.
                std::string word = kWords[random() % kCount];
                if (w == 0)
                    word[0] = char(word[0] - 'a' + 'A');
                text += word;
                // The last word closes the sentence; after others a comma comes about once in
                // nine. A number is drawn only for those others, so a change here alters all the
                // text that follows for the same seed.
                text += w + 1 == words ? ". " : random() % 9 == 0 ? ", " : " ";
            }
        }
        text += "</w:t></w:r></w:p>";
    }
    return text + "</w:body></w:document>";
}

struct DeflateOptions {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int memLevel = 8;
    std::size_t flushEvery = 0;  // Z_FULL_FLUSH after every so many input bytes
};

inline std::string rawDeflate(const std::string& text, DeflateOptions options = {}) {
    z_stream zs{};
    deflateInit2(&zs, options.level, Z_DEFLATED, -15, options.memLevel, options.strategy);
    // deflateBound allows for compression without flushes, but each full flush adds a few bytes.
    // The margin covers them: 200,000 bytes of text get 3024 more. The buffer must hold
    // everything, as the loop never enlarges it.
    std::string out(deflateBound(&zs, uLong(text.size())) + text.size() / 100 + 1024, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const std::size_t step = options.flushEvery ? options.flushEvery : text.size();
    // The test for at == 0 gives an empty text its one round, in which Z_FINISH writes a valid
    // empty stream.
    for (std::size_t at = 0; at < text.size() || at == 0; at += step) {
        const std::size_t n = std::min(step, text.size() - at);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
        zs.avail_in = uInt(n);
        // With 12,000 bytes and a flush every 5000, the pieces are 5000, 5000 and 2000; the third
        // reaches the end and is finished, not flushed.
        const bool last = at + n >= text.size();
        deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
        if (last)
            break;
    }
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace glimwick::recovery::test
