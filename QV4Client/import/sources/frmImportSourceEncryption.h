#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TfrmImportSourceEncryption;
}

class QAction;
class QCheckBox;
class QLineEdit;
class MaskedPlainTextEdit;
class QPlainTextEdit;
class TXPButton;

// The texts shown in place of keys the console does not display, by setup; empty where the box shows
// the key itself. They are hints in empty boxes, never box contents, so that they cannot be saved as a
// key or pass phrase.
struct EncryptionPlaceholders
{
    QString privateKey;
    QString publicKey;
    QString passPhrase;
};
EncryptionPlaceholders encryptionPlaceholders(QVWebServices::QVEncryptionSetup setup);

// What Done makes of the boxes.
struct EncryptionDoneResult
{
    enum class Outcome
    {
        Ok,
        Cancel,      // nothing was changed
        MissingKeys, // the message, and the dialog stays open
    };
    Outcome outcome = Outcome::Cancel;
    QVWebServices::QVEncryptionSetup setup = QVWebServices::QVEncryptionSetup::QVES_NA;
    QString publicKey;
    QString privateKey;
    QString passPhrase;
};
// An empty private key or pass phrase box of a source whose keys the server holds means "unchanged".
EncryptionDoneResult encryptionDone(QVWebServices::QVEncryptionSetup initialSetup, bool autoGenerate,
                                    const QString &publicKey, const QString &privateKey,
                                    const QString &passPhrase);

// The encryption keys of an import source. Init fills the boxes; on Ok (1) Setup, PublicKey, PrivateKey
// and PassPhrase hold what the source is to be saved with. The pass phrase and the private key are
// masked until the user asks to see them; the boxes
// are emptied as the dialog closes and the fields wiped when it is freed.
class TfrmImportSourceEncryption : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmImportSourceEncryption(QWidget *owner = nullptr);
    ~TfrmImportSourceEncryption() override;

    QString PublicKey;
    QString PrivateKey;
    QString PassPhrase;
    QVWebServices::QVEncryptionSetup Setup = QVWebServices::QVEncryptionSetup::QVES_NA;

    void Init(QVWebServices::QVEncryptionSetup setup, const QString &publicKey, const QString &privateKey,
              const QString &passPhrase);

    QLineEdit *txtPassphrase() const;
    MaskedPlainTextEdit *txtPrivateKey() const;
    QPlainTextEdit *txtPublicKey() const;
    QCheckBox *chkAuto() const;
    // Shows the private key's characters; masked otherwise.
    QCheckBox *chkShowPrivateKey() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;
    // The toggle in the pass phrase box that shows the typed text.
    QAction *actRevealPassphrase() const { return m_reveal; }

    void setVisible(bool visible) override;
    void done(int result) override;

public Q_SLOTS:
    void chkAutoClick();
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void FormShow();
    void applyPlaceholders();
    void wipeFields();

    std::unique_ptr<Ui::TfrmImportSourceEncryption> ui;
    QAction *m_reveal = nullptr;
    QVWebServices::QVEncryptionSetup m_initialSetup = QVWebServices::QVEncryptionSetup::QVES_NA;
};
