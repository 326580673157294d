// The one way a coroutine outlives an await: it holds a Guard of the object
// it works for and checks it after each co_await; once the object is gone
// the coroutine touches nothing of it and ends.
//
//     const Guard self(this);
//     auto read = store->count();
//     const qint64 count = co_await std::move(read);
//     if (!self) {
//         co_return;
//     }
//
// A Guard only tells whether the object still exists. Dropping a load that a
// newer one has overtaken is another job: a counter of loads does that, where
// a screen needs it.
#pragma once

#include <QObject>
#include <QPointer>

namespace halvane {

template<typename T>
class Guard
{
public:
    explicit Guard(T *object)
        : m_object(object)
    {
    }

    // The object is still there.
    explicit operator bool() const { return !m_object.isNull(); }
    T *get() const { return m_object.data(); }
    T *operator->() const { return m_object.data(); }
    T &operator*() const { return *m_object.data(); }

private:
    QPointer<T> m_object;
};

} // namespace halvane
