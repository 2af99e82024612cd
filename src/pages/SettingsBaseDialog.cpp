/*
 * Builds settings pages as form rows and keeps a record of each row in the order of adding. The
 * add functions create an editor, put it into the current form and append its record; finalize()
 * then hands the content layout to the dialog, links the records and follows the enabled state of
 * their settings. A disabled setting's row leaves its form and returns to the same place later.
 * The tab order is derived anew from the records whenever rows change, and adjustSize() moves the
 * rows into a scroll area once they no longer fit the room.
 */
#include "pages/SettingsBaseDialog.h"

#include "core/Log.h"
#include "input/SettingsEditors.h"
#include "settings/Settings.h"
#include "widgets/KitServices.h"

#include <QApplication>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Visibility is asked relative to the window, so the answer is already right while the page itself
// is not yet shown. A focus policy such as StrongFocus contains the TabFocus bit and passes;
// ClickFocus does not.
bool isCandidate(QWidget* w)
{
    return w && w->isVisibleTo(w->window()) && !w->testAttribute(Qt::WA_Disabled) && (w->focusPolicy() & Qt::TabFocus);
}

// Walks the children depth first, in child order. A hidden or disabled container drops out with
// all it holds, and a widget that takes the focus is not searched further, so the inner parts of a
// compound editor do not become stops of their own.
void collectCandidates(QWidget* container, QList<QWidget*>& found)
{
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || !w->isVisibleTo(w->window()) || w->testAttribute(Qt::WA_Disabled))
            continue;
        if (isCandidate(w))
            found << w;
        else
            collectCandidates(w, found);
    }
}

// A nested settings page must refresh its own chain first, because its ends are read straight
// after. With one candidate both ends are the same widget.
QPair<QWidget*, QWidget*> containerTargets(QWidget* object)
{
    if (auto* page = qobject_cast<SettingsBaseDialog*>(object)) {
        page->updateTabOrder();
        return {page->getFirstInFocusChain(), page->getLastInFocusChain()};
    }
    QList<QWidget*> found;
    collectCandidates(object, found);
    if (found.isEmpty())
        return {nullptr, nullptr};
    return {found.first(), found.last()};
}

} // namespace

HidingFormLayout::HidingFormLayout(QWidget* parent)
    : QFormLayout(parent)
{
}

// The filter is installed on the field, not on the label, and stays there when the row is taken
// out and inserted again, so a newly made label follows the field as well.
void HidingFormLayout::addRow(QWidget* label, QWidget* field)
{
    field->installEventFilter(this);
    QFormLayout::addRow(label, field);
}

void HidingFormLayout::addRow(const QString& labelText, QWidget* field)
{
    field->installEventFilter(this);
    QFormLayout::addRow(labelText, field);
}

// A field that is shown or hidden takes its label along. A field without a label, or one no longer
// in this form, is passed over.
bool HidingFormLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            if (QWidget* label = labelForField(widget))
                label->setVisible(event->type() == QEvent::Show);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Without a layout from the caller the page makes its own form. A layout of another kind is
// accepted here, but addRecord() refuses rows for it. The current layout starts as the content
// layout, so rows go to the main form until someone diverts them.
SettingsBaseDialog::SettingsBaseDialog(const QString& title, BaseDialog::DialogType type, QWidget* parent,
                                       bool showBack, QLayout* contentLayout)
    : BaseDialog(title, type, parent, showBack)
    , m_ContentLayout(contentLayout ? contentLayout : new HidingFormLayout(nullptr))
    , m_CurrentLayout(m_ContentLayout)
{
    setContentsMargins(0, 0, 0, 5);
}

SettingsBaseDialog::~SettingsBaseDialog()
{
    // Frees the records alone; the editors they point to stay with their Qt parents.
    qDeleteAll(m_SettingCtrlWidgets);
}

