#pragma once

#include <QObject>
#include <QString>

class QListView;
class QModelIndex;

namespace glimwick {

// Qt's font dialog shows the first style of a face when it lacks the style
// named ("Normal" where fontconfig says "Book"), and that is often "Condensed
// Italic". This selects instead the face's style nearest to the one wanted:
// the given one at first, then the one the user picks. It watches the
// dialog's list of faces and list of styles and lives as long as its parent.
class StyleKeeper : public QObject {
public:
    StyleKeeper(QListView& faces, QListView& styles, bool italic, bool bold, QObject* parent);

private:
    void remember();
    void followFace();
    QModelIndex nearestStyle() const;

    QListView& faces_;
    QListView& styles_;
    QString face_;
    bool italic_;
    int weight_;
    bool selecting_ = false;
};

}  // namespace glimwick
