#include "platform/qt/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

#include "platform/qt/Placement.h"

namespace glimwick {

QList<FileFilter> parseFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QList<FileFilter> filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append({parts[i], parts[i + 1]});
    return filters;
}

FileDialog::FileDialog(FileDialogRequest::Mode mode, const QString& filter)
    : mode_(mode), filters_(parseFilter(filter)) {}

bool FileDialog::Execute(FileDialogs& dialogs) {
    const auto answer = dialogs.ask({mode_, filters_, FilterIndex, FileName});
    if (!answer)
        return false;
    FileName = answer->path;
    FilterIndex = answer->filterIndex;
    return true;
}

namespace {

QString nearestExistingFolder(QString folder) {
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot())
        folder = QFileInfo(folder).path();
    return folder;
}

// QFileDialog shows a name relative to the folder it shows. When the name's
// own folder is gone, it stays in another folder and still drops the leading
// "/", so that confirming would aim at a path under the wrong folder. Such a
// name goes into the name field whole, the dialog showing the nearest folder
// that exists.
void offerName(QFileDialog& dialog, const QString& name) {
    const QFileInfo info(name);
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (info.isRelative() || info.dir().exists() || !field) {
        dialog.selectFile(name);
        return;
    }
    dialog.setDirectory(nearestExistingFolder(info.path()));
    field->setText(name);
}

}  // namespace

std::optional<FileDialogAnswer> QtFileDialogs::ask(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const bool save = request.mode == FileDialogRequest::Mode::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);

    QStringList names;
    for (const FileFilter& f : request.filters)
        names << f.name + " (" + f.pattern + ")";
    dialog.setNameFilters(names);
    if (request.filterIndex >= 1 && request.filterIndex <= names.size()) {
        dialog.selectNameFilter(names[request.filterIndex - 1]);
    }
    if (!request.fileName.isEmpty())
        offerName(dialog, request.fileName);
    placeWhenShown(dialog, placeLikeSystemDialog);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const int chosen = int(names.indexOf(dialog.selectedNameFilter())) + 1;
    return FileDialogAnswer{dialog.selectedFiles().constFirst(), chosen > 0 ? chosen : 1};
}

}  // namespace glimwick