// Returns null for an unknown setting, for an editor that could not be created and for a row the
// layout refused, so callers have to check the result.
QWidget* SettingsBaseDialog::addSetting(QString name, SettingWidgetType type, QString label, QString objectName)
{
    SettingsObject* setting = Settings::Instance()->getSetting(name);
    if (!setting)
        return nullptr;
    // Null and empty differ here: a null label becomes the setting's name, while an empty one is
    // kept as it is.
    if (label.isNull())
        label = name;
    QWidget* editor = nullptr;
    switch (type) {
    case Slider:
        editor = SettingsSlider::create(setting, this);
        break;
    case ComboBox:
        if (SettingsComboBox* box = SettingsComboBox::create(setting, label, this)) {
            box->setSizeAdjustPolicy(m_ComboSizeAdjustPolicy);
            editor = box;
        }
        break;
    case LineEdit:
        editor = SettingsLineEdit::create(setting, label, this);
        break;
    case CheckBox:
        editor = SettingsCheckBox::create(setting, label, this);
        break;
    }
    if (!editor) {
        LOGE << "Trying to add nullptr to " << this->objectName();
        return nullptr;
    }
    if (!objectName.isNull())
        editor->setObjectName(objectName);
    if (!addSettingWidget(editor, setting, label)) {
        // A refused editor is in no layout and has no record, so it is removed here instead of
        // staying as a stray child of the page.
        delete editor;
        return nullptr;
    }
    return editor;
}

SettingsSlider* SettingsBaseDialog::addSettingSlider(QString name, QString label, QString objectName)
{
    return qobject_cast<SettingsSlider*>(addSetting(name, Slider, label, objectName));
}

SettingsComboBox* SettingsBaseDialog::addSettingComboBox(QString name, QString label, QString objectName)
{
    return qobject_cast<SettingsComboBox*>(addSetting(name, ComboBox, label, objectName));
}

// Takes its own path because addSetting() has no way to pass item texts on. The record gets the
// setting that the box reports, and a box without one is refused and deleted.
SettingsComboBox* SettingsBaseDialog::addSettingComboBox(QString name, QStringList itemTexts, QString label,
                                                         QString objectName)
{
    if (label.isNull())
        label = name;
    SettingsObject* setting = Settings::Instance()->getSetting(name);
    SettingsComboBox* box = SettingsComboBox::create(setting, label, itemTexts, this);
    if (!box) {
        LOGE << "Trying to add nullptr to " << this->objectName();
        return nullptr;
    }
    box->setSizeAdjustPolicy(m_ComboSizeAdjustPolicy);
    if (!objectName.isNull())
        box->setObjectName(objectName);
    if (!addSettingWidget(box, box->getSetting(), label)) {
        delete box;
        return nullptr;
    }
    return box;
}

SettingsLineEdit* SettingsBaseDialog::addSettingLineEdit(QString name, QString label, QString objectName)
{
    return qobject_cast<SettingsLineEdit*>(addSetting(name, LineEdit, label, objectName));
}

SettingsCheckBox* SettingsBaseDialog::addSettingCheckBox(QString name, QString label, bool noBoxText,
                                                         QString objectName)
{
    // The editor is created with the label as its text, so the text can be cleared only
    // afterwards; the row's own label still names the setting.
    auto* box = qobject_cast<SettingsCheckBox*>(addSetting(name, CheckBox, label, objectName));
    if (box && noBoxText)
        box->setText(QStringLiteral(""));
    return box;
}

bool SettingsBaseDialog::addSettingWidget(QWidget* widget, SettingsObject* setting, QString label)
{
    // Tested before the row is added, so that a false result leaves no row behind.
    if (!setting)
        return false;
    if (!addToLayout(widget, label))
        return false;
    // Relies on addToLayout() having just appended the record of this widget; nothing may be
    // appended in between.
    m_SettingCtrlWidgets.last()->setting = setting;
    return true;
}

