// An object built in storage the test keeps, for tests of work that finishes
// after its screen is gone. Once destroyed, the object's bytes are filled with
// a pattern and stay mapped: a continuation that runs on into the dead object
// either crashes on the pattern's pointers or writes over it, and untouched()
// says whether it did. Without this a normal build reads freed memory quietly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace halvane::testing {

template <typename T>
class GoneObject
{
public:
    static constexpr std::byte kPattern{0xa5};

    GoneObject()
        : m_object(new (m_storage) T)
    {
    }
    ~GoneObject()
    {
        if (m_object) {
            m_object->~T();
        }
    }
    GoneObject(const GoneObject &) = delete;
    GoneObject &operator=(const GoneObject &) = delete;

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }

    // Destroys the object as delete would, and marks its storage.
    void destroy()
    {
        m_object->~T();
        m_object = nullptr;
        std::memset(m_storage, int(kPattern), sizeof(T));
    }

    // No byte of the destroyed object was written since destroy().
    bool untouched() const
    {
        return std::all_of(std::begin(m_storage), std::end(m_storage), [](std::byte b) { return b == kPattern; });
    }

private:
    alignas(T) std::byte m_storage[sizeof(T)];
    T *m_object;
};

} // namespace halvane::testing
