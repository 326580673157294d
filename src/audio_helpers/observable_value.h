// A value that tells its listener when it changes. Setting a value equal to
// the current one neither stores it nor notifies. Equality comes from the
// policy: the value type's own == by default, or never equal (every new list
// or record counts as a change).
#pragma once

#include <functional>
#include <utility>

namespace halvane {

struct NeverEqual {
    template<typename T>
    bool operator()(const T &, const T &) const
    {
        return false;
    }
};

template<typename T, typename Equal = std::equal_to<T>>
class ObservableValue
{
public:
    explicit ObservableValue(T initial, std::function<void()> notify = {})
        : m_value(std::move(initial))
        , m_notify(std::move(notify))
    {
    }

    const T &value() const { return m_value; }

    // Stores and notifies when the value differs; returns whether it did.
    bool set(T value)
    {
        if (Equal{}(m_value, value)) {
            return false;
        }
        m_value = std::move(value);
        if (m_notify) {
            m_notify();
        }
        return true;
    }

private:
    T m_value;
    std::function<void()> m_notify;
};

} // namespace halvane
