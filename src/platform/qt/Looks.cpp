#include "platform/qt/Looks.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace glimwick {
namespace {

const QString WindowFace = QStringLiteral("MS Sans Serif");
// Measured on the About window's help text: its lines are within 1% of their
// width in the original face, where Liberation Sans is 4% and DejaVu Sans
// 18% wider.
const QString StandInFace = QStringLiteral("FreeSans");

// The face and style of a format, without a size.
QFont styledFont(const CharacterFormat& format) {
    QFont font(QString::fromStdString(format.face));
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    font.setStrikeOut(format.strikeOut);
    return font;
}

// Keeps a widget's window colour the system's button face: a palette change
// reaches the widget whenever a colour it inherits changes.
class ButtonFaceFollower : public QObject {
public:
    static constexpr const char* Name = "glimwickButtonFace";

    explicit ButtonFaceFollower(QWidget& widget) : QObject(&widget), widget_(widget) {
        setObjectName(QString::fromLatin1(Name));
        widget.installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    // Setting the colour it already has sends no further change.
    void apply() {
        QPalette p = widget_.palette();
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        widget_.setPalette(p);
    }

    QWidget& widget_;
};

}  // namespace

QFont windowFont(int pixelHeight) {
    QFont font(WindowFace);
    font.setPixelSize(pixelHeight);
    return font;
}

void useStandInFaces() {
    QFont::insertSubstitution(WindowFace, StandInFace);
}

QFont fontOf(const CharacterFormat& format, int dotsPerInch) {
    QFont font = styledFont(format);
    // Points to pixels, rounded to the nearest as the classic MulDiv does.
    font.setPixelSize(std::max(1, (format.pointSize * dotsPerInch + 36) / 72));
    return font;
}

QFont pointFontOf(const CharacterFormat& format) {
    QFont font = styledFont(format);
    font.setPointSize(format.pointSize);
    return font;
}

QColor textColourOf(const CharacterFormat& format) {
    return format.colour ? toQColor(*format.colour) : QApplication::palette().color(QPalette::Text);
}

QColor toQColor(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

Rgb toRgb(const QColor& colour) {
    return {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue())};
}

void setOwnColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    if (role == QPalette::Window) {
        delete widget.findChild<QObject*>(QString::fromLatin1(ButtonFaceFollower::Name),
                                          Qt::FindDirectChildrenOnly);
    }
    QPalette p = widget.palette();
    p.setColor(role, colour);
    widget.setPalette(p);
}

void setButtonFaceColour(QWidget& widget) {
    if (!widget.findChild<QObject*>(QString::fromLatin1(ButtonFaceFollower::Name),
                                    Qt::FindDirectChildrenOnly))
        new ButtonFaceFollower(widget);
}

}  // namespace glimwick
