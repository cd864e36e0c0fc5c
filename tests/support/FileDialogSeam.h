#pragma once

#include "foundation/ModalSeam.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

// What the file dialog offered when it came up.
struct FileDialogSeen
{
    QString proposedName; // the file name it proposed, without the folder
    QStringList nameFilters;
    QString selectedNameFilter;
};

namespace filedialogseam {

inline void note(const QFileDialog *dialog, FileDialogSeen *seen)
{
    if (!seen)
        return;
    seen->proposedName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    seen->nameFilters = dialog->nameFilters();
    seen->selectedNameFilter = dialog->selectedNameFilter();
}

// The shown dialog as a file dialog; anything else fails the test and is closed, so that the
// answer meant for a file dialog is never spent on another window.
inline QFileDialog *expectFileDialog(QDialog *dialog)
{
    auto *files = qobject_cast<QFileDialog *>(dialog);
    if (!files) {
        const QByteArray message = QByteArrayLiteral("A file dialog was expected, not ") +
                                   dialog->metaObject()->className() + " \"" +
                                   dialog->windowTitle().toUtf8() + '"';
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        dialog->reject();
    }
    return files;
}

} // namespace filedialogseam

// Answers the next modal dialog, a file dialog, with the file as if typed and accepted.
inline void answerFileDialog(const QString &file, FileDialogSeen *seen = nullptr)
{
    ModalSeam::queueAction([file, seen](QDialog *dialog) {
        QFileDialog *files = filedialogseam::expectFileDialog(dialog);
        if (!files)
            return;
        filedialogseam::note(files, seen);
        files->selectFile(file);
        dialog->accept(); // virtual: QFileDialog::accept, which takes the chosen name
    });
}

// Cancels the next modal dialog, a file dialog.
inline void cancelFileDialog(FileDialogSeen *seen = nullptr)
{
    ModalSeam::queueAction([seen](QDialog *dialog) {
        QFileDialog *files = filedialogseam::expectFileDialog(dialog);
        if (!files)
            return;
        filedialogseam::note(files, seen);
        dialog->reject();
    });
}
