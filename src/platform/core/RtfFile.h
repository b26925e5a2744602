#pragma once

#include <string>
#include <string_view>

#include "platform/core/CharacterFormat.h"
#include "platform/core/RtfWriter.h"
#include "platform/core/SafeFileWriter.h"

namespace glimwick {

// Saves a document as an RTF file: an RtfWriter into a SafeFileWriter, with
// the commit at finish(). Fed as RtfWriter is. Until finish() returns, the
// file under that name is as it was; a writer dropped before (a failure, an
// exception) leaves it so.
//
//   RtfFile file(name, format);        // "Cannot create file <name>"
//   file.paragraph(u"abc");            // "Failed to Save Stream"
//   file.finish(u"");                  // either of the two
class RtfFile {
public:
    RtfFile(const std::string& name, const CharacterFormat& format)
        : file_(name), rtf_(file_, format) {}

    void paragraph(std::u16string_view line) { rtf_.paragraph(line); }
    void finish(std::u16string_view unterminatedLastLine = {}) {
        rtf_.finish(unterminatedLastLine);
        file_.commit();
    }
    // Whether dropping the file now still leaves the old one as it was.
    bool targetUntouched() const { return file_.targetUntouched(); }

private:
    SafeFileWriter file_;
    RtfWriter rtf_;
};

}  // namespace glimwick
