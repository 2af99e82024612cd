// The message box that answers through signals: a type (icon and beep), a
// title, a text or a widget of the caller, and buttons from a list of
// texts; OK and YES emit ok(), NO no(), CANCEL cancel(), after the box has
// closed. The factories return the box unshown; it deletes itself when
// closed.
#pragma once

#include "dialogs/WindowReturn.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

class BaseMessageBox : public QDialog {
    Q_OBJECT

public:
    enum Type {
        CRITICAL = 0,
        CRITICAL_NO_EXIT = 1,
        WARNING = 2,
        SUCCESS = 3,
        INFORMATION = 4,
        QUESTION = 5,
        NOTIFICATION = 6
    };
    Q_ENUM(Type)

    BaseMessageBox(Type type, const QString& title, const QString& text, const QStringList& buttons,
                   QWidget* parent = nullptr);
    BaseMessageBox(Type type, const QString& title, const QString& text, QWidget* parent = nullptr);
    BaseMessageBox(Type type, const QString& title, QWidget* content, const QStringList& buttons,
                   QWidget* parent = nullptr);

    static BaseMessageBox* successOk(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* informationOk(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* warningOk(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* warningYesNo(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* criticalOk(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* question(const QString& title, const QString& text, const QStringList& buttons,
                                    QWidget* parent = nullptr);
    static BaseMessageBox* questionOkCancel(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* questionYesNo(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* questionYesNo(const QString& title, QWidget* content, QWidget* parent = nullptr);
    static BaseMessageBox* questionOk(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* success(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* information(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* question(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* warning(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* critical(const QString& title, const QString& text, QWidget* parent = nullptr);
    static BaseMessageBox* criticalNoExit(const QString& title, const QString& text, QWidget* parent = nullptr);

    static int showCritical(const QString& title, const QString& text, QWidget* parent = nullptr);

    // Runs the box's loop under a hold (dialogs/BoxHold.h).
    int exec() override;

    // The text is plain text, as a box's text from outside the unit must
    // be; a caller whose own text holds markup asks for it here and escapes
    // every outside part (QString::toHtmlEscaped).
    void setRichText();
    Type getType() const { return m_type; }
    QLabel* textLabel() const { return m_textLabel; }

signals:
    void ok();
    void no();
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build(const QString& title, QWidget* content, const QStringList& buttons, bool fixTitleWidth);

    QLabel* m_titleLabel = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QLabel* m_textLabel = nullptr;
    Type m_type;
    WindowReturn m_windowReturn;
};
