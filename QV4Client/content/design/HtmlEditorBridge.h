#pragma once

#include <QObject>

// The object the design view's script reaches through the web channel. It lives in the script's own
// JavaScript world, so the page's content never sees it. It only carries notices; everything that reads
// or changes the document is a function of the script called from the control.
class HtmlEditorBridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    void changed(int sequence) { Q_EMIT documentChanged(sequence); }
    void displayChanged() { Q_EMIT displayChangeRequested(); }
    void beforePaste() { Q_EMIT beforePasteRequested(); }
    void paste() { Q_EMIT pasteRequested(); }

Q_SIGNALS:
    void documentChanged(int sequence);
    void displayChangeRequested();
    void beforePasteRequested();
    void pasteRequested();
};
