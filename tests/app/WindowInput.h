#pragma once
// Input as a user's arrives: every event goes to the window that shows the widget, and Qt
// finds the widget under the pointer, the open popup, the focus and the drop target itself,
// as it does for input from the window system.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace tunelog::test {

// `pos` (in `w`'s coordinates; its centre when null) in the coordinates of the window that shows `w`.
inline QPoint windowPoint(QWidget* w, QPoint pos = {})
{
    if (pos.isNull())
        pos = w->rect().center();
    return w->mapTo(w->window(), pos);
}

inline QWindow* windowOf(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    EXPECT_NE(window, nullptr) << "the widget is not on the screen";
    return window;
}

inline void pressAt(QWidget* w, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(windowOf(w), button, modifiers, windowPoint(w, pos));
}

inline void releaseAt(QWidget* w, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseRelease(windowOf(w), button, modifiers, windowPoint(w, pos));
}

inline void clickAt(QWidget* w, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(windowOf(w), button, modifiers, windowPoint(w, pos));
}

// A drag from another program across one window, delivered as Qt's window system layer
// delivers it: the window gets an enter the first time the pointer is over it and a move at
// every position (the move comes accepted with the last effect accepted); the drop comes
// only where the last move was accepted, else the drag leaves.
class WindowDrag {
public:
    WindowDrag(QWidget* window, const QMimeData* data, Qt::DropActions possible)
        : m_window(windowOf(window)), m_data(data), m_possible(possible)
    {
    }
    ~WindowDrag()
    {
        if (m_entered)
            leave();
    }
    WindowDrag(const WindowDrag&) = delete;
    WindowDrag& operator=(const WindowDrag&) = delete;

    // The pointer over `pos` of `w` with `modifiers` held: the effect the window answers
    // (IgnoreAction when it takes no drop there).
    Qt::DropAction moveTo(QWidget* w, QPoint pos, Qt::KeyboardModifiers modifiers = {})
    {
        const QPoint at = windowPoint(w, pos);
        QDragMoveEvent move(at, m_possible, m_data, Qt::LeftButton, modifiers);
        if (!m_entered) {
            m_entered = true;
            m_last = Qt::IgnoreAction;
            QDragEnterEvent enter(at, m_possible, m_data, Qt::LeftButton, modifiers);
            QCoreApplication::sendEvent(m_window, &enter);
            if (enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction)
                m_last = enter.dropAction();
        }
        if (m_last != Qt::IgnoreAction && (m_possible & m_last)) {
            move.setDropAction(m_last);
            move.accept();
        }
        QCoreApplication::sendEvent(m_window, &move);
        m_last = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        return m_last;
    }

    // The button released over `pos` of `w`: the effect the window performed.
    Qt::DropAction dropAt(QWidget* w, QPoint pos, Qt::KeyboardModifiers modifiers = {})
    {
        if (moveTo(w, pos, modifiers) == Qt::IgnoreAction) {
            leave();
            return Qt::IgnoreAction;
        }
        m_entered = false;
        QDropEvent drop(QPointF(windowPoint(w, pos)), m_possible, m_data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(m_window, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    void leave()
    {
        m_entered = false;
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_window, &leave);
    }

private:
    QWindow* m_window;
    const QMimeData* m_data;
    Qt::DropActions m_possible;
    bool m_entered = false;
    Qt::DropAction m_last = Qt::IgnoreAction;
};

} // namespace tunelog::test
