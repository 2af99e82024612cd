/*
 * Pairs an event loop with a flag that stays set, so one close() ends the present wait and rules
 * out later ones.
 */
#include "core/HeadlessDisplay.h"

#include <QEventLoop>

namespace quellmar {

HeadlessDisplay::HeadlessDisplay()
    : m_Loop(std::make_unique<QEventLoop>())
{
}

HeadlessDisplay::~HeadlessDisplay() = default;

void HeadlessDisplay::exec()
{
    // QEventLoop forgets a quit() made before exec(), so the flag has to carry an early close().
    if (!m_Closed)
        m_Loop->exec();
}

void HeadlessDisplay::close()
{
    m_Closed = true;
    m_Loop->quit();
}

} // namespace quellmar
