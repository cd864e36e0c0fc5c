#pragma once

#include <QPixmap>
#include <QPushButton>

// The skinned push button: painted from four images of the skin folder (normal, mouse over, pressed,
// disabled), the middle stretched and the 8-pixel edges kept. Like the label it stands for, it takes
// no keyboard focus and is never a default button. Without the normal image it looks like an ordinary
// push button.
class TXPButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Face
    {
        Normal,
        MouseOver,
        Pressed,
        Disabled
    };

    explicit TXPButton(QWidget *parent = nullptr);
    explicit TXPButton(const QString &caption, QWidget *parent = nullptr);

    bool MouseOver() const { return m_mouseOver; }
    bool Pressed() const { return m_pressed; }
    bool HasSkin() const { return !m_normal.isNull(); }

    // The face that the next paint uses.
    Face CurrentFace() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void loadSkin();
    const QPixmap &facePixmap(Face face) const;
    void fitHeight();

    QPixmap m_normal;
    QPixmap m_over;
    QPixmap m_down;
    QPixmap m_disabled;
    bool m_mouseOver = false;
    bool m_pressed = false;
};
