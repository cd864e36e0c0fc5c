#pragma once

#include "server/WsFixture.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "support/AppFailures.h"

#include <QStringList>

#include <exception>

// A logged-in session against the test server, failures that reach the application's handler
// recorded, and the modal seam cleared before and after.
struct ListsSessionFixture : WsFixture
{
    QStringList failures;

    ListsSessionFixture()
    {
        ModalSeam::reset();
        collectAppFailures(failures);
    }
    ~ListsSessionFixture()
    {
        setAppExceptionHandler({});
        ModalSeam::reset();
    }

    // Whether every dialog that came up found its answer.
    static bool allAnswered()
    {
        for (const auto &shown : ModalSeam::shownDialogs()) {
            if (shown.unanswered)
                return false;
        }
        return true;
    }

    // The texts of the dialogs that came up, in order.
    static QStringList shownTexts()
    {
        QStringList texts;
        for (const auto &shown : ModalSeam::shownDialogs())
            texts.append(shown.text);
        return texts;
    }
};
