// The keypad test: the variant's keypad artwork (the Pro has a main and a
// side keypad), each hardware key lit in blue once it was pressed. The
// dialog watches every key press of the application (an event filter on
// the application object, consulted before the variant's own), so the keys
// under test do nothing else while it is open; auto-repeats are swallowed.
// The second Freeze closes it. Artwork that cannot be loaded turns the
// dialog into an error and catches no key.
#pragma once

#include "dialogs/BaseDialog.h"

#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QVector>

class KeyPadTestDialog : public BaseDialog {
    Q_OBJECT

public:
    struct Keypad {
        QString artworkPath;
        // Each key's layer base name: "hl-blue-<name>-button" lights it.
        QMap<Quellmar::KeyCodes, QString> layers;
    };
    struct KeypadView {
        QString artworkPath;
        QMap<Quellmar::KeyCodes, QString> layers;
        QLabel* label = nullptr;
        int height = 460;
        QPixmap basePixmap;
        QString svgText;
    };

    KeyPadTestDialog(const QVector<Keypad>& keypads, const QString& title, BaseDialog::DialogType type,
                     QWidget* parent);
    ~KeyPadTestDialog() override;

    bool isTestedKey(Quellmar::KeyCodes key) const;
    const QVector<KeypadView>& views() const { return m_Views; }
    const QSet<Quellmar::KeyCodes>& pressedKeys() const { return m_PressedKeys; }

    void renderKeypad(const KeypadView& view) const;
    void renderKeypads();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVector<KeypadView> m_Views;
    QSet<Quellmar::KeyCodes> m_PressedKeys;
    int m_FreezePresses = 0;
    bool m_Filtering = false;
};

class KeyPadTestDialogQyrLite : public KeyPadTestDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Lite Keypad Test";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    KeyPadTestDialogQyrLite(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    KeyPadTestDialogQyrLite(const QString& title, QWidget* parent);
    explicit KeyPadTestDialogQyrLite(QWidget* parent);
};

class KeyPadTestDialogQyrPro : public KeyPadTestDialog {
    Q_OBJECT

public:
    static constexpr const char* c_Title = "QYR Pro Keypad Test";
    static constexpr BaseDialog::DialogType c_Type = BaseDialog::BottomLeft;
    KeyPadTestDialogQyrPro(const QString& title, BaseDialog::DialogType type, QWidget* parent);
    KeyPadTestDialogQyrPro(const QString& title, QWidget* parent);
    explicit KeyPadTestDialogQyrPro(QWidget* parent);
};
