#pragma once
// The schedule list control: a schedule (TAblaufPlan) shown as a vertical stack of equally
// tall buttons, one per item, with a vertical scroll bar when they do not fit and one empty
// row after the last item to drop behind it. The control paints its buttons itself, keeps a
// current item and (with AllowMultiSelect) a multiple selection, reorders items by dragging
// them, copies them with Ctrl held or from another schedule list, and inserts files dropped
// from other programs. It raises events for its owner and never opens a file itself.
//
// Geometry: every button is CalcButtonHeight() = ButtonHeight x Scale pixels tall and spans
// the client area (the viewport); Scale is explicit (pixels per inch / 96, ScaleForPPI).
// Drags between lists carry the private MIME type kScheduleItemsMimeType (this process, the
// source list and the dragged items' IDs); a list accepts only a payload naming a list of
// this process. Dropped files come as text/uri-list (local files only).
//
// Every change of the items marks the schedule Modified and (outside loads) raises
// OnAutoSaveNeeded; captions are never format strings: "%s" is replaced by CaptionFmtValue
// as it stands. Events are plain callbacks, called on the user-interface thread; a callback
// must not free the control.
#include "songs/AblaufPlan.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>

class QDrag;
class QMimeData;
class QPainter;
class QTimer;

namespace tunelog {

// Button state flags handed to DrawButton.
inline constexpr int kBtnCurrent = 1;
inline constexpr int kBtnHot = 2;
inline constexpr int kBtnFocused = 4; // not drawn
inline constexpr int kBtnPressed = 8;
inline constexpr int kBtnDragImage = 16;
inline constexpr int kBtnInsertAbove = 32;
inline constexpr int kBtnInsertBelow = 64;

// The MIME type of items dragged out of a schedule list.
inline constexpr char kScheduleItemsMimeType[] = "application/x-tunelog-schedule-items";

// A $BBGGRR colour as painted by the control: system colours follow the desktop's `palette`
// (clBtnFace its button colour, clWindow its base colour, ...), so the list matches the
// theme; clNone and clDefault give the palette's window text colour.
QRgb PaletteColor(quint32 color, const QPalette& palette);
// The colour with its lightness changed by `luminance` on the 0..240 hue-lightness-
// saturation scale (negative darkens), clamped to that scale.
QRgb GetShadowColor(QRgb color, int luminance);
// Lightness of a colour on the 0..240 scale.
int ColorLightness(QRgb color);
// The loop-marker artwork: "AblaufplanLoopBegin16", "AblaufplanLoopEnd16" and the same with
// 32; a null image for any other name.
QImage LoopMarkerImage(const QString& name);
// "%s" in the caption replaced by `fmtValue` when that is not empty; nothing else changes.
QString FormatCaption(const QString& caption, const QString& fmtValue);

// Item icons of a schedule list: equally sized images; Changed repaints the lists using it.
class TAblaufPlanImageList : public QObject {
    Q_OBJECT
public:
    TAblaufPlanImageList(int width, int height, QObject* parent = nullptr);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }
    // Scaled to the list's size; returns the new image's index.
    int Add(const QImage& image);
    void Clear();
    void Draw(QPainter& painter, int x, int y, int index) const;

signals:
    void Changed();

private:
    int FWidth;
    int FHeight;
    QList<QImage> FImages;
};

// What a drag of schedule items carries: the process, the source list, the dragged item and
// (when more than one item was Selected) the IDs of every current or Selected item in list
// order.
struct TScheduleDragPayload {
    qint64 ProcessId = 0;
    quint64 ListId = 0;
    qint32 DragItemId = -1;
    QList<qint32> ItemIds;

    QByteArray Encode() const;
    // Nothing for data that is not such a payload (any bytes may come from another program).
    static std::optional<TScheduleDragPayload> Decode(const QByteArray& bytes);
};

class TAblaufPlanControl : public QAbstractScrollArea, public TAblaufPlan {
    Q_OBJECT
public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    enum TBorderStyle { bsNone, bsSingle };
    enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

    explicit TAblaufPlanControl(QWidget* parent = nullptr);
    ~TAblaufPlanControl() override;

