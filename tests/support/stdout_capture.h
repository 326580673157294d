// Catches what the process writes on standard output between construction
// and finish() in a file.
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

namespace halvane::testing {

class StdoutCapture
{
public:
    explicit StdoutCapture(const QString &path)
        : m_path(path)
    {
        std::fflush(stdout);
        m_saved = dup(1);
        FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
        dup2(fileno(file), 1);
        std::fclose(file);
    }
    QString finish()
    {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    QString m_path;
    int m_saved = -1;
};

} // namespace halvane::testing
