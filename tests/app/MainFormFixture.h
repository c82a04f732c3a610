#pragma once
// The fixture of the main window's command tests: a fresh program settings object with no
// hidden columns, the English interface, a temporary song folder, and every error message
// caught instead of shown; the queue of messages to the product is freed after each test.
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace tunelog::test {

// A schedule file's text form (as the product writes it) naming `fileNames` in this order.
inline QByteArray scheduleText(const QStringList& fileNames)
{
    QByteArray text = "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <";
    for (qsizetype i = 0; i < fileNames.size(); ++i)
        text += QByteArray(i ? "\r\n    end" : "") + "\r\n    item\r\n      FileName = '" + fileNames[i].toUtf8()
                + "'\r\n      Props = []";
    text += "\r\n    end>\r\nend\r\n";
    return text;
}

class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete IniPXT;
        IniPXT = new TIniPXT;
        IniPXT->SetHiddenColumns({});
        IniData().Language = QStringLiteral("English");
        ASSERT_TRUE(songs.isValid());
        previousPresenter = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
    }
    void TearDown() override
    {
        // Songs a test left on their way to the product do not reach the next test's.
        FinalizeProductMessageQueue();
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }

    // A song file with a title below the song folder (or below `root`); its path.
    QString writeSong(const QString& name, const QString& title, const QString& root = {})
    {
        const QString path = (root.isEmpty() ? songs.path() : root) + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(writeFile(path, "#Title=" + title.toUtf8() + "\r\n---\r\nLine one\r\n"));
        return path;
    }

    // The grid row showing `title`, or -1.
    static int rowOfTitle(TTunelogForm& form, const QString& title)
    {
        const QAbstractItemModel* m = form.Grid()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->index(row, form.GridColumn(colTitle)).data().toString() == title)
                return row;
        return -1;
    }

    // The titles the grid shows, top to bottom.
    static QStringList gridTitles(TTunelogForm& form)
    {
        QStringList titles;
        const QAbstractItemModel* m = form.Grid()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            titles << m->index(row, form.GridColumn(colTitle)).data().toString();
        return titles;
    }

    // The product's auto-saved schedule; written naming `fileNames` (or as `text`).
    static QString scheduleFile() { return GetProductDataFolder() + QStringLiteral("Autosave.col"); }
    static void writeSchedule(const QStringList& fileNames) { writeSchedule(scheduleText(fileNames)); }
    static void writeSchedule(const QByteArray& text)
    {
        QDir().mkpath(GetProductDataFolder());
        ASSERT_TRUE(writeFile(scheduleFile(), text));
    }

    // Shows the form on the song folder and waits until its first scan shows `count` songs.
    void showForm(TTunelogForm& form, int count, const QString& songDir = {})
    {
        form.SetSongDir(songDir.isEmpty() ? songs.path() + QLatin1Char('/') : songDir);
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("%1 Songs").arg(count); }, 20000))
            << form.StatusText().toStdString();
    }

    // Answers the next message box that opens modally with `button` and returns its text
    // through `text` (empty when none opened within the wait). The watch ends with the answer,
    // after the wait or when the returned timer is deleted, whichever comes first.
    static QPointer<QTimer> answerNextMessageBox(QMessageBox::StandardButton button, QString* text)
    {
        return answerNextMessageBox(
            [button](QMessageBox& box) {
                if (QAbstractButton* b = box.button(button))
                    QTest::mouseClick(b, Qt::LeftButton);
            },
            text);
    }
    // The same with the answer given by `answer` (a click on a button of its own, a key).
    static QPointer<QTimer> answerNextMessageBox(std::function<void(QMessageBox&)> answer, QString* text)
    {
        text->clear();
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer), text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            *text = box->text();
            poll->deleteLater();
            poll->stop();
            answer(*box);
        });
        QTimer::singleShot(10000, poll, &QObject::deleteLater);
        poll->start();
        return poll;
    }

    QTemporaryDir songs;
    QStringList errors;
    ErrorPresenter previousPresenter;
};

} // namespace tunelog::test
