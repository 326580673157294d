// The year detail screen: the messages of one year, all of them or only the
// listened or unlistened ones, played with the year as their album.
#pragma once

#include "view/message/message_list_screen.h"

namespace halvane {

class YearDetail : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    // The year the screen lists, as the Years tab wrote it into the route.
    // Given once, before the screen opens.
    Q_PROPERTY(QString year READ year WRITE setYear NOTIFY yearChanged)
public:
    explicit YearDetail(QObject *parent = nullptr);

    QString year() const { return m_year; }
    void setYear(const QString &year);
    QString album() const override { return m_year; }

    // The whole year, by ascending id.
    QCoro::Task<> _fetchMessages();
    // "b" the whole year, "c" the listened messages, "e" the unlistened ones.
    QCoro::Task<> _switchMessages(QString code) override;
    // "yes": the year's listened messages; anything else: the unlistened ones.
    QCoro::Task<> _fetchSomeMessages(QString mode);

Q_SIGNALS:
    void yearChanged();

protected:
    bool isReady() const override { return MessageListScreen::isReady() && !m_year.isEmpty(); }
    void open() override { _fetchMessages(); }

private:
    QString m_year;
};

} // namespace halvane
