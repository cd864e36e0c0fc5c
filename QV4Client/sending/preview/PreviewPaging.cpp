/*
 * Keeps the position and count behind the preview's paging buttons, and builds the count text.
 */
#include "sending/preview/PreviewPaging.h"

#include "foundation/Translate.h"

void PreviewPaging::start(int total)
{
    // A negative total counts as none; with maximum 0 and position 1 neither direction is enabled.
    m_maximum = std::max(0, total);
    m_position = 1;
}

PreviewPaging::GoResult PreviewPaging::go(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return GoResult::NotInteger;
    // With 10 recipients, 7 moves there, while 0 and 11 are out of range and change nothing.
    if (n < 1 || n > m_maximum)
        return GoResult::OutOfRange;
    m_position = n;
    return GoResult::Moved;
}

QString PreviewPaging::countText() const
{
    return TranslatePhrase("frmPreviewMsg", "frmstring1", QStringLiteral("Preview")) + QLatin1Char(' ') +
           QString::number(m_position) + QLatin1Char(' ') +
           TranslatePhrase("frmPreviewMsg", "frmstring2", QStringLiteral("of")) + QLatin1Char(' ') +
           QString::number(m_maximum);
}
