#pragma once

#include <QList>
#include <QString>

namespace glimwick {

struct PaperSource {
    QString keyword;  // what the job names it by
    QString label;    // what the user reads
};

// The paper sources a printer offers, asked of the print system. Qt knows
// them but keeps them to itself on CUPS, so this asks CUPS directly. Empty
// for an unknown printer.
QList<PaperSource> paperSources(const QString& printer);

}  // namespace glimwick
