#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/core/CharacterFormat.h"
#include "platform/core/RtfWriter.h"
#include "platform/core/SafeFileWriter.h"

namespace glimwick {

// Saves a document as an RTF file through a SafeFileWriter: the file under
// that name stays as it was unless save() returns, and keeps its links,
// owner, mode and attributes.
//
//   RtfFile file(name, format);            // "Cannot create file <name>"
//   file.save([&](RtfWriter& rtf) {        // either failure text
//       rtf.paragraph(u"abc");
//       rtf.finish(u"");
//   });
class RtfFile {
public:
    // Writes the whole document: a paragraph() for every line ended by a
    // break, then finish() with the rest. Asked once, or twice when the file
    // is rewritten in place (measuring, then writing); the same lines every
    // time.
    using Document = std::function<void(RtfWriter& rtf)>;

    RtfFile(const std::string& name, const CharacterFormat& format)
        : file_(name), format_(format) {}

    void save(const Document& document) {
        file_.save([&](ByteSink& sink) {
            RtfWriter rtf(sink, format_);
            document(rtf);
            if (!rtf.finished())
                throw std::logic_error("RtfFile: the document was not finished");
        });
    }

    // As SafeFileWriter's: something to do while a FIFO has no reader.
    void whileWaiting(std::chrono::milliseconds slice, std::function<void()> idle) {
        file_.whileWaiting(slice, std::move(idle));
    }
    // As SafeFileWriter's: while true, a document that throws (a Cancel)
    // leaves the old file byte-identical.
    bool targetUntouched() const { return file_.targetUntouched(); }
    bool measuring() const { return file_.measuring(); }
    bool isStream() const { return file_.isStream(); }

private:
    SafeFileWriter file_;
    CharacterFormat format_;
};

}  // namespace glimwick
