#pragma once

#include <functional>
#include <utility>

// A read and a write of a value owned elsewhere (an AppState property, a view's own state). The
// write may refuse or alter the value; readers read it back rather than assume it stuck.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    T operator()() const { return get(); }
};
