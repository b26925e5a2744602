/*
 * Holds the program's working file name and derives .txt names from others.
 */
#include "app/CurrentFile.h"

#include <QRegularExpression>

namespace glimwick {

QString CurrentFile;

QString withTxtExtension(const QString& name) {
    // One search from the end settles both cases: "a.b/c" stops at the slash, "c.doc" at the dot.
    const auto last = name.lastIndexOf(QRegularExpression(QStringLiteral("[.\\\\:/]")));
    if (last >= 0 && name[last] == u'.')
        return name.left(last) + QStringLiteral(".txt");
    return name + QStringLiteral(".txt");
}

}  // namespace glimwick
