// xpm2png: writes a picture as PNG, optionally enlarged, for the icon theme.
// Usage: xpm2png IN.xpm OUT.png [SIZE]
// The picture must be square; SIZE must be a whole multiple of its width, so
// every pixel becomes a square block and the small picture stays crisp.
#include <QImage>
#include <QString>
#include <cstdio>

namespace {

int fail(const char* what, const char* name) {
    std::fprintf(stderr, "xpm2png: %s: %s\n", name, what);
    return 1;
}

bool parseSize(const char* text, int& size) {
    bool ok = false;
    size = QString::fromLocal8Bit(text).toInt(&ok);
    return ok && size > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: xpm2png IN.xpm OUT.png [SIZE]\n");
        return 2;
    }
    QImage picture;
    if (!picture.load(QString::fromLocal8Bit(argv[1]), "XPM"))
        return fail("cannot read the picture", argv[1]);

    if (picture.width() != picture.height())
        return fail("an icon must be square", argv[1]);
    int size = picture.width();
    if (argc == 4 && !parseSize(argv[3], size))
        return fail("not a size", argv[3]);
    if (size % picture.width() != 0)
        return fail("not a whole multiple of the picture's size", argv[3]);

    const QImage scaled = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!scaled.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return fail("cannot write the PNG", argv[2]);
    return 0;
}
