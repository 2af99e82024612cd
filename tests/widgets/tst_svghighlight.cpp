// The keypad artwork renderer: which highlight shapes a set of ids keeps,
// how hidden groups are revealed, the output size from the view box, the
// baked ".kpng" form and its fallbacks, and the shipped artwork with every
// key's ring.
#include "LogCapture.h"

#include "widgets/SvgHighlightRenderer.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 300 by 100: a black body, one hidden group of two rings (red hl-F1 on the
// left, green HL-Up on the right) and a blue square that is no highlight.
QString artwork(const QString& group = QStringLiteral("style=\"display:none\""))
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 100\">"
                          "<rect x=\"0\" y=\"0\" width=\"300\" height=\"100\" fill=\"#000000\"/>"
                          "<g %1>"
                          "<rect id=\"hl-F1\" x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>"
                          "<rect id=\"HL-Up\" x=\"200\" y=\"0\" width=\"100\" height=\"100\" fill=\"#00ff00\"></rect>"
                          "<rect id=\"sq\" x=\"100\" y=\"0\" width=\"100\" height=\"100\" fill=\"#0000ff\"/>"
                          "</g></svg>")
        .arg(group);
}

QColor at(const QPixmap& pixmap, int x, int y)
{
    return QColor(pixmap.toImage().pixel(x, y));
}

QByteArray kpng(const QImage& image, const QString& overlays)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!overlays.isNull())
        writer.setText(QStringLiteral("overlays"), overlays);
    writer.write(image);
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSvgHighlight : public QObject {
    Q_OBJECT

private slots:
    void idsChooseTheShapes_data();
    void idsChooseTheShapes();
    void outputSize_data();
    void outputSize();
    void baseIsStretched();
    void bakedFormAndFallbacks();
    void shippedArtworkHasEveryKey_data();
    void shippedArtworkHasEveryKey();
};

void TestSvgHighlight::idsChooseTheShapes_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("middle");
    QTest::addColumn<QColor>("right");
    const QString hidden = "style=\"display:none\"";
    QTest::newRow("no ids: as authored") << hidden << QStringList() << QColor(Qt::black) << QColor(Qt::black)
                                         << QColor(Qt::black);
    QTest::newRow("unknown id: group shown, rings cut")
        << hidden << QStringList{"hl-Zzz"} << QColor(Qt::black) << QColor(Qt::blue) << QColor(Qt::black);
    QTest::newRow("one ring") << hidden << QStringList{"hl-F1"} << QColor(Qt::red) << QColor(Qt::blue)
                              << QColor(Qt::black);
    QTest::newRow("membership is case-sensitive")
        << hidden << QStringList{"hl-f1", "HL-Up"} << QColor(Qt::black) << QColor(Qt::blue) << QColor(Qt::green);
    QTest::newRow("spaced, capitals") << "STYLE=\"DISPLAY : NONE\"" << QStringList{"hl-F1"} << QColor(Qt::red)
                                      << QColor(Qt::blue) << QColor(Qt::black);
    QTest::newRow("display attribute stays hidden")
        << "display=\"none\"" << QStringList{"hl-F1"} << QColor(Qt::black) << QColor(Qt::black) << QColor(Qt::black);
}

void TestSvgHighlight::idsChooseTheShapes()
{
    QFETCH(QString, group);
    QFETCH(QStringList, ids);
    QFETCH(QColor, left);
    QFETCH(QColor, middle);
    QFETCH(QColor, right);
    const QSet<QString> set(ids.begin(), ids.end());
    const QPixmap pixmap = SvgHighlightRenderer::renderText(artwork(group), set, 0, 0);
    QCOMPARE(pixmap.size(), QSize(300, 100));
    QCOMPARE(at(pixmap, 50, 50), left);
    QCOMPARE(at(pixmap, 150, 50), middle);
    QCOMPARE(at(pixmap, 250, 50), right);
}

void TestSvgHighlight::outputSize_data()
{
    QTest::addColumn<QString>("viewBox");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("size"); // empty: a null pixmap
    QTest::newRow("height only") << "0 0 300 100" << 0 << 100 << QSize(300, 100);
    QTest::newRow("fit in a square") << "0 0 300 100" << 200 << 200 << QSize(200, 67);
    QTest::newRow("width only") << "0 0 300 100" << 150 << -1 << QSize(150, 50);
    QTest::newRow("natural") << "0 0 300 100" << 0 << 0 << QSize(300, 100);
    QTest::newRow("zero-height box") << "0 0 300 0" << 0 << 0 << QSize();
    QTest::newRow("zero-height box, both sides given") << "0 0 300 0" << 40 << 30 << QSize(40, 30);
}

void TestSvgHighlight::outputSize()
{
    QFETCH(QString, viewBox);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, size);
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%1\">"
                                       "<rect x=\"0\" y=\"0\" width=\"300\" height=\"100\" fill=\"#000\"/></svg>")
                            .arg(viewBox);
    const QPixmap pixmap = SvgHighlightRenderer::renderText(svg, {}, width, height);
    QCOMPARE(pixmap.isNull(), size.isEmpty());
    if (!size.isEmpty())
        QCOMPARE(pixmap.size(), size);
}

