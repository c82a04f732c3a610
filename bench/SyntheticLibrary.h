/*
 * Writes a folder tree of made-up song files to disk, so that benchmarks can scan, sort and filter
 * realistic data. The constructor does all the work, drawing every varying value from one random
 * generator seeded with the song count. Afterwards the object only reports the count and the root
 * folder. get() builds a library on the first request for a size and hands out that same object
 * later, so changes one benchmark makes to the files are seen by the next.
 */
#pragma once
// A synthetic song library for benchmarks: `count` ".sng" files in folders of 100, with
// varied titles (some with umlauts and mixed case), authors from a pool of 300, keys,
// church song numbers with and without letters, and a few header fields more. The same
// count always gives the same library.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <iterator>
#include <map>
#include <memory>

namespace tunelog::bench {

// Owns its files: they are deleted together with the object, so root() must not be used after
// that. A caller that wants to keep the songs has to move the folder away first.
class SyntheticLibrary {
public:
    // perFolder must be above zero, because the loop divides by it. With a count of 0 the loop
    // never runs and the song folder is not created.
    explicit SyntheticLibrary(int count, int perFolder = 100)
        : m_count(count)
    {
        m_root = m_dir.path() + QStringLiteral("/Songs/");
        // The count is part of the seed, so a small library is not the beginning of a larger one.
        // Adding, dropping or reordering a draw below changes the songs that follow.
        QRandomGenerator rng(20240611u + quint32(count));
        static const char* const kWords[] = {
            "Herr", "Gott", "Licht", "grace", "Glory", "König", "Frieden", "Heart", "Jesus", "Lamb",
            "Morgen", "Nacht", "River", "Stern", "Ewigkeit", "Freude", "Love", "Mighty", "Holy", "Lob",
            "Zion", "Äcker", "Über", "Öl", "wonderful", "Name", "Kreuz", "Hope", "Seele", "Song",
        };
        static const char* const kKeys[] = {"C", "D", "E", "F", "G", "A", "B", "Bb", "Eb", "F#m", "Am", "Em"};
        static const char* const kFirst[] = {"Anna", "Paul", "Martin", "Fanny", "John", "Maria", "Isaac",
                                             "Johann", "Lena", "Samuel", "Grace", "Peter", "Ruth", "David", "Jonas"};
        static const char* const kLast[] = {"Smith", "Müller", "Newton", "Crosby", "Watts", "Gerhardt", "Schmidt",
                                            "Wesley", "Bliss", "Franz", "Neander", "Rinkart", "Luther", "Keller",
                                            "Baker", "Fischer", "Hughes", "Weber", "Young", "Zimmermann"};
        const int nWords = int(std::size(kWords));
        QString folder;
        for (int i = 0; i < count; ++i) {
            if (i % perFolder == 0) {
                // Twenty parts make a collection, and part numbers run on across collections: with
                // 100 per folder, song 2100 goes to "Collection 1/Part 21/".
                folder = m_root + QStringLiteral("Collection %1/Part %2/").arg(i / (perFolder * 20)).arg(i / perFolder);
                QDir().mkpath(folder);
            }
            QString title;
            const int words = 2 + int(rng.bounded(4));
            for (int w = 0; w < words; ++w) {
                if (w)
                    title += QLatin1Char(' ');
                title += QString::fromUtf8(kWords[rng.bounded(nWords)]);
            }
            // The running number keeps titles unique even when the same words are drawn twice.
            title += QStringLiteral(" %1").arg(i);
            // 15 first names, 20 last names and a number from 0 to 14 allow 4,500 different
            // authors.
            const QString author = QStringLiteral("%1 %2 %3")
                                       .arg(QLatin1String(kFirst[rng.bounded(int(std::size(kFirst)))]),
                                            QString::fromUtf8(kLast[rng.bounded(int(std::size(kLast)))]))
                                       .arg(rng.bounded(15));
            // About one number in five gets a letter from a to c, such as "1234b", so sorting
            // meets mixed values.
            QString churchId = QString::number(rng.bounded(2000));
            if (rng.bounded(5) == 0)
                churchId += QLatin1Char(char('a' + rng.bounded(3)));
            QByteArray text;
            text += "#Title=" + title.toUtf8() + "\r\n";
            text += "#Author=" + author.toUtf8() + "\r\n";
            text += "#Melody=" + author.toUtf8() + "\r\n";
            text += "#(c)=" + QByteArray::number(1900 + rng.bounded(124)) + " Public Domain\r\n";
            text += "#Key=" + QByteArray(kKeys[rng.bounded(int(std::size(kKeys)))]) + "\r\n";
            if (rng.bounded(3) == 0)
                text += "#Transpose=2\r\n";
            text += "#CCLI=" + QByteArray::number(1000000 + rng.bounded(6000000)) + "\r\n";
            text += "#ChurchSongID=" + churchId.toUtf8() + "\r\n";
            text += "#Songbook=Book " + QByteArray::number(rng.bounded(40)) + "\r\n";
            text += "#LangCount=1\r\n";
            text += "#SongQA=" + QByteArray(rng.bounded(2) ? "Tc" : "tL") + "\r\n";
            if (rng.bounded(2))
                text += "#Chords=MzcgNyAz\r\n";
            text += "---\r\n";
            for (int l = 0; l < 12; ++l)
                text += "A line of the song text that is about as long as lines are\r\n";
            QFile f(folder + QStringLiteral("Song %1.sng").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(text);
        }
    }

    int count() const { return m_count; }
    // The song folder, with a trailing "/".
    const QString& root() const { return m_root; }

    // One library per size for the whole benchmark process.
    static SyntheticLibrary& get(int count)
    {
        static std::map<int, std::unique_ptr<SyntheticLibrary>> libraries;
        auto& lib = libraries[count];
        if (!lib)
            lib = std::make_unique<SyntheticLibrary>(count);
        return *lib;
    }

private:
    // Declared first, so it is destroyed last; its destructor removes the folder with what is
    // still in it.
    QTemporaryDir m_dir;
    QString m_root;
    int m_count;
};

} // namespace tunelog::bench