    // --- properties ---
    // Background of the area without buttons (clWindow).
    quint32 Color() const { return FColor; }
    void SetColor(quint32 value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    qint32 ItemIndex() const override { return FItemIndex; }
    // Clears the Selected marks (AllowMultiSelect, outside removals), repaints the old and
    // the new current button and scrolls the new one into view.
    void SetItemIndex(qint32 value);
    void SetButtonHeight(qint32 value) override;
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);
    TAblaufPlanImageList* Images() const { return FImages; }
    // The list is not owned; the control repaints when it changes and forgets it when freed.
    void SetImages(TAblaufPlanImageList* value);
    // Copies the given items.
    void SetItems(const TAblaufPlanItems& value);
    bool AllowMultiSelect() const { return FAllowMultiSelect; }
    // False clears every Selected mark.
    void SetAllowMultiSelect(bool value);
    bool AutoScrolling() const { return false; }
    qint32 AutoScrollDelay() const { return FAutoScrollDelay; }
    void SetAutoScrollDelay(qint32 value) { FAutoScrollDelay = value; }
    qint32 AutoScrollInterval() const { return FAutoScrollInterval; }
    void SetAutoScrollInterval(qint32 value) { FAutoScrollInterval = value; }
    // Face of buttons whose BGColor is clDefault (clBtnFace); setting it does not repaint.
    quint32 DefaultBtnColor() const { return FDefaultBtnColor; }
    void SetDefaultBtnColor(quint32 value) { FDefaultBtnColor = value; }

    // --- state ---
    double Scale() const { return FScale; }
    qint32 FirstVisible() const { return FHiddenItems; }
    qint32 PageAmount() const { return FPageAmount; }
    qint32 ScrollBarMax() const { return FScrollBarMax; }
    // The scroll range's upper end (item count, for the empty row); 0 without scroll bar.
    qint32 ScrollRangeMax() const { return FScrollRangeMax; }
    bool ScrollBarShown() const { return FScrollBarShown; }
    qint32 HotIndex() const { return FHotIndex; }
    qint32 DownIndex() const { return FDownIndex; }
    qint32 DragIndex() const { return FDragIndex; }
    qint32 InsertTop() const { return FInsertTop; }
    qint32 InsertBottom() const { return FInsertBottom; }
    // The insertion position of a drag of files from outside; -2 when none is over the list.
    qint32 DropPosition() const { return FDropPosition; }

    // --- geometry and scrolling ---
    qint32 CalcButtonHeight() const;
    qint32 ButtonsPerView() const;
    // Left 0, Top (index - first visible) x button height, client width wide.
    QRect GetButtonRect(qint32 index) const;
    // The item whose button wholly lies under the client point, else -1.
    qint32 ItemAtPos(int x, int y) const;
    void ScrollIntoView(qint32 index);
    void MouseScrollDown();
    void MouseScrollUp();
    void Scroll(TScrollCode code, qint32 position = 0);
    void UpdateIcons();
    void ScaleForPPI(int newPPI);
    void ChangeScale(int m, int d);

    // --- painting ---
    // Paints the whole client area.
    void Paint(QPainter& canvas);
    virtual void DrawButton(qint32 index, QPainter& canvas, int state, QRect rect);

    // --- selection and list operations ---
    qint32 SelCount() const;
    void DeselectAll();
    void ClearSelection();
    // Appends an item (moved to `index` unless that is -1) and returns its final index.
    qint32 Add(const QString& caption, const QString& fileName, quint32 color, qint32 index);
    // Frees every current or Selected item.
    void RemoveSelected();
    // By caption; the same item stays current.
    void Sort();
    bool ItemIdxInLoop(qint32 idx) const;
    // The insertion position (0 .. item count) for a client point, -1 for none.
    qint32 TargetIndexAt(int x, int y) const;
    void SetInsertionPoints(qint32 insertionIndex);
    void RemoveInsertionPoints();
    // Inserts the files at `index` (-1: at the end) in sorted order, through Add and
    // OnBeforeInsertFile.
    void InsertFiles(QStringList fileNames, qint32 index);

    // --- events ---
    std::function<void(TAblaufPlanControl& sender, QString& caption, QString& fileName, quint32& color)>
        OnBeforeInsertFile;
    std::function<void(TAblaufPlanControl& sender)> OnClick;
    std::function<void(TAblaufPlanControl& sender, qint32 index, TAblaufPlanItem* item)> OnButtonClicked;
    std::function<void(TAblaufPlanControl& sender, qint32 index, TAblaufPlanItem* item, Qt::MouseButton button,
                       Qt::KeyboardModifiers shift, int x, int y)>
        OnButtonMouseDown;
    std::function<void(TAblaufPlanControl& sender, qint32 index, TAblaufPlanItem* item, QPoint mousePos,
                       bool& handled)>
        OnContextPopup;
    std::function<void(TAblaufPlanControl& sender)> OnAutoSaveNeeded;
    std::function<void(TAblaufPlanControl& sender, qint32 index)> OnHotButton;
    std::function<void(TAblaufPlanControl& sender, qint32 oldIndex, qint32 newIndex)> OnReorderButton;
    std::function<void(TAblaufPlanControl& sender)> OnMouseLeave;

