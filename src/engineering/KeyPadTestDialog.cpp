#include "engineering/KeyPadTestDialog.h"

#include "core/Log.h"
#include "core/Resources.h"
#include "widgets/SvgHighlightRenderer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSvgRenderer>

namespace {

QString artwork(const char* name)
{
    return Quellmar::resourcePath(QStringLiteral("/images/") + QLatin1String(name));
}

QVector<KeyPadTestDialog::Keypad> liteKeypads()
{
    using namespace Quellmar;
    return {{artwork("LiteQYR_Keypad.svg"),
             {{Key_Freeze, "freeze"},
              {Key_Save, "record"},
              {Key_TriangleUp, "triangle"},
              {Key_Up, "up"},
              {Key_Down, "down"},
              {Key_GainMinus, "left"},
              {Key_GainPlus, "right"},
              {Key_Select, "select"}}}};
}

QVector<KeyPadTestDialog::Keypad> proKeypads()
{
    using namespace Quellmar;
    return {{artwork("ProQYR_Keypad.svg"),
             {{Key_Freeze, "freeze"},
              {Key_Save, "record"},
              {Key_TriangleUp, "triangleup"},
              {Key_TriangleDn, "triangledown"},
              {Key_Oblong, "oblong"},
              {Key_Patient, "patient"},
              {Key_Review, "review"},
              {Key_Annotate, "annotate"},
              {Key_Caliper, "caliper"},
              {Key_Select, "select"},
              {Key_Left, "left"},
              {Key_Right, "right"},
              {Key_Up, "upL"},
              {Key_Down, "downL"},
              {Key_FocusUp, "upR"},
              {Key_FocusDown, "downR"},
              {Key_F1, "F1"},
              {Key_F2, "F2"},
              {Key_F3, "F3"},
              {Key_F4, "F4"},
              {Key_F5, "F5"}}},
            {artwork("ProQYR_Side_Keypad.svg"),
             {{Key_Freeze, "freeze"},
              {Key_Save, "record"},
              {Key_TriangleUp, "triangleup"},
              {Key_Select, "select"},
              {Key_Left, "left"},
              {Key_Right, "right"},
              {Key_Up, "upL"},
              {Key_Down, "downL"}}}};
}

} // namespace

KeyPadTestDialog::KeyPadTestDialog(const QVector<Keypad>& keypads, const QString& title, BaseDialog::DialogType type,
                                   QWidget* parent)
    : BaseDialog(title, type, parent, true)
{
    setStyleSheet(QStringLiteral("background-color: #444"));
    auto* form = new QFormLayout;
    auto* row = new QHBoxLayout;
    bool failed = false;
    for (const Keypad& keypad : keypads) {
        KeypadView view;
        view.artworkPath = keypad.artworkPath;
        view.layers = keypad.layers;
        if (SvgHighlightRenderer::loadLayered(view.artworkPath, view.basePixmap, view.svgText)) {
            if (QSvgRenderer(view.svgText.toUtf8()).isValid()) {
                view.label = new QLabel(this);
                view.label->setAlignment(Qt::AlignCenter);
                row->addWidget(view.label);
            } else {
                LOGE << "Keypad artwork invalid: " << view.artworkPath;
                failed = true;
            }
        } else {
            failed = true;
        }
        m_Views.append(view);
    }
    if (makeErrorDialog(failed, QStringLiteral("Failed to load keypad image"))) {
        for (const KeypadView& view : m_Views)
            delete view.label;
        m_Views.clear();
        delete row;
        delete form;
        return;
    }
    // The keypads side by side within the screen's width: 460 pixels high
    // unless their widths at that height would not fit.
    double aspects = 0;
    for (const KeypadView& view : m_Views) {
        const QSizeF size = QSvgRenderer(view.svgText.toUtf8()).viewBoxF().size();
        if (size.height() > 0)
            aspects += size.width() / size.height();
    }
    const int available = c_ScreenWidth - 60 - 10 * m_Views.size();
    if (aspects > 0 && aspects * 460 > available)
        for (KeypadView& view : m_Views)
            view.height = int(available / aspects);
    renderKeypads();
    form->addRow(row);
    if (isTestedKey(Quellmar::Key_Freeze) && getBackButton())
        getBackButton()->hide();
    addToContentLayout(form);
    qApp->installEventFilter(this);
    m_Filtering = true;
}

KeyPadTestDialog::~KeyPadTestDialog()
{
    if (m_Filtering)
        qApp->removeEventFilter(this);
}

bool KeyPadTestDialog::isTestedKey(Quellmar::KeyCodes key) const
{
    for (const KeypadView& view : m_Views)
        if (view.layers.contains(key))
            return true;
    return false;
}

void KeyPadTestDialog::renderKeypad(const KeypadView& view) const
{
    if (!view.label)
        return;
    QSet<QString> layers;
    for (Quellmar::KeyCodes key : m_PressedKeys)
        if (view.layers.contains(key))
            layers.insert(QStringLiteral("hl-blue-") + view.layers.value(key) + QStringLiteral("-button"));
    view.label->setPixmap(SvgHighlightRenderer::renderText(view.svgText, layers, 0, view.height, view.basePixmap));
}

void KeyPadTestDialog::renderKeypads()
{
    for (const KeypadView& view : m_Views)
        renderKeypad(view);
}

bool KeyPadTestDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return BaseDialog::eventFilter(watched, event);
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (keyEvent->isAutoRepeat())
        return true;
    const auto key = Quellmar::KeyCodes(keyEvent->key());
    if (key == Quellmar::Key_Freeze) {
        if (!isTestedKey(key) || ++m_FreezePresses >= 2) {
            close();
            return true;
        }
    }
    if (!isTestedKey(key))
        return false;
    if (m_PressedKeys.contains(key))
        return true;
    m_PressedKeys.insert(key);
    for (const KeypadView& view : m_Views)
        if (view.layers.contains(key))
            renderKeypad(view);
    return true;
}

KeyPadTestDialogQyrLite::KeyPadTestDialogQyrLite(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : KeyPadTestDialog(liteKeypads(), title, type, parent)
{
}

KeyPadTestDialogQyrLite::KeyPadTestDialogQyrLite(const QString& title, QWidget* parent)
    : KeyPadTestDialogQyrLite(title, c_Type, parent)
{
}

KeyPadTestDialogQyrLite::KeyPadTestDialogQyrLite(QWidget* parent)
    : KeyPadTestDialogQyrLite(QString::fromUtf8(c_Title), c_Type, parent)
{
}

KeyPadTestDialogQyrPro::KeyPadTestDialogQyrPro(const QString& title, BaseDialog::DialogType type, QWidget* parent)
    : KeyPadTestDialog(proKeypads(), title, type, parent)
{
}

KeyPadTestDialogQyrPro::KeyPadTestDialogQyrPro(const QString& title, QWidget* parent)
    : KeyPadTestDialogQyrPro(title, c_Type, parent)
{
}

KeyPadTestDialogQyrPro::KeyPadTestDialogQyrPro(QWidget* parent)
    : KeyPadTestDialogQyrPro(QString::fromUtf8(c_Title), c_Type, parent)
{
}
