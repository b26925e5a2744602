#pragma once

#include "recovery/DamagedInflater.h"

namespace glimwick::recovery {

// Where the decoded bytes of one part go (an inflated zip entry, a gzip
// member...): known bytes, stretches whose values are lost, then the end.
class ContentSink : public InflateSink {
public:
    // cutShort: the part ended before its own end (damage, a cut file), so
    // whatever was under way when it stopped is incomplete.
    virtual void end(bool cutShort) = 0;
};

// Takes everything and gives nothing: pictures, fonts, style sheets.
class DiscardContent : public ContentSink {
public:
    void bytes(std::string_view) override {}
    void unknown(std::size_t) override {}
    void end(bool) override {}
};

}  // namespace glimwick::recovery
