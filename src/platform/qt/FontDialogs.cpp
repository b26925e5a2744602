/*
 * Shows a font dialog built around Qt's own font widget with a colour list added, and merges the
 * answer into a character format. FontDialog::Execute passes its font through the seam,
 * QtFontDialogs::ask runs a FontChooser modally, and choice() reads the widgets once the dialog is
 * accepted. The chooser remembers the family first shown, a picked script and a picked colour, so
 * that face and colour stay unset in the answer when the user left them alone. withChoice then
 * keeps the old values for those.
 */
#include "platform/qt/FontDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <array>

#include "platform/qt/Looks.h"
#include "platform/qt/Placement.h"
#include "platform/qt/QtInternals.h"
#include "platform/qt/StyleKeeper.h"

namespace glimwick {

CharacterFormat withChoice(CharacterFormat format, const FontChoice& choice) {
    // Name and character set are replaced together, so a new face never keeps the old one's set.
    if (choice.face) {
        format.face = choice.face->name;
        format.charset = choice.face->charset;
    }
    format.pointSize = choice.pointSize;
    format.bold = choice.bold;
    format.italic = choice.italic;
    format.underline = choice.underline;
    format.strikeOut = choice.strikeOut;
    if (choice.colour)
        format.colour = choice.colour;
    return format;
}

bool FontDialog::Execute(FontDialogs& dialogs) {
    const auto choice = dialogs.ask(Font);
    if (!choice)
        return false;
    Font = withChoice(Font, *choice);
    return true;
}

namespace {

struct NamedColour {
    const char* name;
    Rgb rgb;
};

// The classic 16 colours a font's text colour is picked from.
constexpr std::array<NamedColour, 16> TextColours = {{
    {"Black", {0, 0, 0}},
    {"Maroon", {128, 0, 0}},
    {"Green", {0, 128, 0}},
    {"Olive", {128, 128, 0}},
    {"Navy", {0, 0, 128}},
    {"Purple", {128, 0, 128}},
    {"Teal", {0, 128, 128}},
    {"Gray", {128, 128, 128}},
    {"Silver", {192, 192, 192}},
    {"Red", {255, 0, 0}},
    {"Lime", {0, 255, 0}},
    {"Yellow", {255, 255, 0}},
    {"Blue", {0, 0, 255}},
    {"Fuchsia", {255, 0, 255}},
    {"Aqua", {0, 255, 255}},
    {"White", {255, 255, 255}},
}};

QIcon swatch(const QColor& colour) {
    QPixmap pixmap(24, 12);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // With a one-pixel pen, drawRect covers one pixel more than the given width and height, so the
    // 24 by 12 area is shrunk to 23 by 11 to keep the right and bottom edges inside the pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

struct ScriptCharset {
    QFontDatabase::WritingSystem script;
    int charset;
};

// Windows character-set numbers, as RTF's \fcharset names them, for the
// scripts Qt knows.
constexpr std::array<ScriptCharset, 12> ScriptCharsets = {{
    {QFontDatabase::Latin, AnsiCharset},
    {QFontDatabase::Symbol, 2},
    {QFontDatabase::Japanese, 128},
    {QFontDatabase::Korean, 129},
    {QFontDatabase::SimplifiedChinese, 134},
    {QFontDatabase::TraditionalChinese, 136},
    {QFontDatabase::Greek, 161},
    {QFontDatabase::Vietnamese, 163},
    {QFontDatabase::Hebrew, 177},
    {QFontDatabase::Arabic, 178},
    {QFontDatabase::Cyrillic, 204},
    {QFontDatabase::Thai, 222},
}};

// DefaultCharset also means that the script has no row in the table; charsetOfFace relies on this
// to go on to the next script.
int charsetOf(QFontDatabase::WritingSystem script) {
    for (const ScriptCharset& row : ScriptCharsets) {
        if (row.script == script)
            return row.charset;
    }
    return DefaultCharset;
}

// A face's own character set: ANSI when it writes Latin, else that of the
// first of its scripts that has one.
int charsetOfFace(const QString& family) {
    const auto scripts = QFontDatabase::writingSystems(family);
    if (scripts.contains(QFontDatabase::Latin))
        return AnsiCharset;
    // A face without Latin that lists Greek before Thai gets 161.
    for (const auto script : scripts) {
        if (const int charset = charsetOf(script); charset != DefaultCharset)
            return charset;
    }
    return DefaultCharset;
}

// Qt's font dialog, used as a widget, with a colour list and OK and Cancel
// of our own: Qt's has no colour list.
class FontChooser : public QDialog {
public:
    FontChooser(const CharacterFormat& format, QWidget* parent);
    FontChoice choice() const;

private:
    void setUpFontList();
    void layOut();
    void fillColourList();
    QColor givenColour() const;
    void pickColour(int index);
    void showSampleIn(const QColor& colour);

    CharacterFormat given_;
    QFontDialog* fonts_;
    QComboBox* colours_;
    // The entry before the 16 colours that stands for the given colour when
    // it is not one of them, automatic included.
    int firstColour_ = 0;
    FontDialogInternals parts_;
    QString shownFamily_;
    // Empty as long as the user leaves the script list alone.
    std::optional<QFontDatabase::WritingSystem> script_;
    // Empty until a table colour is picked, and again when the user goes back to the entry for the
    // given colour.
    std::optional<Rgb> picked_;
};

FontChooser::FontChooser(const CharacterFormat& format, QWidget* parent)
    : QDialog(parent),
      given_(format),
      fonts_(new QFontDialog(this)),
      colours_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Font"));
    // This must come before fillColourList, which colours the sample through parts_, and parts_ is
    // filled in here.
    setUpFontList();
    colours_->setObjectName(QStringLiteral("colourList"));
    fillColourList();
    connect(colours_, &QComboBox::activated, this, [this](int index) { pickColour(index); });
    layOut();
}

void FontChooser::setUpFontList() {
    // A QFontDialog is a window by default; the Widget flag lets it sit inside this dialog's
    // layout.
    fonts_->setWindowFlags(Qt::Widget);
    fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts_->setSizeGripEnabled(false);
    fonts_->setCurrentFont(pointFontOf(given_));
    parts_ = fontDialogInternals(*fonts_);
    if (parts_.faces && parts_.styles)
        new StyleKeeper(*parts_.faces, *parts_.styles, given_.italic, given_.bold, fonts_);
    // A face this machine lacks is shown as a stand-in; only a face the
    // user picks replaces the name.
    shownFamily_ = fonts_->currentFont().family();
    // The activated signal comes from user action only, so selecting an entry in code does not set
    // script_.
    if (QComboBox* scripts = parts_.scripts) {
        connect(scripts, &QComboBox::activated, this, [this, scripts](int index) {
            if (const auto script = scriptOfEntry(*scripts, index))
                script_ = script;
        });
    }
    // Enter in the lists and Escape reach Qt's dialog first.
    connect(fonts_, &QDialog::accepted, this, &QDialog::accept);
    // Without these two connections the embedded dialog would hide itself and leave the outer one
    // open.
    connect(fonts_, &QDialog::rejected, this, &QDialog::reject);
}

void FontChooser::layOut() {
    auto* label = new QLabel(QStringLiteral("&Colour:"), this);
    label->setBuddy(colours_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(label);
    colourRow->addWidget(colours_);
    colourRow->addStretch();
    auto* bottom = new QVBoxLayout;
    bottom->addLayout(colourRow);
    bottom->addWidget(buttons);
    // Taking over the font dialog's side margins lines the colour row and the buttons up with its
    // contents. The top margin is zero because fonts_ already brings its own bottom margin.
    const QMargins margins = fonts_->layout()->contentsMargins();
    bottom->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fonts_);
    layout->addLayout(bottom);
}

void FontChooser::fillColourList() {
    int selected = -1;
    for (std::size_t i = 0; i < TextColours.size(); ++i) {
        const NamedColour& entry = TextColours[i];
        colours_->addItem(swatch(toQColor(entry.rgb)), QString::fromLatin1(entry.name));
        // An unset colour equals no entry, so automatic, like a colour outside the table, leaves
        // selected at -1.
        if (given_.colour == entry.rgb)
            selected = int(i);
    }
    // The extra row shifts the table down by one: Maroon, index 1, is then row 2, and pickColour
    // subtracts firstColour_ to get back to 1.
    if (selected < 0) {
        colours_->insertItem(
            0, swatch(givenColour()),
            given_.colour ? QStringLiteral("Custom") : QStringLiteral("Automatic"));
        firstColour_ = 1;
        selected = 0;
    }
    // Setting the index in code does not emit activated, so picked_ stays empty until the user
    // acts.
    colours_->setCurrentIndex(selected);
    // The list's entries are wider than the box's text needs.
    colours_->view()->setMinimumWidth(colours_->view()->sizeHintForColumn(0) + 8);
    showSampleIn(givenColour());
}

QColor FontChooser::givenColour() const {
    return textColourOf(given_);
}

void FontChooser::pickColour(int index) {
    // True only for the extra row; when the given colour is in the table, firstColour_ is 0 and
    // row 0 is Black.
    if (index < firstColour_) {
        picked_.reset();
        showSampleIn(givenColour());
        return;
    }
    picked_ = TextColours[std::size_t(index - firstColour_)].rgb;
    showSampleIn(toQColor(*picked_));
}

void FontChooser::showSampleIn(const QColor& colour) {
    QLineEdit* sample = parts_.sample;
    if (!sample)
        return;
    QPalette p = sample->palette();
    p.setColor(QPalette::Text, colour);
    sample->setPalette(p);
}

FontChoice FontChooser::choice() const {
    const QFont chosen = fonts_->currentFont();
    FontChoice choice;
    const QString family = chosen.family();
    const bool otherFace = family != shownFamily_;
    if (otherFace || script_) {
        // The script Any names no character set, so the face decides, just as when no script was
        // picked.
        const int charset =
            script_ && *script_ != QFontDatabase::Any ? charsetOf(*script_) : charsetOfFace(family);
        choice.face = FontChoice::Face{otherFace ? family.toStdString() : given_.face, charset};
    }
    choice.pointSize = chosen.pointSize();
    // Qt takes an emptied size box for its default size; we keep the size.
    if (parts_.sizeBox && parts_.sizeBox->text().toInt() < 1)
        choice.pointSize = given_.pointSize;
    choice.bold = chosen.bold();
    choice.italic = chosen.italic();
    choice.underline = chosen.underline();
    choice.strikeOut = chosen.strikeOut();
    choice.colour = picked_;
    return choice;
}

}  // namespace

std::optional<FontChoice> QtFontDialogs::ask(const CharacterFormat& font) {
    FontChooser dialog(font, QApplication::activeWindow());
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.choice();
}

}  // namespace glimwick
