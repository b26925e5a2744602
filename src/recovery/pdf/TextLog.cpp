/*
 * Writes text events one after another into a byte string, as a one-byte tag followed by its
 * operands, and reads them back in the same order. Numbers are copied in the machine's own byte
 * order, and a string comes after its 32-bit length. No record carries its total size, so the
 * writer and the reader of an operation must change together, or the records after it are misread.
 */
#include "recovery/pdf/TextLog.h"

#include <cstring>

namespace glimwick::recovery::pdf {
namespace {

std::uint32_t readU32(std::string_view data, std::size_t& pos) {
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + pos, 4);
    pos += 4;
    return v;
}

float readFloat(std::string_view data, std::size_t& pos) {
    float v = 0;
    std::memcpy(&v, data.data() + pos, 4);
    pos += 4;
    return v;
}

}  // namespace

void TextLog::putU32(std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    data_.append(b, 4);
}

void TextLog::putFloat(float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    data_.append(b, 4);
}

void TextLog::beginStream(ObjectId id) {
    data_.push_back(char(Op::Stream));
    last_ = Op::Stream;
    putU32(id.number);
    putU32(id.generation);
}

void TextLog::font(std::string_view name) {
    data_.push_back(char(Op::Font));
    last_ = Op::Font;
    putU32(std::uint32_t(name.size()));
    data_.append(name);
}

// Three codes make a record of 20 bytes: the tag, three floats, the length and the codes.
void TextLog::show(std::string_view codes, float em, float charSpacing, float wordSpacing) {
    data_.push_back(char(Op::Show));
    last_ = Op::Show;
    putFloat(em);
    putFloat(charSpacing);
    putFloat(wordSpacing);
    putU32(std::uint32_t(codes.size()));
    data_.append(codes);
}

void TextLog::adjust(float thousandths) {
    data_.push_back(char(Op::Adjust));
    last_ = Op::Adjust;
    putFloat(thousandths);
}

void TextLog::jump(float along) {
    data_.push_back(char(Op::Jump));
    last_ = Op::Jump;
    putFloat(along);
}

void TextLog::newLine() {
    // A repeated new line adds nothing. After clear or truncate last_ is Lost, so the next one is
    // written.
    if (!data_.empty() && last_ == Op::NewLine)
        return;
    data_.push_back(char(Op::NewLine));
    last_ = Op::NewLine;
}

void TextLog::lost() {
    data_.push_back(char(Op::Lost));
    last_ = Op::Lost;
}

bool TextLog::Reader::next(Record& record) {
    if (pos_ >= data_.size())
        return false;
    // An operation fills just its own fields; the reset keeps the previous record's values out of
    // the others.
    record = Record{};
    record.op = Op(data_[pos_++]);
    switch (record.op) {
        case Op::Stream:
            record.stream.number = readU32(data_, pos_);
            record.stream.generation = std::uint16_t(readU32(data_, pos_));
            break;
        case Op::Font: {
            const std::uint32_t n = readU32(data_, pos_);
            // A view into the log's own bytes: the log must not change while the record is in use.
            record.text = data_.substr(pos_, n);
            pos_ += n;
            break;
        }
        case Op::Show: {
            record.value = readFloat(data_, pos_);
            record.charSpacing = readFloat(data_, pos_);
            record.wordSpacing = readFloat(data_, pos_);
            const std::uint32_t n = readU32(data_, pos_);
            record.text = data_.substr(pos_, n);
            pos_ += n;
            break;
        }
        case Op::Adjust:
        case Op::Jump:
            record.value = readFloat(data_, pos_);
            break;
        case Op::NewLine:
        case Op::Lost:
            break;
    }
    return true;
}

}  // namespace glimwick::recovery::pdf
