#pragma once

#include <algorithm>
#include <vector>

namespace velmora::bench {

// The least, middle and largest of a bench's figures.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// The spread of `values` (all zero when there are none); the median of an even count is the mean of the middle two.
inline Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

} // namespace velmora::bench
