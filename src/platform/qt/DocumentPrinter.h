#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>
#include <memory>

#include "platform/core/CharacterFormat.h"
#include "platform/qt/Printer.h"

namespace glimwick {

class TRichTextBox;

// The document as it stood when a job started: the job prints this copy, so
// that editing the box while the job runs changes nothing on paper.
struct PrintableDocument {
    std::unique_ptr<QTextDocument> text;
    CharacterFormat format;
    QColor colour;  // the text's, the automatic colour resolved
};

PrintableDocument printableCopy(const TRichTextBox& box);

// What the print system shows as the job's name: the first 31 characters of
// the title (a character outside the Basic Multilingual Plane is one).
QString jobName(const QString& title);

// Prints the whole document as one job on the current printer, named after
// the title. The page is the printer's whole printable area; lines are broken
// at its width, and every page is filled from the top before the next one.
// After each page, pending window events run, so the window stays usable
// during a long job. Throws the "printer not valid" failure when the current
// printer cannot be opened for output.
void printDocument(TPrinter& printer, PrintableDocument document, QString title);

}  // namespace glimwick
