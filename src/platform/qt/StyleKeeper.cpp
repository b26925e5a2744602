/*
 * Keeps the slant and weight the user wants while faces change: each new face gets the style
 * nearest to them. They start from the constructor's flags and are updated when a style is picked
 * under the current face, but not by the selections made here.
 */
#include "platform/qt/StyleKeeper.h"

#include <QFontDatabase>
#include <QListView>
#include <cstdlib>
#include <tuple>

namespace glimwick {
namespace {

QString currentText(const QListView& list) {
    return list.currentIndex().data().toString();
}

// Oblique counts as italic here, as it does in the chosen font.
QFont styleFont(const QString& face, const QString& style) {
    return QFontDatabase::font(face, style, 12);
}

}  // namespace

StyleKeeper::StyleKeeper(QListView& faces, QListView& styles, bool italic, bool bold,
                         QObject* parent)
    : QObject(parent),
      faces_(faces),
      styles_(styles),
      italic_(italic),
      weight_(bold ? QFont::Bold : QFont::Normal) {
    connect(styles.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // While the face list already shows a new face and face_ still names the old one, a change
        // of style is not the user's pick and must not be remembered.
        if (!selecting_ && currentText(faces_) == face_)
            remember();
    });
    connect(faces.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { followFace(); });
    // Applies the starting slant and weight to the face already selected.
    followFace();
}

void StyleKeeper::remember() {
    const QString style = currentText(styles_);
    if (style.isEmpty())
        return;
    const QFont font = styleFont(face_, style);
    italic_ = font.italic();
    weight_ = font.weight();
}

void StyleKeeper::followFace() {
    const QString face = currentText(faces_);
    if (face == face_)
        return;
    face_ = face;
    // Reads the style list, which must hold the new face's styles by now.
    const QModelIndex nearest = nearestStyle();
    if (!nearest.isValid() || nearest == styles_.currentIndex())
        return;
    // Keeps remember() out. Otherwise a face with only a normal weight would turn a wanted bold
    // into normal for all faces after it.
    selecting_ = true;
    styles_.setCurrentIndex(nearest);
    selecting_ = false;
}

// The same slant first, then the nearest weight, then the plainest name
// ("Book" before "Condensed").
QModelIndex StyleKeeper::nearestStyle() const {
    QModelIndex nearest;
    std::tuple<bool, int, qsizetype> nearestKey;
    const QAbstractItemModel& model = *styles_.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString style = index.data().toString();
        const QFont font = styleFont(face_, style);
        // Tuples compare from the left, and false sorts before true. With italic at 700 wanted,
        // "Italic" at 400 gives (false, 300, 6) and beats "Bold" at 700 with (true, 0, 4). On a
        // full tie the earlier row stays.
        const auto key =
            std::tuple(font.italic() != italic_, std::abs(font.weight() - weight_), style.size());
        if (!nearest.isValid() || key < nearestKey) {
            nearest = index;
            nearestKey = key;
        }
    }
    return nearest;
}

}  // namespace glimwick
