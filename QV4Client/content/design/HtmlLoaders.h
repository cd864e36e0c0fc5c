#pragma once

#include <QByteArray>
#include <QString>

class QWebEngineView;

// Shows generated HTML in a browser view without a file, and returns once the page has loaded; events
// are processed meanwhile. The bytes carry their character set: UTF-16LE or UTF-8 with a byte-order
// mark, or Windows-1252 for 8-bit HTML.
void LoadHtmlWide(QWebEngineView *browser, const QString &html);
void LoadHtmlUtf8(QWebEngineView *browser, const QString &html);
void LoadHtmlAnsi(QWebEngineView *browser, const QByteArray &html);