// Takes either a widget or a layout, the other being null. Both the form row and its record are
// made here, so the two stay in step.
bool SettingsBaseDialog::addRecord(QWidget* widget, QLayout* layout, const QString& label)
{
    auto* form = qobject_cast<HidingFormLayout*>(m_CurrentLayout);
    if (!form) {
        LOGE << QStringLiteral("[%1]: content layout is not of type HidingFormLayout, and therefore a custom "
                               "implementation of addToLayout is required!")
                    .arg(objectName());
        return false;
    }
    if (widget) {
        // A null label makes the field span the whole row; an empty one still leaves it in the
        // field column.
        if (label.isNull())
            form->addRow(widget);
        else
            form->addRow(label, widget);
    } else {
        if (label.isNull())
            form->addRow(layout);
        else
            form->addRow(label, layout);
    }
    auto* record = new SettingCtrlWidget;
    record->widget = widget;
    record->layout = layout;
    record->firstFocus = widget;
    record->lastFocus = widget;
    record->label = label;
    // The form is remembered because the current layout may have changed by the time the row has
    // to come back.
    record->formLayout = form;
    m_SettingCtrlWidgets << record;
    return true;
}

bool SettingsBaseDialog::addToLayout(QWidget* widget, QString label)
{
    if (!widget) {
        LOGE << "Cannot add nullptr to " << objectName();
        return false;
    }
    return addRecord(widget, nullptr, label);
}

bool SettingsBaseDialog::addToLayout(QLayout* layout, QString label)
{
    if (!layout) {
        LOGE << "Cannot add nullptr to " << objectName();
        return false;
    }
    return addRecord(nullptr, layout, label);
}

// For rows whose focus widgets cannot be found from a layout. The custom mark makes
// resolveTargets() use the given pair instead of searching; without a last widget, the first
// serves as both ends.
bool SettingsBaseDialog::addToLayout(QLayout* layout, QWidget* firstFocus, QWidget* lastFocus, QString label)
{
    if (!addToLayout(layout, label))
        return false;
    SettingCtrlWidget* record = m_SettingCtrlWidgets.last();
    record->firstFocus = firstFocus;
    record->lastFocus = lastFocus ? lastFocus : firstFocus;
    record->customFocus = true;
    return true;
}

bool SettingsBaseDialog::addToLayout(QLayout* layout, QWidget* focusWidget, QString label)
{
    return addToLayout(layout, focusWidget, focusWidget, label);
}

bool SettingsBaseDialog::addToLayout(BaseSliderToggle* toggle, QString label)
{
    if (!toggle) {
        LOGE << "Cannot add nullptr to " << objectName();
        return false;
    }
    return addToLayout(toggle->getLayout(), toggle->getSlider(), label);
}

bool SettingsBaseDialog::addToLayout(BaseSliderRange* range, QString label)
{
    if (!range) {
        LOGE << "Cannot add nullptr to " << objectName();
        return false;
    }
    return addToLayout(range->getLayout(), range->getSlider(), label);
}

bool SettingsBaseDialog::addToLayout(QStackedWidget* stack, QString label)
{
    // The cast picks the plain widget overload; without it this function would call itself.
    if (!addToLayout(static_cast<QWidget*>(stack), label))
        return false;
    // Another page of the stack brings other focus widgets, so the chain has to be rebuilt.
    connect(stack, &QStackedWidget::currentChanged, this, [this] { updateTabOrder(); });
    return true;
}

bool SettingsBaseDialog::addLayout(HidingFormLayout* form, bool makeCurrent)
{
    const bool added = addToLayout(static_cast<QLayout*>(form), QString());
    // Later rows are diverted into the nested form just when it was really added.
    if (added && makeCurrent)
        m_CurrentLayout = form;
    return added;
}

void SettingsBaseDialog::setCurrentLayout(HidingFormLayout* form)
{
    m_CurrentLayout = form ? static_cast<QLayout*>(form) : m_ContentLayout;
}

