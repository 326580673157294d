// The one way a screen loads. A screen's state class derives from Screen:
//
// - the ready gate: the screen loads once, when it is complete (in QML: once
//   the object is; outside QML at once) and has every input it needs
//   (hasInputs); each input's setter goes through setInput, so the gate is
//   checked whenever one arrives; reload() loads again as the first load did;
// - show(read, what, apply): awaits a read, hands its value to `apply`
//   unless the screen is gone by then, logs a failed read (one line
//   "halvane: <what> failed: <error>"; the screen stays as it was) and emits
//   loaded(). showLatest does the same for the newest of several loads of one
//   kind only: an older one that ends later is dropped without a word;
// - changeThen(change, what, load): a change the screen makes (a removal,
//   an addition), then its load again, waited for; a failed change is logged
//   and leaves the screen as it was.
//
// Nothing here waits: the loads finish later on the interface thread.
#pragma once

#include "common/guard.h"
#include "common/logging.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace halvane {

// What a task gave, when it did not fail: its value, or for a task without
// one whether it ended without failing.
template<typename T>
using Attempted = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Awaits `task`; a failure is logged as "<what> failed: <error>" in the
// screens' area and gives nothing.
template<typename T>
QCoro::Task<Attempted<T>> attempt(QCoro::Task<T> task, QString what)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return true;
        } else {
            T value = co_await std::move(task);
            co_return std::optional<T>(std::move(value));
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
    }
    co_return Attempted<T>{};
}

// Counts the loads of one kind, so that only the newest shows. (Not a
// lifetime guard: Guard is that.)
class LoadCounter
{
public:
    quint64 next() { return ++m_latest; }
    bool isLatest(quint64 load) const { return load == m_latest; }

private:
    quint64 m_latest = 0;
};

class Screen : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
public:
    using QObject::QObject;

    void classBegin() override { m_complete = false; }
    void componentComplete() override
    {
        m_complete = true;
        loadWhenReady();
    }

    // Loads again as the first load did (for a screen shown again after one
    // over it has closed); nothing before the first load.
    Q_INVOKABLE void reload()
    {
        if (m_opened) {
            open();
        }
    }

Q_SIGNALS:
    // A load ended: shown, or failed and left the screen as it was.
    void loaded();

protected:
    // The screen's inputs that its loads need are all there.
    virtual bool hasInputs() const { return true; }
    // The load, first when the screen is ready and then on reload().
    virtual void open() = 0;

    // Opens the screen if it is ready and has not opened yet.
    void loadWhenReady()
    {
        if (m_complete && !m_opened && hasInputs()) {
            m_opened = true;
            open();
        }
    }
    bool isComplete() const { return m_complete; }
    // The first load has started.
    bool isOpened() const { return m_opened; }

    // The setter of an input: stores it, tells `changed` and opens the
    // screen if that made it ready.
    template<typename Owner, typename T>
    void setInput(QPointer<T> &input, T *value, void (Owner::*changed)())
    {
        if (input == value) {
            return;
        }
        input = value;
        Q_EMIT(static_cast<Owner *>(this)->*changed)();
        loadWhenReady();
    }

    template<typename T, typename Apply>
    QCoro::Task<> show(QCoro::Task<T> read, QString what, Apply apply)
    {
        return showIf(std::move(read), std::move(what), std::move(apply), nullptr, 0);
    }
    template<typename T, typename Apply>
    QCoro::Task<> showLatest(LoadCounter &loads, QCoro::Task<T> read, QString what, Apply apply)
    {
        const quint64 load = loads.next();
        return showIf(std::move(read), std::move(what), std::move(apply), &loads, load);
    }

    template<typename T, typename Load>
    QCoro::Task<> changeThen(QCoro::Task<T> change, QString what, Load load)
    {
        const Guard self(this);
        auto changing = attempt(std::move(change), std::move(what));
        const Attempted<T> changed = co_await std::move(changing);
        if (changed && self) {
            QCoro::Task<> loading = load();
            co_await std::move(loading);
        }
    }

private:
    // `loads` lives as long as the screen: it is read only after the guard.
    template<typename T, typename Apply>
    QCoro::Task<> showIf(QCoro::Task<T> read, QString what, Apply apply, const LoadCounter *loads, quint64 load)
    {
        const Guard self(this);
        auto attempted = attempt(std::move(read), std::move(what));
        Attempted<T> result = co_await std::move(attempted);
        if (!self || (loads && !loads->isLatest(load))) {
            co_return;
        }
        if constexpr (std::is_void_v<T>) {
            if (result) {
                apply();
            }
        } else {
            if (result) {
                apply(std::move(*result));
            }
        }
        Q_EMIT loaded();
    }

    bool m_complete = true;
    bool m_opened = false;
};

} // namespace halvane
