// Text from outside the unit (a tag, a device's name, a member of an
// archive) fed with markup, and the check that a window shows it as it
// stands:
//
//     for (const QString& markup : OutsideText::c_Markups) {
//         ... the source delivers markup, the window shows it ...
//         QCOMPARE(OutsideText::misread(window, markup), QString());
//     }
//
// A label obeys markup when it is rich text, or automatic text that Qt
// takes for rich (Qt::mightBeRichText); what it draws then is what the
// markup leaves of the text. The table would draw a red block 2000 pixels
// tall, the bold digits a code in large type over the real one.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace OutsideText {

// No "/" in them, so that each is a name a file or a folder can have; Qt
// closes what they leave open.
inline const QStringList c_Markups{QStringLiteral("<table bgcolor=red height=2000><tr><td>X"),
                                   QStringLiteral("<b>123456")};

// Below the table's 2000 pixels and the screen's 768, above a few lines.
constexpr int c_TallestLabel = 200;

// The characters the label draws of its text.
inline QString drawn(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Empty when the window shows the markup, on at least one visible label,
// as its characters on labels of a few lines; else what it did instead.
// A label that holds the markup escaped (the unit's own markup around it)
// counts as one that shows it.
inline QString misread(const QWidget* window, const QString& markup)
{
    QStringList faults;
    int shown = 0;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        if (!label->text().contains(markup) && !label->text().contains(markup.toHtmlEscaped()))
            continue;
        ++shown;
        if (!drawn(label).contains(markup))
            faults << QStringLiteral("\"%1\" drawn as \"%2\"").arg(label->text(), drawn(label));
        if (label->sizeHint().height() > c_TallestLabel)
            faults << QStringLiteral("\"%1\" %2 pixels tall").arg(label->text()).arg(label->sizeHint().height());
    }
    if (shown == 0)
        faults << QStringLiteral("no visible label of %1 shows it").arg(window->objectName());
    return faults.join(QStringLiteral("; "));
}

} // namespace OutsideText
