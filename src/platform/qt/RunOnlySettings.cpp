/*
 * Sends user-scope QSettings to a temporary folder; setPath() does not affect QSettings objects
 * that already exist.
 */
#include "platform/qt/RunOnlySettings.h"

#include <QSettings>

namespace glimwick {

RunOnlySettings::RunOnlySettings() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder_.path());
    }
}

}  // namespace glimwick
