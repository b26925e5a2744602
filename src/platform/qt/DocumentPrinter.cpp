#include "platform/qt/DocumentPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>
#include <QTextOption>
#include <algorithm>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"
#include "platform/qt/Looks.h"
#include "platform/qt/RichTextBox.h"

namespace glimwick {
namespace {

constexpr int JobNameLength = 31;

// Opens the current printer for a job: its settings, the job's name, and the
// printable area as the page, with no margins of our own.
void openForOutput(QPrinter& device, const PrinterSettings& settings, const QString& title) {
    applySettings(settings, device);
    if (!isUsable(device, settings.printer))
        throw Failure(failure_text::PrinterNotValid);
    device.setDocName(jobName(title));
    device.setFullPage(false);
    const QPageLayout layout = device.pageLayout();
    device.setPageMargins(layout.minimumMargins(), layout.units());
}

// Lays the text out for pages of the given size on the device.
void layOut(QTextDocument& text, const PrintableDocument& document, QPrinter& device,
            const QSizeF& page) {
    text.documentLayout()->setPaintDevice(&device);
    text.setDefaultFont(fontOf(document.format, device.logicalDpiY()));
    text.setDocumentMargin(0);
    // Lines wider than the page are broken whether or not the box wraps them
    // on the screen: nothing of the text is cut off on paper.
    QTextOption option = text.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setDefaultTextOption(option);
    text.setPageSize(page);
}

void drawPage(QPainter& painter, QTextDocument& text, const QColor& colour, const QSizeF& page,
              int index) {
    const QRectF area(QPointF(0, index * page.height()), page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, colour);
    // The next page's first line starts on this page's lower edge: keep it
    // off this page altogether, not just out of sight.
    context.clip = area.adjusted(0, 0, 0, -1);
    painter.save();
    painter.translate(0, -area.top());
    painter.setClipRect(area);
    text.documentLayout()->draw(&painter, context);
    painter.restore();
}

}  // namespace

PrintableDocument printableCopy(const TRichTextBox& box) {
    return {std::unique_ptr<QTextDocument>(box.document()->clone()), box.characterFormat(),
            box.textColour()};
}

QString jobName(const QString& title) {
    qsizetype end = 0;
    for (int taken = 0; taken < JobNameLength && end < title.size(); ++taken) {
        const bool pair = title[end].isHighSurrogate() && end + 1 < title.size() &&
                          title[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return title.left(end);
}

void printDocument(TPrinter& printer, PrintableDocument document, QString title) {
    const TPrinter::Job job(printer);
    QPrinter device(QPrinter::HighResolution);
    openForOutput(device, printer.settings(), title);
    QPainter painter;
    if (!painter.begin(&device))
        throw Failure(failure_text::PrinterNotValid);

    const QSizeF page = device.pageRect(QPrinter::DevicePixel).size();
    QTextDocument& text = *document.text;
    layOut(text, document, device, page);
    const int pages = text.pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            device.newPage();
        drawPage(painter, text, document.colour, page, index);
        QCoreApplication::processEvents();
    }
    painter.end();
}

}  // namespace glimwick
