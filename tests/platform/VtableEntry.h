// Reaches an object operation by its place in the table of virtual
// operations, as code built by another compiler does.
#pragma once

#include <cstring>

namespace drawing_test {

// The entry at place of object's table of virtual operations.
template <class Fn>
Fn entryAt(const void* object, int place)
{
    void* const* table = *static_cast<void* const* const*>(object);
    Fn fn;
    std::memcpy(&fn, &table[place], sizeof fn);
    return fn;
}

}  // namespace drawing_test