void TestSvgHighlight::baseIsStretched()
{
    // Overlays only: a ring on a transparent page over a small yellow base.
    const QString overlays =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 100\">"
                       "<g style=\"display:none\"><rect id=\"hl-F1\" x=\"0\" y=\"0\" width=\"100\" "
                       "height=\"100\" fill=\"#ff0000\"/></g></svg>");
    QPixmap base(3, 1);
    base.fill(Qt::yellow);
    const QPixmap pixmap = SvgHighlightRenderer::renderText(overlays, {"hl-F1"}, 0, 100, base);
    QCOMPARE(pixmap.size(), QSize(300, 100));
    QCOMPARE(at(pixmap, 50, 50), QColor(Qt::red));
    QCOMPARE(at(pixmap, 250, 50), QColor(Qt::yellow));
    // Not a document at all.
    LogCapture log;
    QVERIFY(SvgHighlightRenderer::renderText(QString(""), {}, 10, 10).isNull());
    QVERIFY(log.contains("SVG unrenderable"));
}

void TestSvgHighlight::bakedFormAndFallbacks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString svg = dir.filePath("keypad.svg");
    const QString baked = dir.filePath("keypad.kpng");
    QPixmap pixmap;
    QString text;
    {
        // Nothing there: false, both cleared.
        LogCapture log;
        pixmap = QPixmap(2, 2);
        text = "old";
        QVERIFY(!SvgHighlightRenderer::loadLayered(svg, pixmap, text));
        QVERIFY(pixmap.isNull() && text.isNull());
        QVERIFY(log.contains("Keypad artwork unreadable: " + svg));
    }
    // The SVG alone, bytes after a NUL left out.
    write(svg, artwork().toUtf8() + QByteArray("\0junk", 5));
    QVERIFY(SvgHighlightRenderer::loadLayered(svg, pixmap, text));
    QVERIFY(pixmap.isNull());
    QCOMPARE(text, artwork());

    QImage image(30, 10, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    {
        // A baked picture without overlays falls back to the SVG.
        write(baked, kpng(image, QString()));
        LogCapture log;
        QVERIFY(SvgHighlightRenderer::loadLayered(svg, pixmap, text));
        QVERIFY(pixmap.isNull());
        QCOMPARE(text, artwork());
        QVERIFY(
            log.contains("Baked keypad image unusable (image ok, overlays missing); falling back to SVG: " + baked));
    }
    // The usable baked form wins.
    write(baked, kpng(image, "<svg/>"));
    QVERIFY(SvgHighlightRenderer::loadLayered(svg, pixmap, text));
    QCOMPARE(pixmap.size(), QSize(30, 10));
    QCOMPARE(text, QString("<svg/>"));
    // A path without a dot probes itself as the baked form, then reads it as SVG.
    const QString plain = dir.filePath("keypad");
    write(plain, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    LogCapture log;
    QVERIFY(SvgHighlightRenderer::loadLayered(plain, pixmap, text));
    QVERIFY(pixmap.isNull());
    QVERIFY(log.mentions("image unreadable"));
}

void TestSvgHighlight::shippedArtworkHasEveryKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("keys");
    // The Lite's eight keys: its + and - stand where arrows would, it has no
    // soft keys and no Record key.
    const QStringList lite{"Up", "Down", "Select", "Freeze", "Save", "GainPlus", "GainMinus", "TriangleUp"};
    QTest::newRow("Pro") << "keypad-pro.svg"
                         << lite + QStringList{"F1",      "F2",      "F3",         "F4",        "F5",     "Left",
                                               "Right",   "Record",  "FocusUp",    "FocusDown", "Review", "Annotate",
                                               "Patient", "Caliper", "TriangleDn", "Oblong"};
    QTest::newRow("Lite") << "keypad-lite.svg" << lite;
}

// Each key's ring lights alone: the picture with one key differs from the
// plain one, and every ring differs from every other.
void TestSvgHighlight::shippedArtworkHasEveryKey()
{
    QFETCH(QString, file);
    QFETCH(QStringList, keys);
    QPixmap baked;
    QString text;
    QVERIFY(SvgHighlightRenderer::loadLayered(QStringLiteral(QUELLMAR_KEYPAD_DIR "/") + file, baked, text));
    const QImage plain = SvgHighlightRenderer::renderText(text, {}, 0, 200).toImage();
    QVERIFY(!plain.isNull());
    QList<QImage> lit;
    for (const QString& key : keys) {
        const QImage image = SvgHighlightRenderer::renderText(text, {"hl-" + key}, 0, 200).toImage();
        QVERIFY2(image != plain, qPrintable(key));
        QVERIFY2(!lit.contains(image), qPrintable(key));
        lit << image;
    }
    // No ring that no key names.
    const QRegularExpression ring("id=\"hl-([^\"]+)\"");
    QStringList rings;
    for (QRegularExpressionMatchIterator it = ring.globalMatch(text); it.hasNext();)
        rings << it.next().captured(1);
    rings.sort();
    keys.sort();
    QCOMPARE(rings, keys);
}

QTEST_MAIN(TestSvgHighlight)
#include "tst_svghighlight.moc"
