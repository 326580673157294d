// A generated catalogue of any size, stored the way the catalogue load
// stores the real one, for the catalogue benchmarks.
//
// Numbers such as "58-0613E" (the year's last two digits, month, day, a
// letter), titles in Chinese (two rows in three) or English, a place for all
// but one row in thirty (the others have no address), a year from 1947 to
// 1965 and an address for the recording; ids 1 to count.
#pragma once

#include "db_helpers/sql_manager.h"
#include "store/catalogue_store.h"

#include <QCoroTask>
#include <QFile>
#include <QThread>
#include <QRandomGenerator>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>

namespace halvane::bench {

inline QList<QVariantMap> generatedCatalogue(int count)
{
    using namespace Qt::StringLiterals;
    static const QString chinese = u"起初神创造天地地是空虚混沌渊面黑暗神的灵运行在水面上神说要有光就有了光信心恩典救赎盼望"_s;
    static const QStringList english = {u"Faith"_s,  u"Grace"_s,     u"The Seed"_s, u"Light"_s, u"Shalom"_s,
                                        u"Hope"_s,   u"The Word"_s,  u"Love"_s,     u"Rest"_s,  u"Jubilee"_s,
                                        u"Water"_s,  u"Bread"_s,     u"Witness"_s,  u"Door"_s,  u"Vine"_s};
    static const QStringList places = {u"Jeffersonville, IN"_s, u"Phoenix, AZ"_s, u"Chicago, IL"_s,
                                       u"Tucson, AZ"_s,         u"Dallas, TX"_s,  u"Shreveport, LA"_s,
                                       u"杰斐逊维尔"_s,         u"芝加哥"_s,      u"图森"_s};
    static const QString letters = u"MEBAX"_s;
    QRandomGenerator random(1947);
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int year = 1947 + int(random.bounded(19));
        const QChar zero(u'0');
        const QString number = u"%1-%2%3%4"_s.arg(year % 100, 2, 10, zero)
                                   .arg(1 + int(random.bounded(12)), 2, 10, zero)
                                   .arg(1 + int(random.bounded(28)), 2, 10, zero)
                                   .arg(letters.at(int(random.bounded(int(letters.size())))));
        QString title;
        if (i % 3 == 2) {
            title = english.at(int(random.bounded(int(english.size())))) + u" And "_s
                    + english.at(int(random.bounded(int(english.size()))));
        } else {
            const int length = 4 + int(random.bounded(12));
            title = chinese.sliced(int(random.bounded(int(chinese.size()) - length)), length);
        }
        QVariant address;
        if (i % 30 != 29) {
            address = places.at(int(random.bounded(int(places.size()))));
        }
        rows.append({{u"id"_s, qint64(i + 1)},
                     {u"number"_s, number},
                     {u"title"_s, title},
                     {u"year"_s, QString::number(year)},
                     {u"address"_s, address},
                     {u"url"_s, u"https://media.example.org/32k/%1.mp3"_s.arg(number)}});
    }
    return rows;
}

// Replaces the catalogue behind `sql` with `count` generated messages.
inline void storeGeneratedCatalogue(SqlManager &sql, int count)
{
    CatalogueStore store(sql);
    auto stored = store.replaceAll(generatedCatalogue(count));
    try {
        QCoro::waitFor(std::move(stored));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "halvane: storing the generated catalogue failed: %s\n", error.what());
        std::exit(1);
    }
}

// The machine's load average: wall-clock figures mean little on a busy machine.
inline void printLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().split(' ');
        std::printf("load average (1, 5, 15 min): %s %s %s on %d processors\n", fields.value(0).constData(),
                    fields.value(1).constData(), fields.value(2).constData(), QThread::idealThreadCount());
    }
}

} // namespace halvane::bench