bool SettingsBaseDialog::addDebugSettings()
{
    SettingsObject* debug = Settings::Instance()->getSetting(SettingName::DebugMode);
    if (!debug || debug->get() != 1)
        return false;
    LOGI << "Debug mode enabled for " << getTitleText();
    auto* group = new QGroupBox(QStringLiteral("Debug Mode"), this);
    auto* form = new HidingFormLayout(nullptr);
    group->setLayout(form);
    m_CurrentLayout = form;
    createDebugModeSettings();
    // Back to the main form before the group is added, or the group would become a row inside
    // itself. The records of its rows therefore stand before the group's own record.
    setCurrentLayout(nullptr);
    addToLayout(group, QString());
    return true;
}

// Call once, after the last row: a row added later would have no link to its predecessor and would
// not follow its setting.
void SettingsBaseDialog::finalize()
{
    if (m_ContentLayout) {
        if (auto* form = qobject_cast<HidingFormLayout*>(m_ContentLayout))
            addToContentLayout(static_cast<QFormLayout*>(form));
        else
            addToContentLayout(m_ContentLayout);
    }
    // Holds the latest record seen for each form, so the links stay within one form. With main
    // rows A and B, group rows X and Y and then the group, Y links to X, the group to B, and X to
    // nothing.
    QHash<HidingFormLayout*, SettingCtrlWidget*> last;
    for (SettingCtrlWidget* record : qAsConst(m_SettingCtrlWidgets)) {
        record->previous = last.value(record->formLayout);
        last.insert(record->formLayout, record);
        if (record->setting)
            connect(record->setting, &SettingsObject::enabledChanged, this,
                    [this, record](bool enabled) { handleEnableChanged(record, enabled); });
    }
    // Links run over removed rows too, so a row that starts disabled still knows its place.
    for (SettingCtrlWidget* record : qAsConst(m_SettingCtrlWidgets))
        if (record->setting && !record->setting->isEnabled())
            removeFromLayout(record);
    updateTabOrder();
}

// Gives the height a page may take. With a main window 800 high and bars of 60 and 80 that is 660;
// another parent counts in full, and without a parent the screen height is used.
int SettingsBaseDialog::roomForPage() const
{
    const QWidget* parent = parentWidget();
    const KitServices* kit = KitServices::Instance();
    int room = parent ? parent->height() : c_ScreenHeight;
    if (parent && parent == kit->mainWindow())
        room -= kit->topInfoHeight() + kit->bottomBarHeight();
    return room;
}

void SettingsBaseDialog::scrollRows()
{
    auto* form = qobject_cast<HidingFormLayout*>(m_ContentLayout);
    const int index = form ? m_mainLayout->indexOf(form) : -1;
    // Nothing is changed for a form that is not in the main layout; the caller notices by the
    // scroll area still being null.
    if (index < 0)
        return;
    // The form moves, with its rows, onto a widget of its own in a
    // frameless, see-through scroll area where it stood.
    m_mainLayout->removeItem(form);
    // A widget accepts just a layout that does not belong to another layout.
    form->setParent(nullptr);
    auto* container = new QWidget;
    container->setLayout(form);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SettingsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the area itself from becoming a stop between the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(container);
    // Has to follow setWidget(), which turns the background filling of its widget on.
    container->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_mainLayout->insertWidget(index, scroll);
    // A child added to a page already on screen stays hidden until it is shown explicitly.
    scroll->show();
    m_ScrollArea = scroll;
    // The rows have moved to another parent, so their order is set again and the back button is
    // put behind the last of them.
    updateTabOrder();
    if (m_backButton && m_LastInFocusChain)
        QWidget::setTabOrder(m_LastInFocusChain, m_backButton);
    // The row that takes the focus comes into view, with a little of its
    // neighbours.
    connect(qApp, &QApplication::focusChanged, this, [scroll, container](QWidget*, QWidget* now) {
        if (now && container->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 0, 10);
    });
}

