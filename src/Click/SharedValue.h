#pragma once

#include <optional>
#include <vector>

// The value several selected things share, for the inspectors of a selection.
namespace SharedValue {

// None for an empty list or when any value differs from the first; otherwise the first.
template <typename T>
std::optional<T> common(const std::vector<T>& values)
{
    if (values.empty())
        return std::nullopt;
    for (const T& value : values)
        if (!(value == values.front()))
            return std::nullopt;
    return values.front();
}

} // namespace SharedValue
