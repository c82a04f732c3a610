#pragma once
// The light-grey button strip at the bottom of a dialog (a container for its buttons) and
// the program's extra screen cursor.
#include <QCursor>
#include <QWidget>

namespace tunelog {

// A strip 41 pixels high at 96 DPI (Round(41 × ScaleBy) whatever a layout asks), with a
// one-pixel separator line on top: $F0F0F0 with a $DFDFDF line, or $383838 with a $494949
// line when the style paints client areas black.
class TRXVistaDialogBottomPanelEx : public QWidget {
    Q_OBJECT
public:
    explicit TRXVistaDialogBottomPanelEx(QWidget* parent = nullptr);

    // The widget's logical DPI / 96 at creation.
    float ScaleBy() const { return FScaleBy; }
    void SetScaleBy(float value);
    void ChangeScale(qint32 M, qint32 D);

    static constexpr quint32 LightFill = 0xF0F0F0;
    static constexpr quint32 LightLine = 0xDFDFDF; // $F0F0F0 16 steps darker on the HLS scale
    static constexpr quint32 DarkFill = 0x383838;
    static constexpr quint32 DarkLine = 0x494949;  // $383838 16 steps lighter

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyHeight();
    float FScaleBy = 1.0f;
};

// Screen cursor numbers of the program; crHandPan is an open hand with its hot spot at (7, 1).
inline constexpr int crHandPan = 101;
// The cursor registered under `id`; the arrow for numbers nobody registered.
QCursor ScreenCursor(int id);

} // namespace tunelog