void SettingsBaseDialog::fitRows()
{
    // Only a page that takes the height its rows ask for; the others have
    // the geometry of their kind.
    if (m_type != BottomLeft && m_type != CenteredOnTop && m_type != TopRight && m_type != Centered)
        return;
    const int room = roomForPage();
    // The scroll area is made the first time the rows do not fit, and stays from then on; later
    // calls just size it anew.
    if (!m_ScrollArea) {
        if (layout())
            layout()->activate();
        if (sizeHint().height() <= room)
            return;
        scrollRows();
        if (!m_ScrollArea)
            return;
    }
    QWidget* container = m_ScrollArea->widget();
    if (container->layout())
        container->layout()->activate();
    const QSize rows = container->sizeHint();
    // The area first gets the full height of its rows, so that the size hint below measures the
    // whole page and an area shrunk earlier can grow again.
    m_ScrollArea->setFixedHeight(rows.height());
    m_ScrollArea->setMinimumWidth(rows.width());
    if (layout())
        layout()->activate();
    const int excess = sizeHint().height() - room;
    if (excess <= 0)
        return;
    // Rows of 900 on a page asking for 1000 with room for 800 give an excess of 200 and an area of
    // 700. The lower bound covers a page whose other parts alone exceed the room.
    m_ScrollArea->setFixedHeight(std::max(0, rows.height() - excess));
    // The scroll bar takes its width from the rows, and there is no horizontal bar to reach what
    // would be cut off.
    m_ScrollArea->setMinimumWidth(rows.width() + m_ScrollArea->verticalScrollBar()->sizeHint().width());
}

void SettingsBaseDialog::adjustSize()
{
    // Must run first, because the base class should find the scroll area already at its new
    // height.
    fitRows();
    BaseDialog::adjustSize();
}

// Takes the row out but keeps the editor, hidden, for its return. Rows made of a layout stay, and
// a second call for the same row does nothing.
void SettingsBaseDialog::removeFromLayout(SettingCtrlWidget* ctrl)
{
    if (!ctrl->inLayout || !ctrl->widget)
        return;
    // takeRow() hands over the items without deleting them. The label is deleted with its item,
    // since inserting the row again makes a new one; of the field just the item goes.
    QFormLayout::TakeRowResult taken = ctrl->formLayout->takeRow(ctrl->widget);
    if (taken.labelItem) {
        delete taken.labelItem->widget();
        delete taken.labelItem;
    }
    delete taken.fieldItem;
    ctrl->widget->hide();
    ctrl->inLayout = false;
}

void SettingsBaseDialog::handleEnableChanged(SettingCtrlWidget* ctrl, bool visible)
{
    if (!visible) {
        removeFromLayout(ctrl);
    } else if (!ctrl->inLayout && ctrl->widget) {
        // Looks for the nearest earlier row that is still in the form; with none the row goes to
        // the top. With A present and B and C out, C returns to row 1, and B, coming later, also
        // gets row 1 and pushes C to 2.
        SettingCtrlWidget* before = ctrl->previous;
        while (before && !before->inLayout)
            before = before->previous;
        int row = 0;
        if (before) {
            // Row numbers shift as rows come and go, so the position is searched for each time
            // rather than stored.
            for (int r = 0; r < ctrl->formLayout->rowCount(); ++r) {
                QLayoutItem* field = ctrl->formLayout->itemAt(r, QFormLayout::FieldRole);
                if (!field)
                    continue;
                if ((before->layout && field->layout() == before->layout) ||
                    (!before->layout && field->widget() == before->widget)) {
                    row = r + 1;
                    break;
                }
            }
        }
        if (ctrl->label.isNull())
            ctrl->formLayout->insertRow(row, ctrl->widget);
        else
            ctrl->formLayout->insertRow(row, ctrl->label, ctrl->widget);
        ctrl->widget->show();
        ctrl->inLayout = true;
    }
    adjustSize();
    updateTabOrder();
}

