// The notices the operator must read to the end show every picture they
// name: a picture that does not load is drawn as a broken-image mark.
#include "aidialogs/AiDialogResources.h"
#include "input/Notices.h"
#include "widgets/KitResources.h"

#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>

class TestNoticeImages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPictureLoads_data();
    void everyPictureLoads();
};

void TestNoticeImages::initTestCase()
{
    // Runs once before the first row, so both sets of resources are initialised before a notice is
    // built from a ":/" path.
    initKitResources();
    initAiDialogResources();
}

void TestNoticeImages::everyPictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("data policy") << ":/notice/data-policy.htm";
    QTest::newRow("AI disclaimer") << ":/notice/kelbry-disclaimer.htm";
}

void TestNoticeImages::everyPictureLoads()
{
    QFETCH(QString, path);
    ScrollableNotice notice(path);
    auto* text = notice.findChild<QTextEdit*>();
    QVERIFY(text);
    QTextDocument* document = text->document();
    QStringList pictures;
    // Pictures sit in the document as fragments with an image format, so each block's fragments
    // are searched and the names collected.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                pictures << format.toImageFormat().name();
        }
    }
    // With no pictures found, the loop below would pass without checking anything.
    QVERIFY2(!pictures.isEmpty(), qPrintable(path));
    for (const QString& name : qAsConst(pictures)) {
        const QVariant picture = document->resource(QTextDocument::ImageResource, QUrl(name));
        // The resource may come back as an image or as the file's raw bytes. An image must not be
        // null; bytes only have to be there and are not decoded. An invalid variant yields no
        // bytes and counts as not loaded.
        const bool loaded =
            picture.canConvert<QImage>() ? !picture.value<QImage>().isNull() : !picture.toByteArray().isEmpty();
        QVERIFY2(loaded, qPrintable(name));
    }
}

QTEST_MAIN(TestNoticeImages)
#include "tst_noticeimages.moc"
