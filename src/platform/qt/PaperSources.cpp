/*
 * Asks CUPS which paper sources a printer supports and pairs each keyword with a readable label.
 * Each query needs the result of the one before: the destination, then its details, then the
 * supported sources. Both handles are owned by smart pointers, so every return frees them, the
 * details before the destination.
 */
#include "platform/qt/PaperSources.h"

#include <cups/cups.h>

#include <memory>

namespace glimwick {
namespace {

struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

// A null from CUPS becomes an empty string, which makes labelOf() fall back on the keyword.
QString text(const char* value) {
    return QString::fromUtf8(value ? value : "");
}

// The printer's own label, or the keyword made readable ("tray-1": "Tray 1").
QString labelOf(const QString& keyword, const QString& localized) {
    if (!localized.isEmpty() && localized != keyword)
        return localized;
    QString label = keyword;
    label.replace(u'-', u' ');
    if (!label.isEmpty())
        label[0] = label[0].toUpper();
    return label;
}

}  // namespace

QList<PaperSource> paperSources(const QString& printer) {
    // Qt names a CUPS printer instance "queue/instance".
    const QByteArray queue = printer.section(u'/', 0, 0).toLocal8Bit();
    // "office/draft" gives the queue "office" and the instance "draft"; plain "office" leaves this
    // empty, and null is passed for it.
    const QByteArray instance = printer.section(u'/', 1).toLocal8Bit();
    const std::unique_ptr<cups_dest_t, DestDeleter> dest(cupsGetNamedDest(
        CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData()));
    if (!dest)
        return {};
    const std::unique_ptr<cups_dinfo_t, InfoDeleter> info(
        cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        return {};

    QList<PaperSource> sources;
    ipp_attribute_t* supported =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_SOURCE);
    // A null attribute counts as 0 values, so a printer that reports no sources gives an empty
    // list.
    for (int i = 0; i < ippGetCount(supported); ++i) {
        const char* keyword = ippGetString(supported, i, nullptr);
        const char* localized = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest.get(), info.get(),
                                                      CUPS_MEDIA_SOURCE, keyword);
        sources.append({text(keyword), labelOf(text(keyword), text(localized))});
    }
    return sources;
}

}  // namespace glimwick
