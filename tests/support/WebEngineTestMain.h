#pragma once

#include "content/design/HtmlEditScheme.h"

#include <QApplication>
#include <QTest>

#include <unistd.h>

// The web engine as the tests run it: its sandbox off when run as root (it refuses to start there),
// and software drawing unless the caller chose flags.
inline void setUpWebEngineForTests()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

// The main() of a test that opens web engine views, with the design view's scheme registered before
// the application object exists.
#define QV_WEBENGINE_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        setUpWebEngineForTests();                                                                            \
        registerHtmlEditScheme();                                                                            \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
