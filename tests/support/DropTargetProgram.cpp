// Another program's window that takes drops, for the tests of drags that leave the program:
//
//     tunelog_test_drop_target <report> <x> <y> <width> <height>
//
// shows a window at that place of the screen and writes "<report>.ready" once it is mapped.
// A drop on it is accepted with the effect the source proposes, and the data is asked for as
// any program asks for it; the report then holds, as JSON, every format offered with the size
// of the data received for it ("formats") and the URLs of text/uri-list ("urls"). The program
// ends after the first drop, or after two minutes without one.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString report) : m_report(std::move(report)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        const QMimeData* data = event->mimeData();
        QJsonObject formats;
        for (const QString& format : data->formats())
            formats.insert(format, data->data(format).size());
        QJsonArray urls;
        for (const QUrl& url : data->urls())
            urls.append(url.toString());
        event->acceptProposedAction();
        const QJsonObject report{{QStringLiteral("formats"), formats}, {QStringLiteral("urls"), urls}};
        writeWhole(m_report, QJsonDocument(report).toJson());
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
    }

private:
    QString m_report;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6)
        return 2;
    DropTarget window(args.at(1));
    window.setWindowTitle(QStringLiteral("Drop target"));
    window.setGeometry(args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt());
    window.show();
    // Ready once the window is on the screen.
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &window, [&] {
        if (window.windowHandle() && window.windowHandle()->isExposed()) {
            ready.stop();
            writeWhole(args.at(1) + QStringLiteral(".ready"), "ready\n");
        }
    });
    ready.start(50);
    QTimer::singleShot(120000, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}
