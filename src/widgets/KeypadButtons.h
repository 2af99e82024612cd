// The keypad forms of Qt's buttons: the arrow keys move the focus along
// the focus chain (a dialog answers focusNextPrevChild with its own
// circle), Select (Return) presses or toggles.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <vector>

class BasePushButton : public QPushButton {
    Q_OBJECT

public:
    BasePushButton(const QString& text, QWidget* parent = nullptr);

    void setFocusStyles(const QString& focusStyle, const QString& normalStyle);
    void setFocusBackgroundColors(const QString& focusColor, const QString& normalColor);

signals:
    void focusedIn();
    void focusedOut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Focused: the kit's orange with black text (7.7:1), in place of the
    // first design's #df7d4c with white text (2.9:1, which does not read in
    // the sun; docs/ARCHITECTURE.md, the UI kit); disabled: darker, with
    // grey text, so that a refused button does not look like one that works.
    QString m_focusStyle = QStringLiteral("BasePushButton { background-color: #ff732d; color: black; }");
    QString m_normalStyle = QStringLiteral(
        "BasePushButton { background-color: #444; } "
        "BasePushButton:disabled { background-color: #2e2e2e; color: #9a9a9a; border: 1px solid #3a3a3a; }");
};

class BaseCheckBox : public QCheckBox {
    Q_OBJECT

public:
    BaseCheckBox(const QString& text, QWidget* parent = nullptr);
    explicit BaseCheckBox(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class BaseRadioButton : public QRadioButton {
    Q_OBJECT

public:
    // name has no effect (the group's name when a BaseButtonGroup builds it).
    BaseRadioButton(const QString& name, const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

// A row of exclusive radio buttons, one per option; the ids are the option
// indexes. The row's layout is handed out for the caller to place.
class BaseButtonGroup : public QWidget {
    Q_OBJECT

public:
    BaseButtonGroup(const QString& name, const QStringList& options, const QString& checkedText,
                    QWidget* parent = nullptr);
    BaseButtonGroup(const QString& name, const QStringList& options, QWidget* parent = nullptr);

    QLayout* getLayout() const { return m_layout; }
    int checkedId() const { return m_group->checkedId(); }
    QString checkedText() const;
    bool isChecked() const { return m_group->checkedButton() != nullptr; }
    bool isValid() const;
    void setChecked(int index, bool checked);
    void setChecked(const QString& text, bool checked);
    void setExclusive(bool on) { m_group->setExclusive(on); }
    bool isExclusive() const { return m_group->exclusive(); }
    QList<QAbstractButton*> buttons() const { return m_group->buttons(); }
    QList<BaseRadioButton*> radioButtonList() const;

signals:
    void valueChanged(QString value);
    void indexChanged(int index);

public slots:
    void buttonToggled(bool checked);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_layout; // not set on this widget; owned by whoever places it
    std::vector<QAbstractButton*> m_buttons;
};
