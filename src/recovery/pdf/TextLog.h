#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/pdf/PdfObject.h"

namespace glimwick::recovery::pdf {

// What content streams show, held as compact records until the fonts that
// decode it are known (they usually come later in the file).
class TextLog {
public:
    enum class Op : char {
        Stream = 'B',   // a content stream begins: id
        Font = 'F',     // Tf: the font's resource name
        Show = 'S',     // codes shown; value: the em in user space units; spacing:
                        // character and word spacing in thousandths of an em
        Adjust = 'A',   // a TJ adjustment in thousandths of an em (negative moves right)
        Jump = 'J',     // positioned on the same line: value is the distance along
                        // it from the start of the previous run, in user space units
        NewLine = 'N',  // positioned on another line
        Lost = 'L',     // decoded bytes lost here
    };

    struct Record {
        Op op = Op::Lost;
        ObjectId stream;
        std::string_view text;
        float value = 0;
        float charSpacing = 0;
        float wordSpacing = 0;
    };

    void beginStream(ObjectId id);
    void font(std::string_view name);
    void show(std::string_view codes, float em, float charSpacing = 0, float wordSpacing = 0);
    void adjust(float thousandths);
    void jump(float along);
    void newLine();
    void lost();

    std::size_t size() const { return data_.size(); }
    // Drops the records written since the log had this size.
    void truncate(std::size_t size) {
        if (size < data_.size()) {
            data_.resize(size);
            last_ = Op::Lost;
        }
    }
    bool empty() const { return data_.empty(); }
    void clear() {
        data_.clear();
        last_ = Op::Lost;
    }

    class Reader {
    public:
        explicit Reader(const TextLog& log) : data_(log.data_) {}
        bool next(Record& record);

    private:
        std::string_view data_;
        std::size_t pos_ = 0;
    };

private:
    void putU32(std::uint32_t v);
    void putFloat(float v);

    std::string data_;
    Op last_ = Op::Lost;
};

}  // namespace glimwick::recovery::pdf
