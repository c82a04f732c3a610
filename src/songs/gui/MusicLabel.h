#pragma once
// A text label that shows a chord name with music signs: "<" as a flat "b", "=" as a drawn
// natural sign, "M" as "maj", and digits, "+" and "-" in a smaller font standing at the top:
// a font whose cell (ascent + descent) is 0.75 of the label font's pixel height, as a canvas
// font of that positive height.
// A caption beginning with "$$C=" (any case) shows the rest unchanged.
#include "songs/ChordListClasses.h"

#include <QLabel>

class QPainter;

namespace tunelog {

class TMusicLabel : public QLabel, public IChordLabel {
    Q_OBJECT
public:
    // Edges like a Windows rectangle: Right and Bottom lie just outside the area.
    struct TextRect {
        int Left = 0;
        int Top = 0;
        int Right = 0;
        int Bottom = 0;
    };

    explicit TMusicLabel(QWidget* owner = nullptr);

    // Draws the caption at r's left and top edge with `painter` (nothing is drawn when
    // `measureOnly` is set; the painter may then be null) and returns r with Right set to the
    // pen position after the last piece and Bottom to the text height of "X".
    TextRect DoDrawText(QPainter* painter, TextRect r, bool measureOnly) const;

    // The font height in pixels that the small figures and the natural sign are scaled from.
    int FontPixelHeight() const;
    // Width of the drawn natural sign for the current font.
    int NaturalSignWidth() const;

    quint32 FontColor() const override { return m_color; }
    void SetFontColor(quint32 color) override;
    bool FontBold() const override;
    void SetFontBold(bool bold) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_color = 0x000000;
};

} // namespace tunelog
