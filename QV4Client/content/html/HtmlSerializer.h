#pragma once

#include "content/html/HtmlDom.h"

#include <QFlags>
#include <QList>
#include <QString>

// The editor's own HTML writer: it writes a node of our DOM and everything below it under the
// editor's source code options, so that what the design view reads back is stored in one clean form.

enum class TProfDHTMLEditSourceCodeOption
{
    LowercaseElementNames = 1 << 0,
    TerminateEmptyElements = 1 << 1,
    AddSpaceInTerminatedEmptyElements = 1 << 2,
    TerminateComments = 1 << 3,
    LowercaseAttributeNames = 1 << 4,
    QuoteAttributeValues = 1 << 5,
    UnminimizeBooleanAttributes = 1 << 6,
    LowercaseStylePropertyNames = 1 << 7,
    UseEntityReferences = 1 << 8,
    Preserve8BitCharacters = 1 << 9,
    ExcludeFileProtocol = 1 << 10,
    ExcludeBaseURL = 1 << 11,
    IndentSource = 1 << 12,
    AddNbsp = 1 << 13,
};
Q_DECLARE_FLAGS(TProfDHTMLEditSourceCodeOptions, TProfDHTMLEditSourceCodeOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProfDHTMLEditSourceCodeOptions)

// All fourteen, as a new control starts.
TProfDHTMLEditSourceCodeOptions allSourceCodeOptions();
// The eight the content editor sets.
TProfDHTMLEditSourceCodeOptions consoleSourceCodeOptions();

struct TProfDHTMLEditTagsSubstitutionItem
{
    QString OriginalTag;
    QString ReplacementTag;
};
using TProfDHTMLEditTagsSubstitution = QList<TProfDHTMLEditTagsSubstitutionItem>;

class HtmlSerializer
{
public:
    explicit HtmlSerializer(TProfDHTMLEditSourceCodeOptions options = consoleSourceCodeOptions())
        : m_options(options)
    {
    }

    TProfDHTMLEditSourceCodeOptions options() const { return m_options; }
    void setOptions(TProfDHTMLEditSourceCodeOptions options) { m_options = options; }
    const TProfDHTMLEditTagsSubstitution &tagsSubstitution() const { return m_tagsSubstitution; }
    void setTagsSubstitution(const TProfDHTMLEditTagsSubstitution &items) { m_tagsSubstitution = items; }
    // The href of the page's BASE element; empty when there is none.
    void setBaseUrl(const QString &url) { m_baseUrl = url; }
    const QString &baseUrl() const { return m_baseUrl; }

    struct Result
    {
        QString text;
        // Nodes that could not be written; each stands as "ERROR" in the text.
        int failedNodes = 0;
    };

    // The node and everything below it, written at depth 0 with a fresh written-elements set. The
    // size hint is the length the text is expected to have, so that it is not grown again and again.
    Result SerializeNode(const HtmlNode &node, qsizetype sizeHint = 0) const;
    // Characters of a text node turned into character references.
    QString EncodeText(const QString &text) const;

private:
    TProfDHTMLEditSourceCodeOptions m_options;
    TProfDHTMLEditTagsSubstitution m_tagsSubstitution;
    QString m_baseUrl;
};

// Removes from value the part that repeats base, keeping the first kept characters.
QString StripBaseURL(const QString &value, const QString &base, int kept);