// Hides a row but leaves it in the form, unlike removeFromLayout(), so its record still counts as
// present. It works on labelled rows of the main form.
void SettingsBaseDialog::hideInLayout(QWidget* widget)
{
    auto* form = qobject_cast<HidingFormLayout*>(m_ContentLayout);
    if (!form || !widget || widget->isHidden())
        return;
    QWidget* label = form->labelForField(widget);
    if (!label) {
        LOGE << "label nullptr!";
        return;
    }
    label->hide();
    widget->hide();
}

void SettingsBaseDialog::showInLayout(QWidget* widget)
{
    auto* form = qobject_cast<HidingFormLayout*>(m_ContentLayout);
    if (!form || !widget || !widget->isHidden())
        return;
    QWidget* label = form->labelForField(widget);
    if (!label) {
        LOGE << "label nullptr!";
        return;
    }
    label->show();
    widget->show();
}

// Tells whether another present row lies inside this row's widget, as with a group whose form
// holds rows of its own.
bool SettingsBaseDialog::containsTrackedDescendant(const SettingCtrlWidget* ctrl) const
{
    if (!ctrl->widget)
        return false;
    for (const SettingCtrlWidget* other : m_SettingCtrlWidgets) {
        if (other == ctrl || !other->inLayout)
            continue;
        for (QWidget* w : {other->widget, other->firstFocus, other->lastFocus}) {
            // A focus widget that is the row's own widget does not make it a container.
            if (!w || (w != other->widget && w == ctrl->widget))
                continue;
            if (ctrl->widget->isAncestorOf(w))
                return true;
        }
    }
    return false;
}

// Finds the first and last stop of a row; a null pair leaves the row out of the chain. A given
// focus pair has priority over the search.
QPair<QWidget*, QWidget*> SettingsBaseDialog::resolveTargets(const SettingCtrlWidget* ctrl) const
{
    if (ctrl->widget && !ctrl->customFocus) {
        if (auto* stack = qobject_cast<QStackedWidget*>(ctrl->widget)) {
            QWidget* page = stack->currentWidget();
            return page ? containerTargets(page) : QPair<QWidget*, QWidget*>(nullptr, nullptr);
        }
        if (isCandidate(ctrl->widget))
            return {ctrl->widget, ctrl->widget};
        if (!containsTrackedDescendant(ctrl))
            return containerTargets(ctrl->widget);
        // The rows inside have records of their own, and counting the container too would put them
        // into the chain twice.
        return {nullptr, nullptr};
    }
    if (!ctrl->customFocus)
        return {nullptr, nullptr};
    // If one of the given widgets cannot take the focus, the other serves as both ends.
    if (isCandidate(ctrl->firstFocus))
        return {ctrl->firstFocus, isCandidate(ctrl->lastFocus) ? ctrl->lastFocus : ctrl->firstFocus};
    if (isCandidate(ctrl->lastFocus))
        return {ctrl->lastFocus, ctrl->lastFocus};
    return {nullptr, nullptr};
}

// Joins the last stop of a row to the first of the next one. Rows with stops a, then b to d, then
// e give the pairs a-b and d-e; the order between b and d is left as it is. Rows that are out or
// have no stop are bridged.
void SettingsBaseDialog::updateTabOrder()
{
    m_FirstInFocusChain = nullptr;
    m_LastInFocusChain = nullptr;
    QWidget* previous = nullptr;
    for (const SettingCtrlWidget* record : qAsConst(m_SettingCtrlWidgets)) {
        if (!record->inLayout)
            continue;
        const QPair<QWidget*, QWidget*> targets = resolveTargets(record);
        if (!targets.first || !targets.second)
            continue;
        if (!m_FirstInFocusChain)
            m_FirstInFocusChain = targets.first;
        else if (previous && previous->window() == targets.first->window())
            QWidget::setTabOrder(previous, targets.first);
        previous = targets.second;
    }
    m_LastInFocusChain = previous;
}

