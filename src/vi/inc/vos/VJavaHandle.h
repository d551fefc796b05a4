// Native objects handed to Java as Java int handles.
//
// Java keeps some native objects in int fields and passes them back on every
// call. On the 32-bit phone the handle is the pointer's value. On a 64-bit
// host a pointer does not fit an int, so the handle is an entry of a table:
// Attach hands one out when the object is given to Java, Detach removes it
// when Java releases the object, Resolve turns a handle back into the object.
// 0 is null, and an unknown or released handle resolves to null, so natives
// answer as for a null handle. Attaching the same object again answers the
// same handle; the entry stays until every attach is matched by a Detach.
//
// The source is compiled into each library that needs it and its symbols stay
// local to that library, so each library keeps its own table.
#ifndef VI_VOS_VJAVAHANDLE_H
#define VI_VOS_VJAVAHANDLE_H

#include <cstdint>

namespace _tamsu_vi {

class __attribute__((visibility("hidden"))) VJavaHandle {
public:
    // The handle of p for Java (0 for null, and 0 when the table cannot grow).
    static int32_t Attach(void* p);
    // The object of a handle; null for 0, unknown or released handles.
    static void* Resolve(int32_t handle);
    // Java released the handle: answers its object (null when unknown) and
    // removes the entry once every Attach of it has been matched.
    static void* Detach(int32_t handle);

    template <typename T>
    static T* ResolveAs(int32_t handle) {
        return static_cast<T*>(Resolve(handle));
    }
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VJAVAHANDLE_H
