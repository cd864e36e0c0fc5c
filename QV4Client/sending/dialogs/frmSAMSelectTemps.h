#pragma once

#include <QDialog>
#include <QString>

// "Select Content": at most one HTML and one text content item of the creative, or proof mode. The
// choice goes to the session (SelectedHTMLTemplate, SelectedTextTemplate, TemplateValue); page 2 reads
// the proof-mode box and writes templatesText() into its content box.
class TfrmSAMSelectTemps : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSAMSelectTemps(QWidget *owner, bool proofMode);
    ~TfrmSAMSelectTemps() override;

    bool proofModeChecked() const;
    // The names Done chose, as page 2 shows them.
    QString templatesText() const;
};
