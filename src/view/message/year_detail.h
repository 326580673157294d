// The year detail screen: the messages of one year, all of them or only the
// listened or unlistened ones, played with the year as their album.
#pragma once

#include "view/common/message_list_screen.h"

namespace halvane {

class YearDetail : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    // The year the screen lists, as the Years tab wrote it into the route.
    // Given once, before the screen opens.
    Q_PROPERTY(QString year READ year WRITE setYear NOTIFY yearChanged)
    // Lists the messages without a year (none, or only blanks) in place of
    // one year's; their album is the empty year. Given once, before the
    // screen opens.
    Q_PROPERTY(bool withoutYear READ withoutYear WRITE setWithoutYear NOTIFY yearChanged)
public:
    explicit YearDetail(QObject *parent = nullptr);

    QString year() const { return m_year; }
    void setYear(const QString &year);
    bool withoutYear() const { return m_withoutYear; }
    void setWithoutYear(bool without);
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
    bool hasInputs() const override
    {
        return MessageListScreen::hasInputs() && (m_withoutYear ? m_year.isEmpty() : !m_year.isEmpty());
    }
    void open() override;

private:
    QString m_year;
    bool m_withoutYear = false;
};

} // namespace halvane
