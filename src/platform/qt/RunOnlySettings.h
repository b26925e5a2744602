#pragma once

#include <QTemporaryDir>

namespace glimwick {

// Qt's own dialogs keep state in the user's settings (the file dialog's recent
// folders, the colour dialog's custom colours). The program keeps nothing
// between runs: while this object lives, those settings go to a folder of
// its own that is removed with it.
class RunOnlySettings {
public:
    RunOnlySettings();

private:
    QTemporaryDir folder_;
};

}  // namespace glimwick
