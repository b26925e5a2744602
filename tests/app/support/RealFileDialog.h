#pragma once

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <functional>

#include "platform/qt/FileDialogs.h"
#include "support/Modal.h"

namespace glimwick::testing {

// Asks the real Qt file dialog, which is answered by typing a name into its
// name field once it shows, or with the name it offers when typed is null;
// look sees the dialog first.
inline std::optional<FileDialogAnswer> askRealFileDialog(
    const FileDialogRequest& request, const QString& typed,
    std::function<void(QFileDialog&)> look = {}) {
    whenModalShows([typed, look](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        if (look)
            look(*dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        if (!typed.isNull())
            name->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QtFileDialogs dialogs;
    return dialogs.ask(request);
}

}  // namespace glimwick::testing
