// An object built in storage the test keeps, for tests of work that finishes
// after its screen is gone. Once destroyed, the object's bytes stay mapped and
// untouched() says whether anything wrote into them since: without this a
// normal build reads and writes freed memory quietly.
//
// destroy() fills the bytes with a pattern, so that a continuation running on
// into the dead object crashes on the pattern's pointers. A guard that also
// compares a counter kept in the object (a generation, a ticket) would then
// compare against the pattern and stop by chance: destroy(Left::AsDestroyed)
// leaves the bytes as the destructor left them, as freed memory mostly is,
// and the continuation runs on as it would in the program.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace halvane::testing {

template <typename T>
class GoneObject
{
public:
    enum class Left { Marked, AsDestroyed };
    static constexpr unsigned char kPattern = 0xa5;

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

    // Destroys the object as delete would.
    void destroy(Left left = Left::Marked)
    {
        m_object->~T();
        m_object = nullptr;
        if (left == Left::Marked) {
            std::memset(m_storage, kPattern, sizeof(T));
        }
        std::memcpy(m_left, m_storage, sizeof(T));
    }

    // No byte of the destroyed object was written since destroy().
    bool untouched() const { return std::memcmp(m_left, m_storage, sizeof(T)) == 0; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
    unsigned char m_left[sizeof(T)];
    T *m_object;
};

} // namespace halvane::testing
