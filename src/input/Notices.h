// Notices that must be read to the end, the data-policy notice with its
// agree and opt-out boxes, the help page browser and the translucent label
// banner over the image.
#pragma once

#include "input/SettingsEditors.h"
#include "widgets/KeypadButtons.h"

#include <QButtonGroup>
#include <QIcon>
#include <QLabel>
#include <QMargins>
#include <QTextBrowser>
#include <QTextEdit>
#include <QVBoxLayout>

class ScrollableNotice : public QWidget {
    Q_OBJECT

public:
    ScrollableNotice(const QString& path, QWidget* parent = nullptr);

    bool wasRead() const { return m_wasRead; }
    QVBoxLayout* getLayout() const { return m_layout; }
    QTextEdit* getNoticeEdit() const { return m_text; }

signals:
    void read();
    void focusAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void scrolled(int value);

private:
    void markRead();

    QTextEdit* m_text;
    QVBoxLayout* m_layout;
    bool m_wasRead = false;
    QMetaObject::Connection m_scrollConnection;
    QMetaObject::Connection m_rangeConnection;
};

class PrivacyNotice : public ScrollableNotice {
    Q_OBJECT

public:
    explicit PrivacyNotice(QWidget* parent = nullptr);

    QWidget* getFirstFocusTarget() const { return getNoticeEdit(); }
    QWidget* getLastFocusTarget() const { return m_optOut; }
    void focusAccept();
    QAbstractButton* agreeBox() const { return m_agree; }
    BaseCheckBox* optOutBox() const { return m_optOut; }

signals:
    void accepted(bool agreed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* m_agree = nullptr;
    BaseCheckBox* m_optOut;
    QMetaObject::Connection m_optOutConnection;
};

class HelpTextBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit HelpTextBrowser(QWidget* parent = nullptr);
    void setPageHtml(const QString& html);
    void appendStyleRules(const QString& rules);
};

class LabelBanner : public QWidget {
public:
    explicit LabelBanner(QWidget* parent);
    LabelBanner(QWidget* parent, const QPoint& position);

    void createText(QList<QLabel*> labels);
    void createText(const QString& text);
    void createIconHint(const QIcon& icon, const QString& before, const QString& after, const QSize& iconSize);
    void setLayoutMargins(const QMargins& margins);

private:
    QMargins m_margins{8, 4, 8, 4};
};
