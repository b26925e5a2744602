#pragma once

#include <QString>

namespace glimwick {

// The working file name: a full path, or empty when the document has none.
// One for the whole program; set by New, Open and Save As.
extern QString CurrentFile;

// The name with its extension changed to ".txt": everything from the last "."
// is replaced, unless a folder separator ("\", ":" or "/") comes after it, in
// which case ".txt" is appended.
QString withTxtExtension(const QString& name);

}  // namespace glimwick
