// The engine's first-in first-out queue over CVArray, for in-messages,
// out-messages, guidance events, guide points and actions. The caller locks.
#ifndef NAVI_NAVI_CONTROL_NDEQUE_H
#define NAVI_NAVI_CONTROL_NDEQUE_H

#include "vos/VTempl.h"

namespace navi {

template <typename T>
class CNDeque {
public:
    // Appends a copy; false (queue unchanged) when memory runs out.
    [[nodiscard]] bool PushBack(const T& value) {
        int before = m_arr.GetSize();
        m_arr.Add(value);
        return m_arr.GetSize() == before + 1;
    }
    // Inserts a copy in front; false when memory runs out.
    [[nodiscard]] bool PushFront(const T& value) {
        int before = m_arr.GetSize();
        m_arr.InsertAt(0, value);
        return m_arr.GetSize() == before + 1;
    }
    // Inserts a copy before position i (0 <= i <= size); false when memory
    // runs out.
    [[nodiscard]] bool InsertAt(int i, const T& value) {
        int before = m_arr.GetSize();
        m_arr.InsertAt(i, value);
        return m_arr.GetSize() == before + 1;
    }
    // Copies the first element out and removes it; false when empty.
    bool PopFront(T& out) {
        if (m_arr.GetSize() == 0) return false;
        out = m_arr[0];
        m_arr.RemoveAt(0);
        return true;
    }
    // Removes the element at i (0 <= i < size).
    void RemoveAt(int i) { m_arr.RemoveAt(i); }
    // The first element; only when not empty.
    const T& Front() const { return m_arr.GetData()[0]; }
    T& operator[](int i) { return m_arr[i]; }
    int GetSize() const { return m_arr.GetSize(); }
    bool IsEmpty() const { return m_arr.GetSize() == 0; }
    void RemoveAll() { m_arr.RemoveAll(); }

private:
    _tamsu_vi::CVArray<T, const T&> m_arr;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NDEQUE_H
