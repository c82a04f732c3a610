// Program entry: hands the command line to the start-up sequence.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Tunelog V6.00"));
    w.show();
    return app.exec();
}
