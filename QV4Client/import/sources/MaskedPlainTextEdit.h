#pragma once

#include <QPlainTextEdit>

// A multi-line box for a secret that is pasted rather than read back (a private key): while masked
// every character shows as a bullet and nothing can be copied out; the text itself is kept as typed.
class MaskedPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MaskedPlainTextEdit(QWidget *parent = nullptr);

    bool isMasked() const { return m_masked; }
    void setMasked(bool masked);

    // What the box shows: the text itself, or its bullets while masked.
    QString displayText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    bool m_masked = true;
};
