// The noise arithmetic on arbitrary words and parameters: never
// undefined behaviour (the sanitizers watch every conversion), always a count
// from 0 to 2^63 - 1, and never a negative noisy count.
#include "dp_resize.cpp"

#include <cstdlib>
#include <cstring>

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

template <class T>
T take(const std::uint8_t*& data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 40) {
        return 0;
    }
    const auto x = take<std::uint64_t>(data);
    const auto epsilon = take<double>(data);
    const auto delta = take<double>(data);
    const auto sensitivity = take<double>(data);
    const auto true_count = take<std::int64_t>(data);

    require(noise_from_output(x, epsilon, delta, sensitivity) >= 0);
    try {
        require(cloakweave_truncated_laplace(epsilon, delta, sensitivity) >= 0);
        const std::string rewritten =
            cloakweave_dp_resize("SELECT 1", true_count, epsilon, delta, sensitivity);
        require(rewritten.find('-') == std::string::npos);
    } catch (const std::invalid_argument&) {
        // A rejected parameter.
    }
    return 0;
}
