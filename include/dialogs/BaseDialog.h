// The base of every dialog and settings page: a child widget drawn inside
// its parent (normally the main window), placed by its kind relative to the
// main window's top strip, side column and soft-key bar, with an orange
// title, a Back control and the keypad model: Up and Down cycle the focus
// inside the dialog, Freeze dismisses it, its own soft key closes it and
// any other soft key closes it and acts on the bar. Every kind but Embedded
// deletes itself when closed.
#pragma once

#include "core/Quellmar.h"
#include "dialogs/WindowReturn.h"

#include <QAction>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

class BaseButtonBar;
class BasePushButton;

class BaseDialog : public QDialog {
    Q_OBJECT

public:
    enum DialogType {
        FullScreen = 0,
        ContentArea = 1,
        ButtonBarArea = 2, // the content area, with Back on the last soft key
        BottomLeft = 3,
        CenteredOnTop = 4,
        TopRight = 5,
        Centered = 6,
        Embedded = 7 // never moved, no title, no Back, not self-deleting
    };
    enum BackBehavior { Close = 0, Accept = 1, Reject = 2 };

    static constexpr int c_ScreenWidth = 1024;
    static constexpr int c_ScreenHeight = 768;

    BaseDialog(const QString& title, DialogType type, Quellmar::KeyCodes fKey, QWidget* parent, bool showBack = true);
    BaseDialog(const QString& title, DialogType type, QWidget* parent, bool showBack = true);
    ~BaseDialog() override;

    void advanceFocus(bool next) { focusNextPrevChild(next); }
    QString getTitleText() const { return m_title; }
    DialogType getType() const { return m_type; }
    void setBackBehavior(const BackBehavior& behavior) { m_backBehavior = behavior; }
    BackBehavior getBackBehavior() const { return m_backBehavior; }
    QWidget* getBackButton();
    Quellmar::KeyCodes getFKey() const { return m_fKey; }
    void setFKey(Quellmar::KeyCodes key);
    void setTitleVisible(const bool& visible);
    void setBackButtonVisible(const bool& visible);
    void setTitle(const QString& title);
    void setKeyDismissEnabled(bool enabled) { m_keyDismissEnabled = enabled; }
    void pushMenuActions();
    void popMenuActions();
    int getBorderWidth() const;
    void setBorderVisible(bool visible);
    // A see-through page over the live image: a dark shade of this alpha
    // (0 none) under its rows keeps its white text legible on any image.
    void setSeeThroughShade(int alpha);
    // White text over a white image still reads at 4.5:1 under it.
    static constexpr int c_SeeThroughShade = 170;
    virtual void adjustSize();
    // Runs the dialog's loop under a hold (dialogs/BoxHold.h).
    int exec() override;
    void reflowLayout();
    static void deleteWidgets(QLayout* layout);
    bool makeErrorDialog(bool isError, const QString& text);
    bool makeWarningDialog(bool isWarning, const QString& text);
    QList<QAction*> menuActions() const { return m_menuActions; }

public slots:
    void addToContentLayout(QLayout* layout);
    void addToContentLayout(QFormLayout* layout);

protected slots:
    void back();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    // Sizes and places the dialog for its kind without asking a subclass.
    void placeForType();
    // The plain grey panel most settings dialogs are: named, a 5 pixel
    // bottom margin, background #444.
    void usePanelLook(const QString& objectName);
    void makeMessageDialog(const QString& text, QStyle::StandardPixmap icon, void (*beep)(bool));

    // Null once the button has gone, whoever deleted it.
    QPointer<BasePushButton> m_backButton;
    QString m_title;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QLabel* m_titleLabel = nullptr;
    void fitTitle();
    DialogType m_type;
    BackBehavior m_backBehavior = Close;
    bool m_borderVisible = true;
    int m_shade = 0;
    bool m_keyDismissEnabled = true;
    Quellmar::KeyCodes m_fKey = Quellmar::Key_None;
    QPointer<BaseButtonBar> m_buttonBar;
    QList<QAction*> m_menuActions;
    bool m_barShownByDialog = false;
    bool m_menuActionsPushed = false;

private:
    WindowReturn m_windowReturn;
    QRect contentArea() const;
    void keepBackLast();
    bool parentIsMainWindow() const;
};

// A dialog that names its own title and kind (static c_Title and c_Type,
// with one constructor taking title, kind and parent; the how-to is at
// DialogOpenActionHandler): its own title unless title is given (not
// null), its own kind unless type is one (not negative).
template <class Dialog>
Dialog* makeDialog(QWidget* parent, const QString& title = QString(), int type = -1)
{
    return new Dialog(title.isNull() ? QString::fromUtf8(Dialog::c_Title) : title,
                      type < 0 ? Dialog::c_Type : BaseDialog::DialogType(type), parent);
}
