/*
 * A dialog that adds a list ID, 0 until set, and a list name.
 */
#pragma once

#include <QDialog>
#include <QString>

class TfrmEditListFields : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditListFields(QWidget *owner = nullptr);
    int ListID = 0;
    QString ListName;
};
