// The search page's state: the query, the lookup for it and what it found.
//
// Every change of the query starts a lookup, and so does submitting it; only
// the latest lookup is shown: one that finishes after a newer one has started
// is ignored. While the latest runs the page is busy; when it fails the page
// shows "Error: " and the error's text; otherwise the list of what it found.
// Found messages play as the list "Search", always under the preacher's
// Chinese name, whatever the audio source.
#pragma once

#include "view/common/message_list_screen.h"
#include "view/message/search_view_model.h"

namespace halvane {

class MessageSearch : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The latest lookup is still running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // "Error: " and the reason when the latest lookup failed; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // The list shows the results of a submitted query, not suggestions.
    Q_PROPERTY(bool submitted READ submitted NOTIFY submittedChanged)
public:
    static inline const QString listAlbum = QStringLiteral("Search");

    explicit MessageSearch(QObject *parent = nullptr);

    QString album() const override { return listAlbum; }

    QString query() const { return m_query; }
    // A new text starts a lookup for its suggestions.
    void setQuery(const QString &query);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }
    bool submitted() const { return m_submitted; }

    // Looks the current query up again and shows its results.
    Q_INVOKABLE void submit();

    QCoro::Task<> _switchMessages(QString) override { co_return; }

Q_SIGNALS:
    void queryChanged();
    void busyChanged();
    void errorTextChanged();
    void submittedChanged();

protected:
    // The page opens with an empty query and shows nothing.
    void open() override {}
    // The search always plays under the Chinese name.
    QString sourceForRequests() const override { return QStringLiteral("32k"); }

private:
    void startLookup();
    QCoro::Task<> lookup(quint64 load, QString query);
    void setBusy(bool busy);
    void setErrorText(const QString &text);
    void setSubmitted(bool submitted);

    SearchViewModel m_viewModel;
    QString m_query;
    // Only the latest lookup shows.
    LoadCounter m_lookups;
    bool m_busy = false;
    QString m_errorText;
    bool m_submitted = false;
};

} // namespace halvane
