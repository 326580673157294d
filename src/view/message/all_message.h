// The All tab: the whole catalogue, sorted or filtered to listened or
// unlistened messages, with the playing message marked.
#pragma once

#include "view/common/message_list_screen.h"

namespace halvane {

class AllMessage : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString listAlbum = QStringLiteral("All");

    explicit AllMessage(QObject *parent = nullptr);

    QString album() const override { return listAlbum; }

    // "DESC", "ASC" or empty (descending).
    Q_INVOKABLE void fetchMessages(const QString &order = QString());

    QCoro::Task<> _fetchMessages(QString order);
    // "a" descending, "b" ascending, "c" listened, "e" unlistened.
    QCoro::Task<> _switchMessages(QString code) override;
    // "yes": the listened messages; anything else: the unlistened ones.
    QCoro::Task<> _fetchSomeMessages(QString mode);

protected:
    void open() override { fetchMessages(); }
};

} // namespace halvane
