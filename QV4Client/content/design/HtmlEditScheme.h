#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QWebEngineProfile;

// The design view's documents come through a scheme of our own, so that content of any size loads (the
// engine's setHtml stops at 2 MB). The view runs none of a document's scripts; the policy served with it
// only adds to that.

// Registers the scheme with the engine. It must run before the application object exists: main() and
// the tests call it first thing.
void registerHtmlEditScheme();

// The profile of the design views: off the record, with the scheme's handler installed.
QWebEngineProfile *htmlEditProfile();

namespace HtmlEditScheme {

inline constexpr char Scheme[] = "qvedit";

// Stores a document under a new address and returns it; the old address of the same owner goes.
QUrl publish(const QString &html, const QUrl &previous = {});
void withdraw(const QUrl &address);

// The bytes served for a document: UTF-8, with the policy and the character set placed first.
QByteArray servedBytes(const QString &html);

// For tests of the time-out: while stalled, requests get no answer until released.
void setStalled(bool stalled);

} // namespace HtmlEditScheme