    // Runs a drag started by the control; the default runs the window system's drag loop.
    // Tests deliver the drag events themselves.
    void SetDragRunner(std::function<void(QDrag& drag)> runner) { FDragRunner = std::move(runner); }
    // The monotonic clock (milliseconds) of edge scrolling; tests inject their own.
    void SetClock(std::function<qint64()> clock);
    // Edge scrolling (its timer's handler): scrolls the lines that are due by the clock and
    // starts the timer for the next one.
    void EdgeScrollTick();
    QTimer* EdgeScrollTimer() const { return FEdgeTimer; }

protected:
    virtual void DoButtonClicked(qint32 index);
    virtual void DoHotButton();
    virtual void DoMouseLeave();

    void ItemsChanged(TAblaufPlanItem* itemOrNullForAll) override;
    void ItemRemoving(TAblaufPlanItem& item) override;
    void ItemsClearing() override;
    void ScrollItemIntoView(qint32 index) override { ScrollIntoView(index); }

    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class DragKind { None, Items, Files };

    void UpdateLayout();
    void UpdateButton(qint32 index);
    void SetHotIndex(qint32 index);
    void LoadLoopImages();
    QColor ToQColor(quint32 color) const;
    bool ValidIndex(qint32 index) const { return index >= 0 && index < Items().Count(); }

    void StartItemDrag();
    TAblaufPlanControl* DragSource(const QMimeData* data, TScheduleDragPayload* payload) const;
    bool ItemDragOver(TAblaufPlanControl& source, QPoint pos, Qt::KeyboardModifiers modifiers);
    void ItemDragDrop(TAblaufPlanControl& source, const TScheduleDragPayload& payload, QPoint pos);
    void FileDragOver(QDragMoveEvent* event);
    void FileDrop(QDropEvent* event);
    Qt::DropAction FileDropAction(Qt::DropActions offered) const;
    void EndFileDrag();

    int EdgeScrollDirection(QPoint pos) const;
    void StopEdgeScroll();
    qint32 CurrentItemId() const;
    void RestoreCurrentItem(qint32 id);
    void MoveItem(qint32 from, qint32 to);
    void MoveSelection(qint32 target);

    quint64 FListId;
    quint32 FColor;
    TAlignment FAlignment = taCenter;
    TBorderStyle FBorderStyle = bsSingle;
    QPointer<TAblaufPlanImageList> FImages;
    bool FAllowMultiSelect = false;
    qint32 FAutoScrollDelay = 1000;
    qint32 FAutoScrollInterval = -1;
    quint32 FDefaultBtnColor;

    double FScale = 1.0;
    QImage FLoopBegin;
    QImage FLoopEnd;
    qint32 FHiddenItems = 0;
    qint32 FPageAmount = 0;
    qint32 FScrollBarMax = 0;
    qint32 FScrollRangeMax = 0;
    bool FScrollBarShown = false;
    bool FInLayout = false;
    int FWheelDelta = 0;

    qint32 FItemIndex = -1;
    qint32 FHotIndex = -1;
    qint32 FDownIndex = -1;
    qint32 FDragIndex = -1;
    qint32 FInsertTop = -1;
    qint32 FInsertBottom = -1;
    qint32 FDropPosition = -2;
    QPoint FDragStart;
    bool FDragStarted = false;
    bool FCopyDrag = false;
    bool FMouseInControl = false;
    bool FReordering = false;
    bool FRemoving = false;
    DragKind FDragKind = DragKind::None;

    std::function<void(QDrag& drag)> FDragRunner;
    std::function<qint64()> FClock;
    QTimer* FEdgeTimer = nullptr;
    QPoint FEdgePos;
    qint64 FEdgeLast = 0;     // the clock at the last step (0 before the first)
    bool FEdgeWaiting = false; // a line is due at FEdgeDue
    qint64 FEdgeDue = 0;
};

} // namespace tunelog