SettingsBaseDialog::SettingCtrlWidget* SettingsBaseDialog::findRow(QWidget* widget) const
{
    for (SettingCtrlWidget* record : m_SettingCtrlWidgets)
        if (record->widget == widget)
            return record;
    return nullptr;
}

bool SettingsBaseDialog::setFocusWidgets(QWidget* widget, QWidget* firstFocus, QWidget* lastFocus)
{
    SettingCtrlWidget* record = findRow(widget);
    if (!record)
        return false;
    record->firstFocus = firstFocus;
    record->lastFocus = lastFocus ? lastFocus : firstFocus;
    record->customFocus = true;
    updateTabOrder();
    return true;
}

bool SettingsBaseDialog::clearFocusWidgets(QWidget* widget)
{
    SettingCtrlWidget* record = findRow(widget);
    if (!record)
        return false;
    record->firstFocus = widget;
    record->lastFocus = widget;
    // Returns the row to the automatic search in resolveTargets().
    record->customFocus = false;
    updateTabOrder();
    return true;
}

// Keeps the focus walk inside the page. The back button, when visible, stands between the last and
// the first row in both directions; otherwise the ends join directly. Steps between rows are left
// to Qt.
bool SettingsBaseDialog::focusNextPrevChild(bool next)
{
    // An embedded page is part of its parent's walk, so the parent takes the step.
    if (getType() == BaseDialog::Embedded) {
        if (auto* parent = qobject_cast<BaseDialog*>(parentWidget())) {
            parent->advanceFocus(next);
            return true;
        }
        return BaseDialog::focusNextPrevChild(next);
    }
    // Editors may have been shown, hidden or disabled since the last walk, so the ends are found
    // again before they are compared.
    updateTabOrder();
    if (!m_FirstInFocusChain && !m_LastInFocusChain)
        return BaseDialog::focusNextPrevChild(next);
    QWidget* current = QApplication::focusWidget();
    if (!current || (current != this && !isAncestorOf(current))) {
        // Nothing of the page has the focus yet (it is being shown): the
        // walk starts at its first row, not where Qt's chain would.
        QWidget* start = next ? m_FirstInFocusChain : m_LastInFocusChain;
        if (start) {
            start->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        current = focusWidget();
    }
    QWidget* back = getBackButton();
    const bool backVisible = back && back->isVisibleTo(this) && !back->isHidden();
    if (backVisible) {
        if (next && current == m_LastInFocusChain) {
            back->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!next && current == m_FirstInFocusChain) {
            back->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (current == back) {
            if (next && m_FirstInFocusChain)
                m_FirstInFocusChain->setFocus(Qt::TabFocusReason);
            else if (!next && m_LastInFocusChain)
                m_LastInFocusChain->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    } else {
        if (next && current == m_LastInFocusChain && m_FirstInFocusChain) {
            m_FirstInFocusChain->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!next && current == m_FirstInFocusChain && m_LastInFocusChain) {
            m_LastInFocusChain->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    if (BaseDialog::focusNextPrevChild(next)) {
        // The application has no focus widget while its window is inactive; the page's own one is
        // asked then.
        QWidget* now = QApplication::focusWidget() ? QApplication::focusWidget() : focusWidget();
        if (now == this || isAncestorOf(now))
            return true;
    }
    // Qt's step failed or led out of the page, so the focus is brought back: forward to the first
    // row, backward to the back button or else the last row.
    if (next) {
        if (!m_FirstInFocusChain) {
            LOGE << "m_FirstInFocusChain is NULL!";
            return false;
        }
        m_FirstInFocusChain->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (backVisible) {
        back->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    if (!m_LastInFocusChain) {
        LOGE << "m_LastInFocusChain is NULL!";
        return false;
    }
    m_LastInFocusChain->setFocus(Qt::BacktabFocusReason);
    return true;
}
