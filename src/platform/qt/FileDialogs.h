#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace glimwick {

struct FileFilter {
    QString name;
    QString pattern;
};

struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QList<FileFilter> filters;
    int filterIndex = 1;  // 1-based
    QString fileName;
};

struct FileDialogAnswer {
    QString path;
    int filterIndex = 1;
};

// The seam through which commands ask for a file name; tests script answers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Empty when the user cancels.
    virtual std::optional<FileDialogAnswer> ask(const FileDialogRequest& request) = 0;
};

// Qt's own file dialog, not the desktop's, so that it can be placed: modal,
// any name accepted as typed (no default extension), no overwrite question.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<FileDialogAnswer> ask(const FileDialogRequest& request) override;
};

// An open or save dialog that remembers, for the run, the filter entry chosen
// at its last OK and the name it returned.
class FileDialog {
public:
    // filter: "name|pattern|name|pattern...".
    FileDialog(FileDialogRequest::Mode mode, const QString& filter);

    // True when the user chose a name; FileName and FilterIndex then hold the choice.
    bool Execute(FileDialogs& dialogs);

    QString FileName;
    int FilterIndex = 1;

private:
    FileDialogRequest::Mode mode_;
    QList<FileFilter> filters_;
};

QList<FileFilter> parseFilter(const QString& filter);

}  // namespace glimwick
