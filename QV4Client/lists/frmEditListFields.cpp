/*
 * Passes the owner to QDialog, which makes it the dialog's parent.
 */
#include "lists/frmEditListFields.h"

TfrmEditListFields::TfrmEditListFields(QWidget *owner) : QDialog(owner) {}
